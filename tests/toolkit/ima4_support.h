// Support of the IMA4 tests: whole streams and files from the packet codec
// and the container pieces, as the streaming objects will put them together.
#ifndef NIBWELL_TESTS_IMA4_SUPPORT_H
#define NIBWELL_TESTS_IMA4_SUPPORT_H

#include <stdint.h>

#include <vector>

#include "blocks/ima4_packet.h"
#include "container/be_fields.h"
#include "container/ima4_file.h"
#include "nibwell_host.h"

namespace ima4test {

using namespace nibwell_toolkit;

// Builds IMA4 data in memory and takes it apart again, so tests can check the packet codec and the
// container code together. On the way out, PCM is cut into packets and a CAF or AIFF header is put
// in front. On the way back, the header is parsed, the packet bytes it points to are decoded, and
// the result is trimmed to the played frames. PCM is interleaved throughout, so frame offsets are
// multiplied by the channel count to index samples.
inline nibwell_encoder level(int32_t l) {
    nibwell_encoder e{};
    nibwell_preset(l, &e);
    return e;
}

// The packets of interleaved PCM, in order; empty on failure.
inline std::vector<uint8_t> encode_packets(const nibwell_encoder &encoder,
                                           const std::vector<int16_t> &pcm, int32_t channels,
                                           ima4_headers headers = ima4_headers::agree) {
    const int64_t frames = (int64_t)pcm.size() / channels;
    const int64_t packets = ima4_packets(frames);
    std::vector<uint8_t> out((size_t)(packets * kIma4PacketBytes * channels));
    // One state per channel, kept outside the loop so that what one packet leaves in it is there
    // for the next; packets must therefore be coded in order.
    std::vector<ima4_state> held((size_t)channels, kIma4StartState);
    for (int64_t k = 0; k < packets; ++k) {
        const int64_t f = k * kIma4Frames;
        // The last packet may be short: with 100 frames, packet 1 starts at frame 64 and gets n =
        // 36.
        const int32_t n = (int32_t)(frames - f < kIma4Frames ? frames - f : kIma4Frames);
        if (ima4_encode_packet(encoder, pcm.data() + f * channels, n, channels, headers,
                               held.data(),
                               out.data() + k * kIma4PacketBytes * channels) != NIBWELL_OK)
            return {};
    }
    return out;
}

// Every packet decoded by `rule`: 64 frames a packet.
inline std::vector<int16_t> decode_packets(const std::vector<uint8_t> &packets, int32_t channels,
                                           ima4_rule rule) {
    // Division rounds down, so trailing bytes that don't fill a packet for every channel are not
    // decoded.
    const int64_t n = (int64_t)packets.size() / (kIma4PacketBytes * channels);
    std::vector<int16_t> out((size_t)(n * kIma4Frames * channels));
    std::vector<ima4_state> held((size_t)channels, kIma4StartState);
    ima4_decode(packets.data(), n, channels, rule, held.data(), out.data());
    return out;
}

// A whole file: the exact header, then the packets.
inline std::vector<uint8_t> make_file(ima4_container container, const nibwell_encoder &encoder,
                                      const std::vector<int16_t> &pcm, int32_t channels,
                                      int32_t rate) {
    const int64_t frames = (int64_t)pcm.size() / channels;
    // The header is written in place, so the vector has to have its full size first; the packets
    // are then appended behind it.
    std::vector<uint8_t> file(container == ima4_container::caf ? kCafHeaderBytes
                                                               : kAiffHeaderBytes);
    if (write_ima4_header(container, channels, rate, frames, file.data()) != NIBWELL_OK) return {};
    const std::vector<uint8_t> packets = encode_packets(encoder, pcm, channels);
    file.insert(file.end(), packets.begin(), packets.end());
    return file;
}

// The played frames of a file held in memory, or empty with *why set.
inline std::vector<int16_t> read_file_pcm(const std::vector<uint8_t> &file, ima4_rule rule,
                                          ima4_file_info *info_out = nullptr,
                                          const char **why = nullptr) {
    memory_bytes m{file.data(), (int64_t)file.size()};
    ima4_file_info info{};
    const char *reason = read_ima4_file(byte_source{read_memory, &m}, m.size, &info);
    if (why) *why = reason;
    if (reason || info.format != fourcc("ima4")) return {};
    // Reached only for a readable ima4 file; otherwise the caller's info keeps its old value.
    if (info_out) *info_out = info;
    const std::vector<uint8_t> packets(file.begin() + info.data_offset,
                                       file.begin() + info.data_offset + info.data_bytes);
    std::vector<int16_t> pcm = decode_packets(packets, info.channels, rule);
    // Priming goes first, because the frame count is measured from the first played frame. The
    // resize then cuts the padding of the last packet: two stereo packets decode to 256 samples,
    // and with no priming and 100 frames, 200 stay.
    pcm.erase(pcm.begin(), pcm.begin() + info.priming * info.channels);
    pcm.resize((size_t)(info.frames * info.channels));
    return pcm;
}

}  // namespace ima4test

#endif
