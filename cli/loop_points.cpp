// Loop points from --loop or the input's smpl chunk, the block size that puts
// the loop start on a block boundary, and the loop's WAV chunks.
#include "loop_points.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace nibwell_cli {
namespace {

constexpr int64_t kXboxFrames = 64;        // an Xbox block's frames, any channel count
constexpr int32_t kMinWordsAfter = 8;      // 4-byte words a channel after the header: 65 frames
constexpr int32_t kMaxBlockAlign = 65535;  // the fmt chunk's 16-bit field
constexpr double kMostAway = 8.0;          // how far from the default's size a block may go

bool whole_number(const std::string &s, int64_t *v) {
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    *v = std::strtoll(s.c_str(), nullptr, 10);
    return true;
}

}  // namespace

bool parse_loop(const std::string &text, LoopPoints *loop, std::string *cause) {
    const size_t colon = text.find(':');
    LoopPoints l;
    if (colon == std::string::npos || !whole_number(text.substr(0, colon), &l.start) ||
        !whole_number(text.substr(colon + 1), &l.end)) {
        *cause = "--loop takes START:END in samples (END exclusive), not '" + text + "'";
        return false;
    }
    if (l.end <= l.start) {
        *cause = "--loop " + text + ": END must be past START (the loop plays START .. END - 1)";
        return false;
    }
    *loop = l;
    return true;
}

LoopPoints input_loop(const std::vector<nibwell_wav_chunk> &chunks, int64_t found_start,
                      int64_t found_end) {
    LoopPoints l;
    if (found_start >= 0) {
        l.start = found_start;
        l.end = found_end;
        l.from_input = true;
    }
    for (const nibwell_wav_chunk &c : chunks) {
        if (std::memcmp(c.tag, "smpl", 4) != 0) continue;
        nibwell_wav_marker m;
        if (nibwell_wav_markers(&c, &m, 1) < 1 || m.end <= m.start) continue;
        l.start = m.start;
        l.end = m.end;
        l.from_input = l.in_chunks = true;
        break;
    }
    return l;
}

bool loop_fits(const LoopPoints &loop, int64_t frames, std::string *cause) {
    const std::string what = loop.from_input ? "the input's loop " : "--loop ";
    const std::string span = std::to_string(loop.start) + ":" + std::to_string(loop.end);
    if (loop.end <= loop.start) {
        *cause = what + span + " is empty";
        return false;
    }
    if (frames >= 0 && loop.end > frames) {
        *cause = what + span + " ends past the input's " + std::to_string(frames) + " frames";
        return false;
    }
    return true;
}

int32_t loop_block_align(const LoopPoints &loop, const nibwell_layout &layout, int32_t given,
                         std::vector<std::string> *warnings) {
    const int32_t ch = layout.channels;
    const int32_t fallback = given ? given : nibwell_default_block_align(layout.rate, ch);
    const int64_t base = nibwell_ima_block_samples(fallback, ch);
    if (!loop.any() || given || base < 1 || loop.start % base == 0) {
        if (loop.any()) warn_loop_blocks(loop, layout, warnings);
        return fallback;
    }
    // A block of 4 * ch * (k + 1) bytes holds 8k + 1 frames, for any channel
    // count; of those whose multiples reach the loop start, the nearest to
    // the default's size keeps its balance of header bytes and recovery.
    int32_t best = 0;
    double best_away = 0;
    for (int32_t words = kMinWordsAfter; 4 * ch * (words + 1) <= kMaxBlockAlign; ++words) {
        const int64_t frames = 8 * int64_t(words) + 1;
        if (loop.start % frames != 0) continue;
        const double away = std::fabs(std::log(double(frames) / double(base)));
        if (away > std::log(kMostAway)) continue;
        if (!best || away < best_away) best = 4 * ch * (words + 1), best_away = away;
    }
    nibwell_layout chosen = layout;
    chosen.block_align = best ? best : fallback;
    warn_loop_blocks(loop, chosen, warnings);
    return chosen.block_align;
}

void warn_loop_blocks(const LoopPoints &loop, const nibwell_layout &layout,
                      std::vector<std::string> *warnings) {
    int64_t frames = 0;
    std::string why;
    if (layout.form == NIBWELL_FORM_XBOX_WAV) {
        frames = kXboxFrames;
        why = "Xbox blocks hold 64 frames";
    } else if (layout.form == NIBWELL_FORM_IMA_WAV) {
        frames = nibwell_ima_block_samples(layout.block_align, layout.channels);
        why = "blocks of " + std::to_string(layout.block_align) + " bytes hold " +
              std::to_string(frames) + " frames";
    }
    if (frames < 1 || loop.start % frames == 0) return;
    const int64_t below = loop.start - loop.start % frames;
    warnings->push_back("the loop start " + std::to_string(loop.start) + " falls inside a block (" +
                        why + "; " + std::to_string(below) + " or " +
                        std::to_string(below + frames) +
                        " would open one): a player that jumps to the block does not land on it");
}

LoopChunks::LoopChunks(const LoopPoints &loop, int32_t rate) {
    if (!loop.any()) return;
    in_chunks_ = loop.in_chunks;
    cue_size_ = nibwell_loop_chunk(NIBWELL_LOOP_WAV_CUE, rate, loop.start, loop.end, cue_,
                                   int64_t(sizeof cue_));
    smpl_size_ = nibwell_loop_chunk(NIBWELL_LOOP_WAV_SMPL, rate, loop.start, loop.end, smpl_,
                                    int64_t(sizeof smpl_));
    own_ = cue_size_ > 0 && smpl_size_ > 0;
}

std::vector<nibwell_wav_chunk> LoopChunks::with(const std::vector<nibwell_wav_chunk> &input,
                                                bool drop_input) const {
    // The input's own loop stays as it is, with its other points and
    // their labels; the loop is rewritten only when it is not there.
    const bool mine = own_ && (drop_input || !in_chunks_);
    std::vector<nibwell_wav_chunk> out;
    for (const nibwell_wav_chunk &c : input) {
        if (drop_input) break;
        const bool theirs =
            std::memcmp(c.tag, "cue ", 4) == 0 || std::memcmp(c.tag, "smpl", 4) == 0;
        if (!(mine && theirs)) out.push_back(c);
    }
    if (mine) {
        out.push_back(nibwell_wav_chunk{{'c', 'u', 'e', ' '}, 0, cue_size_, cue_});
        out.push_back(nibwell_wav_chunk{{'s', 'm', 'p', 'l'}, 0, smpl_size_, smpl_});
    }
    return out;
}

LoopPlace loop_in_output(const LoopPoints &loop, const nibwell_layout &layout) {
    if (layout.form != NIBWELL_FORM_RAW) return LoopPlace{loop.start, loop.end};
    // Mono and each planar half hold two codes a byte; interleaved stereo
    // one frame a byte.
    const int64_t per_byte = layout.channels == 1 || layout.planar ? 2 : 1;
    return LoopPlace{loop.start / per_byte, loop.end / per_byte};
}

}  // namespace nibwell_cli
