// StreamEncoder and StreamDecoder over the toolkit's whole-buffer calls,
// until its streaming objects take their place: block forms coded a run of
// whole blocks at a time (each block from its own first sample, so a run
// codes alone as within the whole file when the step index is searched),
// headerless streams a piece at a time, each channel going on from the
// state the last piece ended in.
#include <thread>
#include <vector>

#include "codec_step.h"

namespace nibwell_cli {
namespace {

// Must stay even: mono packs two codes to a byte, so an odd piece would leave a half-filled byte
// in the middle of the stream. 65536 mono frames make exactly 32768 bytes.
constexpr int64_t kRawPiece = 65536;  // frames of a headerless stream coded at once

// A positive request is taken as it is; otherwise the hardware count is used, or 1, because
// hardware_concurrency may return 0 when it can't tell.
int32_t threads_of(int32_t n) {
    if (n > 0) return n;
    unsigned hw = std::thread::hardware_concurrency();
    return hw ? int32_t(hw) : 1;
}

// Block geometry of a layout: frames and bytes of a full block.
bool block_geometry(const nibwell_layout &l, int64_t *frames, int64_t *bytes) {
    if (l.form == NIBWELL_FORM_XBOX_WAV) {
        *frames = IMA_XBOX_BLOCK_SAMPLES;
        *bytes = int64_t(IMA_XBOX_BLOCK_BYTES) * l.channels;
        // The outputs are already set by now, so a caller must go by the return value and not by
        // them.
        return l.channels >= 1 && l.channels <= IMA_XBOX_MAX_CHANNELS;
    }
    // A zero block_align asks for the toolkit's default for this rate and channel count. An
    // alignment that gives no positive frame count is refused below, which also keeps create from
    // dividing by zero.
    const int32_t align =
        l.block_align ? l.block_align : nibwell_default_block_align(l.rate, l.channels);
    *bytes = align;
    *frames = nibwell_ima_block_samples(align, l.channels);
    return *frames > 0;
}

}  // namespace

// Between writes `pending` holds less than one run, always from a run's start. `taken` counts
// frames on arrival and `handed` counts them after coding, so they differ by what is pending.
// `failed` keeps the first error, and later calls return it again.
struct StreamEncoder::State {
    nibwell_layout layout;
    nibwell_options options;
    BytesOut sink;
    int64_t total = NIBWELL_WAV_UNKNOWN;
    int64_t taken = 0, handed = 0;
    int64_t block_frames = 0, run_frames = 0;
    std::vector<int16_t> pending;  // frames not yet coded, interleaved
    std::vector<uint8_t> out;
    // Carried from one raw piece to the next; block forms don't use it.
    int32_t state[2][2] = {{0, 0}, {0, 0}};  // raw: each channel's predictor and index
    std::vector<int32_t> samples[2];
    std::vector<uint8_t> codes[2];
    int32_t failed = NIBWELL_OK;
    bool finished = false;

    int32_t code_run(const int16_t *pcm, int64_t frames, bool last);
    int32_t code_raw(const int16_t *pcm, int64_t frames);
    int32_t code(const int16_t *pcm, int64_t frames, bool last) {
        int32_t r =
            layout.form == NIBWELL_FORM_RAW ? code_raw(pcm, frames) : code_run(pcm, frames, last);
        // Progress is reported here for both forms, as a running count over the whole input, and
        // only after a run that succeeded.
        handed += frames;
        if (r == NIBWELL_OK && options.progress)
            options.progress(options.progress_user, handed, total);
        return r;
    }
};

// Codes the run as a complete little file in memory, then hands out what follows the header. The
// header's size is that of a file with no frames.
int32_t StreamEncoder::State::code_run(const int16_t *pcm, int64_t frames, bool last) {
    nibwell_layout l = layout;
    // Only the final run may be padded; padding an earlier one would put filler in the middle of
    // the data.
    if (!last) l.pad_last = 0;
    const int64_t size = nibwell_file_size(&l, frames);
    const int64_t header = nibwell_file_size(&l, 0);
    if (size < 0 || header < 0) return NIBWELL_ERR_ARG;
    out.resize(size_t(size));
    nibwell_options o = options;
    // The inner call would report progress from the start of this run, so it is silenced and
    // code() reports instead.
    o.progress = nullptr;
    int64_t written = 0;
    int32_t r = nibwell_encode_file(&l, &o, pcm, frames, out.data(), size, &written);
    if (r != NIBWELL_OK) return r;
    if (written > header && !sink(out.data() + header, written - header)) return NIBWELL_ERR_IO;
    return NIBWELL_OK;
}

int32_t StreamEncoder::State::code_raw(const int16_t *pcm, int64_t frames) {
    const int32_t ch = layout.channels;
    int32_t results[2] = {NIBWELL_OK, NIBWELL_OK};
    // Splits out and codes one channel. For stereo, frame 3 of channel 1 comes from pcm[7]. Each
    // call touches only the buffers, state and result at index j, which lets two channels run at
    // the same time without a lock.
    auto one = [&](int32_t j) {
        samples[j].resize(size_t(frames));
        codes[j].resize(size_t(frames));
        for (int64_t t = 0; t < frames; ++t) samples[j][size_t(t)] = pcm[t * ch + j];
        // The starting predictor and index are passed by value and the ending pair goes back into
        // the same state[j], ready for the next piece.
        results[j] = nibwell_encode(&options.encoder, samples[j].data(), nullptr, frames,
                                    state[j][0], state[j][1], codes[j].data(), state[j], nullptr);
    };
    if (ch == 2 && threads_of(options.threads) > 1) {
        std::thread other(one, 1);
        one(0);
        // The join must come before results, codes or state are read below, as the other thread
        // writes them.
        other.join();
    } else {
        for (int32_t j = 0; j < ch; ++j) one(j);
    }
    // Both entries start as NIBWELL_OK, so in mono the unused second one passes.
    for (int32_t r : results)
        if (r != NIBWELL_OK) return r;
    // Mono rounds up to whole bytes, so 5 frames take 3; stereo puts one code of each channel in a
    // byte, so 5 frames take 5.
    out.resize(size_t(ch == 1 ? (frames + 1) / 2 : frames));
    if (ch == 1)
        nibwell_pack_mono(codes[0].data(), frames, out.data());
    else
        nibwell_pack_stereo(codes[0].data(), codes[1].data(), frames, out.data());
    if (!out.empty() && !sink(out.data(), int64_t(out.size()))) return NIBWELL_ERR_IO;
    return NIBWELL_OK;
}

StreamEncoder::StreamEncoder() = default;
StreamEncoder::~StreamEncoder() = default;

int32_t StreamEncoder::create(const nibwell_layout &layout, const nibwell_options &options,
                              int64_t frames, BytesOut sink) {
    // A layout the toolkit can't size, an empty sink or bad encoder options are refused before s_
    // is replaced, so an earlier State survives these failures.
    if (nibwell_file_size(&layout, 0) < 0 || !sink) return NIBWELL_ERR_ARG;
    int32_t r = nibwell_encoder_check(&options.encoder, nullptr);
    if (r != NIBWELL_OK) return r;
    s_.reset(new State());
    s_->layout = layout;
    s_->options = options;
    s_->sink = std::move(sink);
    s_->total = frames;
    if (layout.form == NIBWELL_FORM_RAW) {
        s_->run_frames = kRawPiece;
    } else {
        int64_t bytes;
        if (!block_geometry(layout, &s_->block_frames, &bytes)) return NIBWELL_ERR_ARG;
        // Enough blocks to keep every thread busy, and at least 64 K frames.
        int64_t blocks = int64_t(threads_of(options.threads)) * 16;
        // Rounds up to whole blocks. With 505-frame blocks and 4 threads, 64 blocks hold 32320
        // frames, too few, so 130 blocks are used, or 65650 frames. A run must be whole blocks, or
        // a short block would land in the middle of the data.
        if (blocks * s_->block_frames < 65536)
            blocks = (65536 + s_->block_frames - 1) / s_->block_frames;
        s_->run_frames = blocks * s_->block_frames;
    }
    return NIBWELL_OK;
}

// Cuts input of any size into full runs, so the caller's piece sizes don't change where runs
// begin.
int32_t StreamEncoder::write(const int16_t *pcm, int64_t frames) {
    State &s = *s_;
    if (s.finished || frames < 0 || (frames > 0 && !pcm)) return NIBWELL_ERR_ARG;
    if (s.failed != NIBWELL_OK) return s.failed;
    const int32_t ch = s.layout.channels;
    s.taken += frames;
    while (frames > 0) {
        const int64_t have = int64_t(s.pending.size()) / ch;
        // Only when nothing is pending; otherwise these samples would be coded ahead of older
        // ones.
        if (have == 0 && frames >= s.run_frames) {
            // Straight from the caller's samples, without a copy.
            s.failed = s.code(pcm, s.run_frames, false);
            if (s.failed != NIBWELL_OK) return s.failed;
            pcm += s.run_frames * ch;
            frames -= s.run_frames;
            continue;
        }
        // Takes what fills the run, or all that is left. With a run of 65536, 65000 pending and
        // 1000 given, 536 complete the run and the other 464 start the next.
        int64_t k = s.run_frames - have < frames ? s.run_frames - have : frames;
        s.pending.insert(s.pending.end(), pcm, pcm + k * ch);
        pcm += k * ch;
        frames -= k;
        if (have + k == s.run_frames) {
            s.failed = s.code(s.pending.data(), s.run_frames, false);
            s.pending.clear();
            if (s.failed != NIBWELL_OK) return s.failed;
        }
    }
    return NIBWELL_OK;
}

// May be called once: `finished` is set before anything else is tried, so a second finish, or a
// later write, gets NIBWELL_ERR_ARG even if this one failed.
int32_t StreamEncoder::finish() {
    State &s = *s_;
    if (s.finished) return NIBWELL_ERR_ARG;
    s.finished = true;
    if (s.failed != NIBWELL_OK) return s.failed;
    const int64_t have = int64_t(s.pending.size()) / s.layout.channels;
    // The remainder is shorter than a run and is the one piece coded as last. Input that is an
    // exact multiple of the run leaves nothing to do here.
    if (have > 0) s.failed = s.code(s.pending.data(), have, true);
    s.pending.clear();
    s.pending.shrink_to_fit();
    return s.failed;
}

// Counts frames accepted by write, including those still pending.
int64_t StreamEncoder::frames() const {
    return s_ ? s_->taken : 0;
}

// For block forms `pending` starts on a block boundary, which the decoding and the trailing byte
// count rely on. The raw form leaves it empty and carries `state` from write to write instead.
struct StreamDecoder::State {
    nibwell_layout layout;
    FramesOut sink;
    int64_t limit = -1;  // the length given at create
    int64_t handed = 0;
    int64_t block_frames = 0, block_bytes = 0;
    std::vector<uint8_t> pending;  // bytes not yet decoded
    std::vector<int16_t> pcm;
    std::vector<uint8_t> prev_block;  // Xbox: the last block decoded, for the seam's counter
    std::vector<uint8_t> seam;
    nibwell_xbox_stats stats = {};
    int32_t state[2][2] = {{0, 0}, {0, 0}};
    std::vector<uint8_t> codes[2];
    std::vector<int16_t> planar[2];
    int32_t failed = NIBWELL_OK;
    bool finished = false;

    int32_t hand_out(const int16_t *p, int64_t frames) {
        // Cuts at the known length: with a limit of 1000 and 900 handed out, a piece of 200 gives
        // 100. Once the limit is reached, further frames are dropped and the call still succeeds.
        // A negative limit means no cut.
        if (limit >= 0 && handed + frames > limit) frames = limit - handed;
        if (frames <= 0) return NIBWELL_OK;
        // Counted before the sink is asked, so an empty sink still counts frames.
        handed += frames;
        if (sink && !sink(p, frames)) return NIBWELL_ERR_IO;
        return NIBWELL_OK;
    }
    void count_xbox(const uint8_t *data, int64_t blocks);
    int32_t decode_blocks(const uint8_t *data, int64_t bytes);
    int32_t decode_raw(const uint8_t *data, int64_t n);
};

// Counts each batch with the previous batch's last block put in front, so that a discontinuity
// between the two batches is seen. Needs at least one block, as the end of the batch is kept for
// next time.
void StreamDecoder::State::count_xbox(const uint8_t *data, int64_t blocks) {
    const int32_t ch = layout.channels;
    const bool back = !prev_block.empty();
    seam.assign(prev_block.begin(), prev_block.end());
    seam.insert(seam.end(), data, data + blocks * block_bytes);
    nibwell_wav_info info = {};
    info.form = NIBWELL_FORM_XBOX_WAV;
    info.channels = ch;
    info.data_length = int64_t(seam.size());
    nibwell_xbox_stats s = {};
    if (nibwell_xbox_file_stats(seam.data(), int64_t(seam.size()), &info, &s) != NIBWELL_OK) return;
    if (back) {
        // The block before, decoded again only for the seam: its own
        // headers are counted already.
        s.blocks -= 1;
        // Each channel's header is 4 bytes, with the step index at offset 2 and the reserved byte
        // at offset 3. IMA step indices end at 88. These tests take off what the kept block added
        // to the counters; discontinuities are left whole, as the seam is what it was added for.
        for (int32_t j = 0; j < ch; ++j) {
            s.clamped_indices -= prev_block[size_t(4 * j + 2)] > 88;
            s.reserved_nonzero -= prev_block[size_t(4 * j + 3)] != 0;
        }
    }
    stats.blocks += s.blocks;
    stats.clamped_indices += s.clamped_indices;
    stats.reserved_nonzero += s.reserved_nonzero;
    stats.discontinuities += s.discontinuities;
    prev_block.assign(data + (blocks - 1) * block_bytes, data + blocks * block_bytes);
}

// Whole blocks and, at the end, a short IMA block.
int32_t StreamDecoder::State::decode_blocks(const uint8_t *data, int64_t bytes) {
    const int32_t ch = layout.channels;
    const int64_t whole = bytes / block_bytes;
    if (layout.form == NIBWELL_FORM_XBOX_WAV) {
        // Xbox data is decoded in whole blocks, and leftover bytes are passed over here; finish
        // counts them.
        if (whole == 0) return NIBWELL_OK;
        // The counters cost a second decode: only for a caller that wants
        // them rather than the samples.
        if (!sink) count_xbox(data, whole);
        nibwell_wav_info info = {};
        info.form = NIBWELL_FORM_XBOX_WAV;
        info.channels = ch;
        info.data_length = whole * block_bytes;
        info.frames = whole * block_frames;
        pcm.resize(size_t(info.frames * ch));
        if (nibwell_decode_file(data, info.data_length, &info, pcm.data(), info.frames) !=
            NIBWELL_OK)
            return NIBWELL_ERR_FORMAT;
        return hand_out(pcm.data(), info.frames);
    }
    // Leaves room for one block more than the whole ones, because the IMA call is given all the
    // bytes, with any short block at the end. The count it returns is what gets handed out.
    const int64_t most = (whole + 1) * block_frames;
    pcm.resize(size_t(most * ch));
    const int64_t got =
        nibwell_ima_wav_decode(data, bytes, ch, int32_t(block_bytes), pcm.data(), most);
    if (got < 0) return NIBWELL_ERR_FORMAT;
    return hand_out(pcm.data(), got);
}

// Splits bytes into codes, decodes each channel on its own, then interleaves. In mono a byte holds
// two successive frames; in stereo it holds one frame, with channel 0 in the first nibble.
int32_t StreamDecoder::State::decode_raw(const uint8_t *data, int64_t n) {
    const int32_t ch = layout.channels;
    const bool high = layout.nibbles == NIBWELL_NIBBLES_HIGH;
    const int64_t per = ch == 1 ? 2 * n : n;  // codes per channel
    for (int32_t j = 0; j < ch; ++j) {
        codes[j].resize(size_t(per));
        planar[j].resize(size_t(per));
    }
    for (int64_t i = 0; i < n; ++i) {
        // The byte 0x3A gives 10 then 3 with the low nibble first, and 3 then 10 with the high one
        // first.
        const uint8_t first = high ? data[i] >> 4 : data[i] & 15;
        const uint8_t second = high ? data[i] & 15 : data[i] >> 4;
        if (ch == 1) {
            codes[0][size_t(2 * i)] = first;
            codes[0][size_t(2 * i + 1)] = second;
        } else {
            codes[0][size_t(i)] = first;
            codes[1][size_t(i)] = second;
        }
    }
    // Each channel starts from the state its last piece ended in, which is why raw input can be
    // split at any byte.
    for (int32_t j = 0; j < ch; ++j)
        if (nibwell_decode(codes[j].data(), per, state[j][0], state[j][1], planar[j].data(),
                           state[j]) != NIBWELL_OK)
            return NIBWELL_ERR_FORMAT;
    pcm.resize(size_t(per * ch));
    for (int64_t t = 0; t < per; ++t)
        for (int32_t j = 0; j < ch; ++j) pcm[size_t(t * ch + j)] = planar[j][size_t(t)];
    return hand_out(pcm.data(), per);
}

StreamDecoder::StreamDecoder() = default;
StreamDecoder::~StreamDecoder() = default;

// Unlike the encoder, an empty sink is accepted here. The State is replaced before the layout is
// checked, so a refused layout still discards the earlier one.
int32_t StreamDecoder::create(const nibwell_layout &layout, int64_t frames, FramesOut sink) {
    s_.reset(new State());
    s_->layout = layout;
    s_->sink = std::move(sink);
    s_->limit = frames;
    if (layout.form == NIBWELL_FORM_RAW) {
        if (layout.channels != 1 && layout.channels != 2) return NIBWELL_ERR_ARG;
        return NIBWELL_OK;
    }
    if (layout.form != NIBWELL_FORM_IMA_WAV && layout.form != NIBWELL_FORM_XBOX_WAV)
        return NIBWELL_ERR_ARG;
    if (!block_geometry(layout, &s_->block_frames, &s_->block_bytes)) return NIBWELL_ERR_ARG;
    return NIBWELL_OK;
}

int32_t StreamDecoder::write(const uint8_t *data, int64_t n) {
    State &s = *s_;
    if (s.finished || n < 0 || (n > 0 && !data)) return NIBWELL_ERR_ARG;
    if (s.failed != NIBWELL_OK) return s.failed;
    // Raw data has no blocks to wait for, so each write is decoded at once; hand_out's limit does
    // any cutting.
    if (s.layout.form == NIBWELL_FORM_RAW) return s.failed = s.decode_raw(data, n);
    // With pending bytes the new data may not start on a block boundary, so this path needs an
    // empty buffer. Given 10.5 blocks, it decodes 9 and keeps 1.5.
    if (s.pending.empty()) {
        // Whole blocks straight from the caller's bytes, all but the last.
        const int64_t ready = n / s.block_bytes - 1;
        if (ready > 0) {
            s.failed = s.decode_blocks(data, ready * s.block_bytes);
            if (s.failed != NIBWELL_OK) return s.failed;
            data += ready * s.block_bytes;
            n -= ready * s.block_bytes;
        }
    }
    s.pending.insert(s.pending.end(), data, data + n);
    // The last whole block and a short one after it wait for the end,
    // which may cut the length inside them.
    const int64_t whole = int64_t(s.pending.size()) / s.block_bytes;
    const int64_t ready = whole - 1;
    // Waits for 65536 frames or 64 blocks, so that small writes don't each cost a decode and a
    // shift of the buffer. It also returns when `ready` is 0 or -1, with one whole block or none
    // pending.
    if (ready * s.block_frames < 65536 && ready < 64) return NIBWELL_OK;
    s.failed = s.decode_blocks(s.pending.data(), ready * s.block_bytes);
    s.pending.erase(s.pending.begin(), s.pending.begin() + ready * s.block_bytes);
    return s.failed;
}

// A negative `frames` keeps the length from create. A length below what is already handed out
// can't be honoured, and one above create's length contradicts it; both are refused.
int32_t StreamDecoder::finish(int64_t frames) {
    State &s = *s_;
    if (s.finished) return NIBWELL_ERR_ARG;
    s.finished = true;
    if (s.failed != NIBWELL_OK) return s.failed;
    if (frames >= 0 && frames < s.handed) return NIBWELL_ERR_ARG;
    if (frames >= 0 && s.limit >= 0 && frames > s.limit) return NIBWELL_ERR_ARG;
    // Set before the held blocks are decoded, so that hand_out cuts them at the final length.
    if (frames >= 0) s.limit = frames;
    // Raw must skip this: its block_bytes is 0, and nothing is pending.
    if (s.layout.form != NIBWELL_FORM_RAW) {
        s.failed = s.decode_blocks(s.pending.data(), int64_t(s.pending.size()));
        if (s.layout.form == NIBWELL_FORM_XBOX_WAV)
            s.stats.trailing_bytes = int64_t(s.pending.size()) % s.block_bytes;
        s.pending.clear();
    }
    // Data that ends before the known length is an error; without a known length, whatever was
    // decoded is accepted.
    if (s.failed == NIBWELL_OK && s.limit >= 0 && s.handed < s.limit) s.failed = NIBWELL_ERR_FORMAT;
    return s.failed;
}

// Frames after the cut to length; bytes still pending aren't counted.
int64_t StreamDecoder::frames() const {
    return s_ ? s_->handed : 0;
}

// The block counters are gathered only when create got an empty sink. The held blocks are counted
// and trailing_bytes is set in finish, so the totals are complete only after it.
bool StreamDecoder::xbox_stats(nibwell_xbox_stats *stats) const {
    if (!s_ || s_->layout.form != NIBWELL_FORM_XBOX_WAV) return false;
    *stats = s_->stats;
    return true;
}

}  // namespace nibwell_cli
