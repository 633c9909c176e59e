// IMA4 in the streaming encoder: slots of packets coded on any thread, each
// slot's first packet with a free header, and their headers made to agree
// in stream order as the slots leave.
//
// A header is free unless a continuing decoder, holding the state the packet
// before ended in, would keep its own state for it; then the packet is coded
// again among the headers that agree (ima4_encode_channel). A task codes its
// slot's packets in order, each after the one before, so only a slot's
// first packet waits for the state the stream really reaches; where that
// packet is recoded, the next ones are looked at again until one is coded
// from the state it now follows. The result is the packets of one coder
// going through the stream in order, for every split and thread count.
#include "container/ima4_file.h"
#include "stream/encoder_state.h"

namespace nibwell_toolkit {
namespace {

typedef nibwell_stream_encoder encoder;

// Packets a slot holds: 4,096 frames, as the block forms' slots.
constexpr int64_t kSlotPackets = 64;

ima4_coded *coded_of(encoder *e, int32_t place, int64_t packet, int32_t channel) {
    return &e->ima4[(place * kSlotPackets + packet) * e->g.channels + channel];
}

uint8_t *packet_of(encoder *e, int32_t place, int64_t packet, int32_t channel) {
    return e->bytes + place * e->plan.slot_bytes +
           (packet * e->g.channels + channel) * kIma4PacketBytes;
}

// Channel j of packet k of a slot of `frames` frames, its last packet padded
// by repeating the channel's last sample.
void gather_packet(const encoder *e, int32_t place, int64_t frames, int64_t k, int32_t j,
                   int16_t *x) {
    const int32_t ch = e->g.channels;
    const int16_t *pcm = e->pcm + (place * e->plan.slot_frames + k * kIma4Frames) * ch + j;
    const int64_t n =
        frames - k * kIma4Frames < kIma4Frames ? frames - k * kIma4Frames : kIma4Frames;
    for (int64_t t = 0; t < kIma4Frames; ++t) x[t] = pcm[(t < n ? t : n - 1) * ch];
}

bool same_state(ima4_state a, ima4_state b) {
    return a.predictor == b.predictor && a.step_index == b.step_index;
}

int32_t ima4_task(void *ctx, int64_t seq, int32_t j, int32_t) {
    encoder *e = static_cast<encoder *>(ctx);
    const int32_t place = (int32_t)(seq % e->slots);
    const int64_t frames = e->frames[place];
    const int64_t packets = ima4_packets(frames);
    ima4_state held = kIma4StartState;
    for (int64_t k = 0; k < packets; ++k) {
        int16_t x[kIma4Frames];
        gather_packet(e, place, frames, k, j, x);
        ima4_coded *c = coded_of(e, place, k, j);
        c->before = held;
        ima4_packet_report report;
        const int32_t r = ima4_encode_channel(e->options.encoder, x,
                                              k == 0 ? ima4_headers::restart : ima4_headers::agree,
                                              &held, packet_of(e, place, k, j), &report);
        if (r != NIBWELL_OK) return r;
        c->after = held;
        c->constrained = (uint8_t)report.constrained;
    }
    return NIBWELL_OK;
}

// The loops that start at stream packet `g` take its header; the loops
// whose last frame lies in it end there, the earliest first, so that a
// later one's code stays where an earlier one put its own.
int32_t loop_events(encoder *e, int64_t g, int32_t j, const int16_t *x, uint8_t *packet,
                    ima4_state *after) {
    for (int32_t l = 0; l < e->loop_count; ++l) {
        if (e->loops[l].start / kIma4Frames == g) {
            e->loops[l].header[j] = read_ima4_header(packet);
            e->loops[l].started = true;
        }
    }
    int64_t done = -1;
    for (;;) {
        int64_t next = kIma4Frames;
        int32_t which = -1;
        for (int32_t l = 0; l < e->loop_count; ++l) {
            const int64_t last = e->loops[l].end - 1;
            if (last / kIma4Frames != g || !e->loops[l].started) continue;
            const int64_t at = last % kIma4Frames;
            if (at > done && at < next) {
                next = at;
                which = l;
            }
        }
        if (which < 0) return NIBWELL_OK;
        // Loops that end on the same frame are ended together: the state
        // is made to agree with each header in turn.
        for (int32_t l = 0; l < e->loop_count; ++l) {
            if (!e->loops[l].started || e->loops[l].end - 1 != g * kIma4Frames + next) continue;
            const int32_t r = ima4_end_loop(e->options.encoder, x, (int32_t)next,
                                            e->loops[l].header[j], packet, after);
            if (r != NIBWELL_OK) return r;
        }
        done = next;
    }
}

}  // namespace

void plan_ima4(const nibwell_stream_encoder *e, form_plan *plan) {
    plan->slot_frames = kSlotPackets * kIma4Frames;
    plan->slot_bytes = kSlotPackets * e->g.block_align;
    plan->chained = false;
    plan->task = ima4_task;
}

int32_t prepare_ima4_slot(nibwell_stream_encoder *e, int32_t place) {
    const int64_t frames = e->frames[place];
    const int64_t packets = ima4_packets(frames);
    const int64_t first = e->prepared / kIma4Frames;
    for (int32_t j = 0; j < e->g.channels; ++j) {
        ima4_state held = e->ima4_held[j];
        for (int64_t k = 0; k < packets; ++k) {
            ima4_coded *c = coded_of(e, place, k, j);
            uint8_t *packet = packet_of(e, place, k, j);
            int16_t x[kIma4Frames];
            // As coded, the packet is right when it follows the state it was
            // coded after, or when its header is free and agrees here too.
            const bool keep =
                (k > 0 && same_state(held, c->before)) ||
                (!c->constrained && ima4_header_agrees(held, read_ima4_header(packet)));
            if (!keep) {
                gather_packet(e, place, frames, k, j, x);
                ima4_state h = held;
                const int32_t r = ima4_encode_channel(e->options.encoder, x, ima4_headers::agree,
                                                      &h, packet, nullptr);
                if (r != NIBWELL_OK) return r;
                c->after = h;
            }
            if (e->loop_count > 0) {
                if (keep) gather_packet(e, place, frames, k, j, x);
                const int32_t r = loop_events(e, first + k, j, x, packet, &c->after);
                if (r != NIBWELL_OK) return r;
            }
            held = c->after;
        }
        e->ima4_held[j] = held;
    }
    e->prepared += frames;
    return NIBWELL_OK;
}

}  // namespace nibwell_toolkit
