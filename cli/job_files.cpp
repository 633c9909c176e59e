// Opening a job's files, and what the output's writer is told of the input.
#include "job_files.h"

#include "messages.h"

namespace nibwell_cli {

bool JobFiles::open_input(const Job &job, const RawShape &raw, bool force) {
    std::string cause;
    out_label = job.output == "-" ? "stdout" : job.output;
    if (!in.open(job.input, &cause)) {
        report(in.label(), cause);
        return false;
    }
    if (!Output::check(job.output, &in.info(), force, &cause)) {
        report(out_label, cause);
        return false;
    }
    if (!open_source(&in, raw, &src, &cause)) {
        report(in.label(), cause);
        return false;
    }
    return true;
}

bool JobFiles::open_output(const Job &job, bool force) {
    std::string cause;
    if (out.open(job.output, &in.info(), force, &cause)) return true;
    report(out.label(), cause);
    return false;
}

std::vector<nibwell_wav_chunk> JobFiles::chunks() const {
    return src->wav ? src->wav->chunks() : std::vector<nibwell_wav_chunk>();
}

SinkShape JobFiles::shape(bool drop_chunks) const {
    SinkShape s;
    s.channels = src->channels;
    s.rate = src->rate;
    s.frames = src->frames;
    s.drop_chunks = drop_chunks;
    return s;
}

void JobFiles::warn_input(bool quiet) {
    if (src->wav && !quiet) report_lines(in.label(), src->wav->new_warnings());
}

}  // namespace nibwell_cli
