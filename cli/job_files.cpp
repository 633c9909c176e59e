// Opening a job's files, and what the output's writer is told of the input.
#include "job_files.h"

#include "forms.h"
#include "messages.h"

namespace nibwell_cli {
namespace {

void put_le32(std::vector<uint8_t> *out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out->push_back(uint8_t(v >> (8 * k)));
}

// A smpl chunk's body for the loops: the sampler's fields (a period of one
// frame in nanoseconds, MIDI unity note 60), then each loop with its last
// frame, as smpl stores it.
std::vector<uint8_t> smpl_body(const std::vector<nibwell_wav_marker> &loops, int32_t rate) {
    std::vector<uint8_t> b;
    const uint32_t head[9] = {
        0, 0, uint32_t(1000000000.0 / rate + 0.5), 60, 0, 0, 0, uint32_t(loops.size()), 0};
    for (uint32_t v : head) put_le32(&b, v);
    for (size_t k = 0; k < loops.size(); ++k) {
        const nibwell_wav_marker &m = loops[k];
        const uint32_t loop[6] = {
            uint32_t(k), uint32_t(m.type), uint32_t(m.start), uint32_t(m.end - 1), 0, 0};
        for (uint32_t v : loop) put_le32(&b, v);
    }
    return b;
}

}  // namespace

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
    std::vector<nibwell_wav_marker> found, loops;
    if (src->ima4) found = src->ima4->loops();
    if (src->form == kFormCArray && src->loop_start >= 0)  // its loop's constants
        found.push_back(nibwell_wav_marker{0, 0, src->loop_start, src->loop_end});
    for (const nibwell_wav_marker &m : found)
        if (m.end - 1 <= 0xFFFFFFFFll) loops.push_back(m);  // smpl's fields are 32 bits
    if (!loops.empty()) smpl_ = smpl_body(loops, src->rate);
    return true;
}

bool JobFiles::open_output(const Job &job, bool force) {
    std::string cause;
    if (out.open(job.output, &in.info(), force, &cause)) return true;
    report(out.label(), cause);
    return false;
}

std::vector<nibwell_wav_chunk> JobFiles::chunks() const {
    if (!smpl_.empty())
        return {nibwell_wav_chunk{{'s', 'm', 'p', 'l'}, 0, int64_t(smpl_.size()), smpl_.data()}};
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
