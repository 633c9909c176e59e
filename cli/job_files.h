// The files of one job, opened in the order that finds a fault before any
// work: the input, the output's check, the input's reader, the output.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "input.h"
#include "jobs.h"
#include "output.h"
#include "sink.h"
#include "source.h"

namespace nibwell_cli {

struct JobFiles {
    Input in;
    std::unique_ptr<Source> src;
    Output out;
    std::string out_label;  // before the output is open

    // Opens the input and its reader, after checking that the output may
    // be written. Reports what fails, naming the file at fault.
    bool open_input(const Job &job, const RawShape &raw, bool force);
    bool open_output(const Job &job, bool force);

    // The WAV input's chunks as they are now (an IMA4 input's or a C
    // array's loops as a smpl chunk; none for other inputs), and the shape of the output the
    // writer is told before the data.
    std::vector<nibwell_wav_chunk> chunks() const;
    SinkShape shape(bool drop_chunks) const;
    // The reader's warnings not yet printed, unless `quiet`.
    void warn_input(bool quiet);

  private:
    std::vector<uint8_t> smpl_;  // an IMA4 input's loops, as a smpl chunk's body
};

}  // namespace nibwell_cli
