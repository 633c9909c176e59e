// nibwell_ima4_writer: a CAF or AIFF-C file of IMA4 packets written front to
// back, its header of fixed size written first and again at the end where
// the output seeks.
#include <stdlib.h>
#include <string.h>

#include "blocks/ima4_packet.h"
#include "container/ima4_file.h"
#include "nibwell_host.h"

// State of one file being written. The calls go open, any number of writes, finish, then free.
// data_bytes counts what followed the header, and finish derives the packet count from it. failed
// is set by a short write or a failed seek and is never cleared, so later writes and finish return
// NIBWELL_ERR_IO.
struct nibwell_ima4_writer {
    nibwell_ima4_settings s;
    nibwell_wav_marker loops[NIBWELL_IMA4_LOOPS_MAX];
    nibwell_wav_output out;
    nibwell_toolkit::ima4_container container;
    int64_t header_bytes;
    int64_t data_bytes;
    bool failed, finished;
};

namespace nibwell_toolkit {
namespace {

typedef nibwell_ima4_writer writer;

// Looks at the loop count and pointer but not at the loops' positions, which write_ima4_header
// checks when open builds the header.
bool settings_valid(const nibwell_ima4_settings *s) {
    return s && is_ima4_form(s->form) && s->channels >= 1 && s->channels <= kIma4MaxChannels &&
           s->rate >= 1 && s->loop_count >= 0 && s->loop_count <= NIBWELL_IMA4_LOOPS_MAX &&
           (s->loop_count == 0 || s->loops) && s->frames >= NIBWELL_WAV_UNKNOWN;
}

// A write that takes fewer than n bytes counts as a failure, since the offsets that finish seeks
// to would no longer hold.
bool put(writer *w, const uint8_t *bytes, int64_t n) {
    if (w->failed) return false;
    if (n > 0 && w->out.write(w->out.user, bytes, n) != n) {
        w->failed = true;
        return false;
    }
    return true;
}

// Both headers come from the same settings and loops and differ only in frames, so the second
// covers the first exactly.
int32_t header(const writer *w, int64_t frames, uint8_t *out) {
    return write_ima4_header(w->container, w->s.channels, w->s.rate, frames, w->loops,
                             w->s.loop_count, out);
}

}  // namespace
}  // namespace nibwell_toolkit

extern "C" int64_t nibwell_ima4_header_size(const nibwell_ima4_settings *settings) {
    using namespace nibwell_toolkit;
    if (!settings_valid(settings)) return NIBWELL_ERR_ARG;
    return ima4_header_bytes(ima4_container_of(settings->form), settings->loop_count);
}

extern "C" int32_t nibwell_ima4_writer_open(const nibwell_ima4_settings *settings,
                                            const nibwell_wav_output *output,
                                            nibwell_ima4_writer **out) {
    using namespace nibwell_toolkit;
    if (!out) return NIBWELL_ERR_ARG;
    *out = nullptr;
    if (!settings_valid(settings) || !output || !output->write) return NIBWELL_ERR_ARG;
    writer *w = static_cast<writer *>(calloc(1, sizeof(writer)));
    if (!w) return NIBWELL_ERR_NOMEM;
    w->s = *settings;
    if (settings->loop_count > 0)
        memcpy(w->loops, settings->loops,
               sizeof(nibwell_wav_marker) * (size_t)settings->loop_count);
    // Points the copied settings at the writer's own loops, so the caller's array need not outlive
    // open.
    w->s.loops = w->loops;
    w->out = *output;
    w->container = ima4_container_of(settings->form);
    w->header_bytes = ima4_header_bytes(w->container, settings->loop_count);
    uint8_t h[kMaxIma4HeaderBytes];
    int32_t r = header(w, settings->frames, h);
    // A refused header returns its own error before any byte reaches the output.
    if (r == NIBWELL_OK && !put(w, h, w->header_bytes)) r = NIBWELL_ERR_IO;
    if (r != NIBWELL_OK) {
        free(w);
        return r;
    }
    *out = w;
    return NIBWELL_OK;
}

// Data may be split anywhere, even inside a packet; only finish asks for whole packets.
extern "C" int32_t nibwell_ima4_writer_write(nibwell_ima4_writer *w, const uint8_t *data,
                                             int64_t n) {
    if (!w || n < 0 || (n > 0 && !data) || w->finished) return NIBWELL_ERR_ARG;
    if (!nibwell_toolkit::put(w, data, n)) return NIBWELL_ERR_IO;
    w->data_bytes += n;
    return NIBWELL_OK;
}

extern "C" int32_t nibwell_ima4_writer_finish(nibwell_ima4_writer *w, int64_t frames) {
    using namespace nibwell_toolkit;
    if (!w || w->finished) return NIBWELL_ERR_ARG;
    if (w->failed) return NIBWELL_ERR_IO;
    const int64_t packet_bytes = (int64_t)kIma4PacketBytes * w->s.channels;
    if (w->data_bytes % packet_bytes != 0) return NIBWELL_ERR_ARG;
    const int64_t packets = w->data_bytes / packet_bytes;
    // A negative frames means every decoded frame: 102 mono bytes are 3 packets, so 192 frames.
    if (frames < 0) frames = packets * kIma4Frames;
    // A given length must need exactly the packets written. The error leaves finished unset, so
    // the caller may write more or finish again with another length.
    if (ima4_packets(frames) != packets) return NIBWELL_ERR_ARG;
    uint8_t h[kMaxIma4HeaderBytes];
    // Built before the seek, so a length the container cannot hold leaves the output as it was.
    if (header(w, frames, h) != NIBWELL_OK) return NIBWELL_ERR_ARG;
    if (w->out.seek) {
        // After the rewrite the output is moved back to the end of the packets, where the caller
        // finds it.
        if (w->out.seek(w->out.user, 0) != 0 || !put(w, h, w->header_bytes) ||
            w->out.seek(w->out.user, w->header_bytes + w->data_bytes) != 0) {
            w->failed = true;
            return NIBWELL_ERR_IO;
        }
    } else if (w->s.frames >= 0 && w->s.frames != frames) {
        return NIBWELL_ERR_ARG;  // the header says otherwise, and stays
    }
    w->finished = true;
    return NIBWELL_OK;
}

// Does not finish the file: without finish, the header written by open stays.
extern "C" void nibwell_ima4_writer_free(nibwell_ima4_writer *w) {
    free(w);
}
