// Seamless loops in the command: --loop or the input's smpl loop, and what
// each output form makes of them (a block size, a warning, the chunks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nibwell_host.h"

namespace nibwell_cli {

// The loop plays frames start .. end - 1.
struct LoopPoints {
    int64_t start = -1, end = -1;  // start < 0: no loop
    bool from_input = false;       // the input's, not --loop
    bool in_chunks = false;        // the input's smpl chunk, copied with its chunks
    bool any() const { return start >= 0; }
};

// Parses "START:END" in frames, END exclusive. False with *cause.
bool parse_loop(const std::string &text, LoopPoints *loop, std::string *cause);

// The first loop of the input's smpl chunk, else the one its reader found
// (found_start < 0: none), or none.
LoopPoints input_loop(const std::vector<nibwell_wav_chunk> &chunks, int64_t found_start,
                      int64_t found_end);

// False with *cause when the loop does not lie inside `frames` (-1: not
// known yet, only START < END is checked).
bool loop_fits(const LoopPoints &loop, int64_t frames, std::string *cause);

// Block forms: the IMA WAV block align to use (`given` when the user chose
// one, else the default's, or the block of 8k + 1 frames nearest to it
// whose multiples hold the loop start), and a line for each place where a
// player jumping to the loop start's block would not land on it.
int32_t loop_block_align(const LoopPoints &loop, const nibwell_layout &layout, int32_t given,
                         std::vector<std::string> *warnings);
void warn_loop_blocks(const LoopPoints &loop, const nibwell_layout &layout,
                      std::vector<std::string> *warnings);

// The chunks a WAV output gets: the input's (none with drop_input), with the
// loop written as `cue ` and `smpl` in place of theirs unless it came with
// them and they are kept.
class LoopChunks {
  public:
    LoopChunks(const LoopPoints &loop, int32_t rate);
    std::vector<nibwell_wav_chunk> with(const std::vector<nibwell_wav_chunk> &input,
                                        bool drop_input) const;

  private:
    bool own_ = false, in_chunks_ = false;
    uint8_t cue_[64], smpl_[64];
    int64_t cue_size_ = 0, smpl_size_ = 0;
};

// The loop in the output's own terms, for writers that carry it beside the
// data (a C array's constants): for a headerless stream the bytes a player
// jumps between, first and one past the last (planar: in each half); for
// block forms the frames.
struct LoopPlace {
    int64_t start, end;
};
LoopPlace loop_in_output(const LoopPoints &loop, const nibwell_layout &layout);

}  // namespace nibwell_cli
