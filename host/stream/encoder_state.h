// What a streaming encoder holds: its settings, the ring of slots the input
// is gathered in, and what each channel carries from slot to slot.
//
// A form decides three things (encoder_tasks.cpp): what a slot holds
// (plan_form), how one channel of a slot is coded on any thread (its task:
// a slot's blocks through code_block_channel, or a piece through
// code_raw_piece, which is where what a channel carries across pieces
// lives), and what is done to a coded slot on the calling thread, in stream
// order, before its bytes leave (prepare_slot: a headerless stream's codes
// packed). A form whose units depend on the one before (IMA4 packets,
// whose header must read alike to every decoder given the state the last
// packet left) codes its slots in parallel and fixes them up there, in
// order (encoder_ima4.cpp). The object's calls are the same for every form.
#ifndef NIBWELL_TOOLKIT_ENCODER_STATE_H
#define NIBWELL_TOOLKIT_ENCODER_STATE_H

#include <stdint.h>

#include "blocks/block_channel.h"
#include "blocks/geometry.h"
#include "blocks/ima4_packet.h"
#include "blocks/raw_piece.h"
#include "nibwell_host.h"
#include "stream/work_ring.h"

namespace nibwell_toolkit {

// A form's slots: whole blocks, or one piece of a headerless stream.
struct form_plan {
    int64_t slot_frames;  // frames a full slot holds
    int64_t slot_bytes;   // coded bytes of a full slot
    int64_t codes_bytes;  // raw: codes a slot keeps before packing (all channels)
    int64_t scratch;      // samples a thread's scratch holds
    bool chained;         // a channel's slot s waits for its slot s - 1
    ring_task_fn task;
};

// Fills *plan for the encoder's geometry and options.
void plan_form(const nibwell_stream_encoder *e, form_plan *plan);

// Bytes of coded data that `frames` frames of a slot give (the stream's last
// slot when `last`), and the slot made ready to hand out (a headerless
// stream's codes packed, IMA4 packets fixed up), on the calling thread, in
// stream order: NIBWELL_OK or the encoder's result code.
int64_t slot_data_bytes(const nibwell_stream_encoder *e, int64_t frames, bool last);
int32_t prepare_slot(nibwell_stream_encoder *e, int32_t place);

// IMA4: a slot's first packet is coded with a free header, each later one
// after the state the one before it ends in; prepare_ima4_slot then makes
// every header agree with the state the stream really reaches, recoding
// where it does not, and ends the loops.
struct ima4_coded {
    ima4_state before;    // the state the task coded the packet after (not the first)
    ima4_state after;     // the state it ends in, as it stands
    uint8_t constrained;  // its header was chosen among those agreeing with `before`
};

struct ima4_loop {
    int64_t start, end;                   // frames; the start a multiple of 64
    ima4_state header[kIma4MaxChannels];  // of the start packet, once prepared
    bool started;
};

void plan_ima4(const nibwell_stream_encoder *e, form_plan *plan);
int32_t prepare_ima4_slot(nibwell_stream_encoder *e, int32_t place);

}  // namespace nibwell_toolkit

struct nibwell_stream_encoder {
    nibwell_toolkit::form_geometry g;
    nibwell_options options;  // its encoder is the one coded with
    nibwell_toolkit::form_plan plan;
    bool weighted;  // the encoder reads weights: scratch holds ones
    int64_t total;  // the length given at create, for progress
    nibwell_bytes_fn write;
    void *user;

    int32_t slots;
    int32_t ring_threads;  // the caller and the ring's workers: entries of scratch
    int16_t *pcm;          // slots x slot_frames x channels, interleaved as given
    uint8_t *bytes;        // slots x slot_bytes
    uint8_t *codes;        // raw: slots x codes_bytes, channel j's at j * slot_frames
    int64_t *frames;       // per slot: frames it holds
    uint8_t *last;         // per slot: 1 for the stream's last
    int32_t *carried;      // a carried index: per channel, the index its last block ended in
    nibwell_toolkit::raw_carry carry[2];      // raw: per channel
    nibwell_toolkit::block_scratch *scratch;  // per thread, allocated on its first task
    nibwell_toolkit::work_ring ring;

    // IMA4: slots x packets x channels, and per channel the state the last
    // packet handed out ends in.
    nibwell_toolkit::ima4_coded *ima4;
    nibwell_toolkit::ima4_state ima4_held[nibwell_toolkit::kIma4MaxChannels];
    int64_t prepared;  // frames of the slots made ready so far
    int32_t loop_count;
    nibwell_toolkit::ima4_loop loops[NIBWELL_IMA4_LOOPS_MAX];

    int64_t taken;          // frames given to write
    int64_t filling;        // frames in the slot being filled
    int64_t handed_frames;  // frames whose data the callback has received
    int32_t failure;        // kept once set
    bool finished;
};

#endif
