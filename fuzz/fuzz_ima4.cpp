// Fuzz target for the IMA4 readers (CAF and AIFF-C) and packet decoders:
// arbitrary files. Oracle: a refusal names a reason and leaves the info as
// it was; a file read has its packets inside the input; read again as a
// stream that cannot go back it is refused only for a COMM after the sound
// data, never reads a packet or goes back, and agrees on the geometry (and,
// once the chunks after the data are read, on the length); its packets
// decode by both header rules into exactly their frames (guards around
// them), counting the headers whose index is above 88; and a file the
// toolkit writes from those samples reads back alike and decodes the same
// by both rules.
#include <cstdint>
#include <cstring>
#include <vector>

#include "blocks/ima4_packet.h"
#include "container/be_fields.h"
#include "container/ima4_file.h"
#include "fuzz_input.h"

namespace {

using namespace nibwell_toolkit;

constexpr int16_t kGuard = 0x5A5A;
constexpr int64_t kPad = 8;
constexpr int64_t kMaxSamples = int64_t(1) << 20;
constexpr int64_t kMaxRewriteFrames = 4096;

struct forward_only {
    const uint8_t *data;
    int64_t size, end = 0, stop = INT64_MAX;
    bool went_back = false, read_packets = false;
    static int64_t read(void *user, int64_t offset, uint8_t *buf, int64_t n) {
        forward_only *f = static_cast<forward_only *>(user);
        if (offset < f->end) {
            f->went_back = true;
            return -1;
        }
        if (offset > f->stop - n) f->read_packets = true;
        memory_bytes m{f->data, f->size};
        const int64_t got = read_memory(&m, offset, buf, n);
        f->end = offset + (got > 0 ? got : 0);
        return got;
    }
};

void check_stream(const uint8_t *data, int64_t size, const ima4_file_info &info) {
    forward_only f{data, size};
    f.stop = info.data_offset;
    ima4_file_info s;
    const char *why = read_ima4_file(byte_source{forward_only::read, &f}, kUnknownLength, &s);
    FUZZ_CHECK(!f.went_back && !f.read_packets);
    if (why) {
        FUZZ_CHECK(info.container == ima4_container::aiff && std::strstr(why, "COMM after"));
        return;
    }
    FUZZ_CHECK(s.container == info.container && s.format == info.format &&
               s.channels == info.channels && s.rate == info.rate &&
               s.data_offset == info.data_offset);
    if (s.length_may_follow) {
        f.end = s.data_end;
        f.stop = INT64_MAX;
        if (read_ima4_tail(byte_source{forward_only::read, &f}, &s)) return;
        FUZZ_CHECK(!f.went_back);
    }
    if (!info.truncated && s.frames >= 0 && info.frames >= 0 && s.packets == info.packets)
        FUZZ_CHECK(s.frames == info.frames && s.priming == info.priming);
}

// What we write of the samples reads back alike and decodes the same by
// both rules.
void check_rewrite(const ima4_file_info &info, const int16_t *pcm, int64_t frames) {
    const int64_t bytes = ima4_file_bytes(info.container, info.channels, frames);
    FUZZ_CHECK(bytes > 0);
    std::vector<uint8_t> file(static_cast<size_t>(bytes));
    FUZZ_CHECK(write_ima4_header(info.container, info.channels, info.rate, frames, file.data()) ==
               NIBWELL_OK);
    const int64_t header =
        info.container == ima4_container::caf ? kCafHeaderBytes : kAiffHeaderBytes;
    nibwell_encoder greedy{};
    std::vector<ima4_state> held(static_cast<size_t>(info.channels), kIma4StartState);
    const int64_t packet_bytes = int64_t(kIma4PacketBytes) * info.channels;
    for (int64_t f = 0, k = 0; f < frames; f += kIma4Frames, ++k) {
        const int32_t n = int32_t(frames - f < kIma4Frames ? frames - f : kIma4Frames);
        FUZZ_CHECK(ima4_encode_packet(greedy, pcm + f * info.channels, n, info.channels,
                                      ima4_headers::agree, held.data(),
                                      file.data() + header + k * packet_bytes) == NIBWELL_OK);
    }
    memory_bytes m{file.data(), bytes};
    ima4_file_info again;
    FUZZ_CHECK(read_ima4_file(byte_source{read_memory, &m}, bytes, &again) == nullptr);
    FUZZ_CHECK(again.container == info.container && again.channels == info.channels &&
               again.rate == info.rate && again.packets == ima4_packets(frames));
    FUZZ_CHECK(again.frames ==
               (info.container == ima4_container::caf ? frames : again.packets * kIma4Frames));
    const size_t n = static_cast<size_t>(again.packets * kIma4Frames * info.channels);
    std::vector<int16_t> restart(n), continuing(n);
    std::vector<ima4_state> a(held.size(), kIma4StartState), b(held.size(), kIma4StartState);
    ima4_decode(file.data() + header, again.packets, info.channels, ima4_rule::restart, a.data(),
                restart.data());
    ima4_decode(file.data() + header, again.packets, info.channels, ima4_rule::continuing, b.data(),
                continuing.data());
    FUZZ_CHECK(restart == continuing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ima4_file_info info;
    std::memset(&info, 0x77, sizeof info);
    const ima4_file_info before = info;
    memory_bytes m{data, int64_t(size)};
    const char *why = read_ima4_file(byte_source{read_memory, &m}, m.size, &info);
    if (why) {
        FUZZ_CHECK(why[0] != '\0');
        FUZZ_CHECK(std::memcmp(&info, &before, sizeof info) == 0);
        return 0;
    }
    FUZZ_CHECK(info.container != ima4_container::none && info.channels >= 1 && info.rate >= 1);
    FUZZ_CHECK(info.data_offset >= 0 && info.data_bytes >= 0 &&
               (info.data_bytes == 0 || info.data_offset + info.data_bytes <= int64_t(size)));
    check_stream(data, int64_t(size), info);
    if (info.format != fourcc("ima4")) return 0;
    FUZZ_CHECK(info.channels <= kIma4MaxChannels && info.packets >= 0 && info.priming >= 0 &&
               info.frames >= 0 && info.priming + info.frames <= info.packets * kIma4Frames);
    const int64_t n = info.packets * kIma4Frames * info.channels;
    if (n > kMaxSamples) return 0;

    const uint8_t *packets = data + info.data_offset;
    int64_t high_indices = 0;
    for (int64_t k = 0; k < info.packets * info.channels; ++k)
        high_indices += (packets[k * kIma4PacketBytes + 1] & 0x7F) > 88;
    std::vector<int16_t> pcm;
    for (const ima4_rule rule : {ima4_rule::continuing, ima4_rule::restart}) {
        pcm.assign(static_cast<size_t>(n + 2 * kPad), kGuard);
        std::vector<ima4_state> held(static_cast<size_t>(info.channels), kIma4StartState);
        FUZZ_CHECK(ima4_decode(packets, info.packets, info.channels, rule, held.data(),
                               pcm.data() + kPad) == high_indices);
        for (int64_t g = 0; g < kPad; ++g)
            FUZZ_CHECK(pcm[g] == kGuard && pcm[n + kPad + g] == kGuard);
    }
    if (info.frames >= 1 && info.frames <= kMaxRewriteFrames)
        check_rewrite(info, pcm.data() + kPad + info.priming * info.channels, info.frames);
    return 0;
}
