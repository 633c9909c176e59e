// Apple IMA4 packets: one channel's 34 bytes (a big-endian header holding the
// predictor's top 9 bits and the step index, then 64 codes, low nibble
// first), the two ways decoders read the header, and the encoder that picks
// each packet's header so that both ways decode alike.
#ifndef NIBWELL_TOOLKIT_IMA4_PACKET_H
#define NIBWELL_TOOLKIT_IMA4_PACKET_H

#include <stdint.h>

#include "nibwell_host.h"

namespace nibwell_toolkit {

constexpr int32_t kIma4Frames = 64;       // samples per channel in a packet
constexpr int32_t kIma4PacketBytes = 34;  // bytes per channel in a packet
constexpr int32_t kIma4HeaderBytes = 2;
constexpr int32_t kIma4MaxChannels = 8;

// The header keeps a predictor's top 9 bits, so header predictors are the
// multiples of 128 in -32768 .. 32640; the low 7 bits hold the step index.
constexpr uint32_t kIma4PredictorMask = 0xFF80;
constexpr uint32_t kIma4IndexMask = 0x7F;
constexpr int32_t kIma4PredictorQuantum = 128;

// A decoder that continues (FFmpeg's) keeps its own predictor when a header
// names the step index it holds and a predictor within this of its own.
constexpr int32_t kIma4ContinueReach = 127;

struct ima4_state {
    int32_t predictor;
    int32_t step_index;
};

// What a decoder holds before the first packet of each channel.
constexpr ima4_state kIma4StartState = {0, 0};

inline void write_ima4_header(uint8_t *packet, int32_t predictor, int32_t step_index) {
    const uint32_t v = ((uint32_t)predictor & kIma4PredictorMask) | ((uint32_t)step_index & 127u);
    packet[0] = (uint8_t)(v >> 8);
    packet[1] = (uint8_t)v;
}

// The header's predictor (a multiple of 128) and its raw 7-bit step index,
// which may exceed 88 in a file we did not write.
inline ima4_state read_ima4_header(const uint8_t *packet) {
    const uint32_t v = ((uint32_t)packet[0] << 8) | packet[1];
    return ima4_state{(int32_t)(int16_t)(uint16_t)(v & kIma4PredictorMask),
                      (int32_t)(v & kIma4IndexMask)};
}

// How a decoder takes a packet's header.
enum class ima4_rule {
    restart,    // every header restarts the state
    continuing  // FFmpeg's: keep the running state when the header is close to it
};

// The state a decoder of `rule` holding `held` starts a packet's codes from,
// given the packet's header; a step index above 88 is clamped.
ima4_state ima4_start_state(ima4_rule rule, ima4_state held, ima4_state header);

// Whether every decoder starts a packet with this header from the header's
// own state when it holds `held`: the step indices differ, or the
// predictors are equal, or they are further apart than a continuing
// decoder keeps.
bool ima4_header_agrees(ima4_state held, ima4_state header);

// Decodes one channel's packet. *held is the decoder's state before it and
// receives the state after it; out receives 64 samples, `stride` elements
// apart. Returns 1 when the header's step index was above 88, else 0.
int32_t ima4_decode_channel(const uint8_t *packet, ima4_rule rule, ima4_state *held, int16_t *out,
                            int64_t stride);

// Decodes `packets` whole packets of `channels` (1 .. kIma4MaxChannels)
// channels, each 34 * channels bytes with the channels one after another,
// into interleaved PCM of 64 * packets frames. state[0 .. channels - 1]
// carries each channel from call to call (kIma4StartState before the
// first). Returns how many headers had a step index above 88.
int64_t ima4_decode(const uint8_t *data, int64_t packets, int32_t channels, ima4_rule rule,
                    ima4_state *state, int16_t *out);

// How the encoder may choose headers.
enum class ima4_headers {
    agree,   // only headers that every decoder starts from alike (what we write)
    restart  // any header: decodes as meant only by a decoder that restarts
};

// What ima4_encode_channel found, for the quality reports; may be ignored.
struct ima4_packet_report {
    int64_t error;        // squared error of the packet's 64 samples
    int32_t kept_greedy;  // 1: the greedy packet cost less than the encoder's
    int32_t constrained;  // 1: the best free header was one a decoder continues from
};

// Codes one channel's packet of 64 samples with `encoder`, choosing the
// header by trial encodes: the header predictors nearest the first sample
// (two for greedy, four for a stronger encoder), each with the step indices
// a pre-pass ranks best. Greedy codes every candidate; another encoder
// confirms the few greedy ranks best, and greedy's packet is kept where it
// costs less. Under `agree`, when a continuing decoder holding *held would
// not start from the best of those, the choice is made again among the
// headers it would start from, with replacements around the best one (the
// neighbouring step indices, and the nearest predictors such a decoder
// restarts from). The free choice stands whenever it agrees, so a channel
// coded under `restart` and then recoded, in order, where
// ima4_header_agrees fails equals one coded under `agree` throughout:
// packets can be coded in parallel and fixed up in sequence.
// Writes 34 bytes to `packet` and the state after it (as every decoder
// reaches it under `agree`; as a restarting one does under `restart`) to
// *held. Returns NIBWELL_OK, or nibwell_encode's result code (nothing written).
// Thread-safe; allocates only what the encoder does.
int32_t ima4_encode_channel(const nibwell_encoder &encoder, const int16_t *samples,
                            ima4_headers headers, ima4_state *held, uint8_t *packet,
                            ima4_packet_report *report);

// Codes one packet of interleaved 16-bit PCM, `frames` (1 .. 64) frames of
// `channels` (1 .. kIma4MaxChannels); a short last packet is padded by
// repeating each channel's last sample. held[0 .. channels - 1] as for
// ima4_encode_channel; out receives 34 * channels bytes. Returns NIBWELL_OK,
// NIBWELL_ERR_ARG for a frame or channel count out of range, or the encoder's
// result code (out and held untouched).
int32_t ima4_encode_packet(const nibwell_encoder &encoder, const int16_t *pcm, int32_t frames,
                           int32_t channels, ima4_headers headers, ima4_state *held, uint8_t *out);

// For a loop whose last frame is sample `offset` (0 .. 63) of this channel's
// packet (a valid one, as ima4_encode_channel writes them), and whose first
// packet has the header `loop_header`: makes the state after that sample
// one that every decoder restarts from loop_header with (ima4_header_agrees),
// so that a player that jumps back there decodes the loop as the first time.
// Where it is not, that sample's code becomes the nearest one that makes it
// so (one always does: a code of magnitude 0 .. 3 lowers the step index, the
// others raise it), and the samples after it are coded again from there,
// greedy's codes kept where they cost less. *end receives the state after
// the packet. Returns NIBWELL_OK, or nibwell_encode's result code (nothing
// changed).
int32_t ima4_end_loop(const nibwell_encoder &encoder, const int16_t *samples, int32_t offset,
                      ima4_state loop_header, uint8_t *packet, ima4_state *end);

// Packets per channel that `frames` frames take: whole packets, the last one
// padded.
inline int64_t ima4_packets(int64_t frames) {
    return (frames + kIma4Frames - 1) / kIma4Frames;
}

}  // namespace nibwell_toolkit

#endif
