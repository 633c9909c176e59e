// Loops taken from smpl chunks for an IMA4 output, and what it cannot keep.
#include "ima4_loops.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "forms.h"

namespace nibwell_cli {
namespace {

// Gathers the loops of all smpl chunks in chunk order and names the other chunks in a single
// warning. The list is then cut to what the container holds before the loops are checked one by
// one, so a loop that was cut gets no warning about its start or direction. Nothing here fails:
// losses are only reported through warnings.
constexpr int64_t kPacketFrames = 64;  // an IMA4 packet restarts its state here

std::string loop_words(const nibwell_wav_marker &m) {
    char text[96];
    // m.end is one past the last frame: start 64 and end 128 print as "64 .. 127".
    std::snprintf(text, sizeof text, "the loop of samples %" PRId64 " .. %" PRId64, m.start,
                  m.end - 1);
    return text;
}

}  // namespace

std::vector<nibwell_wav_marker> ima4_loops_of(const std::vector<nibwell_wav_chunk> &chunks,
                                              int32_t form, std::vector<std::string> *warnings) {
    std::vector<nibwell_wav_marker> loops;
    std::string dropped;
    for (const nibwell_wav_chunk &c : chunks) {
        if (std::memcmp(c.tag, "smpl", 4) == 0) {
            const int32_t n = nibwell_wav_markers(&c, nullptr, 0);
            // A count of 0 or below gives an empty vector; cast directly, a negative one would ask
            // for a huge size.
            std::vector<nibwell_wav_marker> m(size_t(n > 0 ? n : 0));
            if (n > 0) nibwell_wav_markers(&c, m.data(), n);
            loops.insert(loops.end(), m.begin(), m.end());
            continue;
        }
        // The tag is exactly four characters with no terminator, so its length is passed
        // explicitly.
        dropped += std::string(dropped.empty() ? "'" : ", '") + std::string(c.tag, 4) + "'";
    }
    if (!dropped.empty())
        warnings->push_back(std::string(form_words(form)) + " keeps loops alone: the chunks " +
                            dropped + " are not copied");
    const size_t most = form == NIBWELL_FORM_IMA4_AIFF ? 2 : size_t(NIBWELL_IMA4_LOOPS_MAX);
    if (loops.size() > most) {
        warnings->push_back(std::string(form_words(form)) + " holds " + std::to_string(most) +
                            " loops: the first " + std::to_string(most) + " of " +
                            std::to_string(loops.size()) + " are kept");
        loops.resize(most);
    }
    for (const nibwell_wav_marker &m : loops) {
        // A start of 128 falls on a packet boundary; 100 lies 36 frames into a packet and is
        // warned about.
        if (m.start % kPacketFrames != 0)
            warnings->push_back(loop_words(m) +
                                " starts inside a packet: IMA4 restarts its state every 64 "
                                "frames, so the jump back may click");
        if (m.type == 2 && form == NIBWELL_FORM_IMA4_AIFF)
            warnings->push_back(loop_words(m) +
                                " plays backward, which AIFF-C cannot say: "
                                "written as a forward loop");
    }
    return loops;
}

}  // namespace nibwell_cli
