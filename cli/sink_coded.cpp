// Coded data written as IMA WAV, Xbox WAV or IMA4 by the toolkit's writers,
// or as a headerless stream straight to the output or as a C array.
#include "sink.h"

namespace nibwell_cli {

// Sends coded bytes to one destination, chosen by the layout's form when the sink is opened. IMA4
// and WAV forms each create their writer; a headerless stream creates none, so its bytes go
// straight to the Output unless open_c_array puts a C array writer in between. Later calls find
// their way by which writer pointer is set. open must come first, as it stores the Output that the
// others use.
bool CodedSink::open(Output *out, const nibwell_layout &layout, const SinkShape &shape,
                     const std::vector<nibwell_wav_chunk> &chunks, std::string *cause) {
    out_ = out;
    if (layout.form == NIBWELL_FORM_RAW) return true;
    if (layout.form == NIBWELL_FORM_IMA4_CAF || layout.form == NIBWELL_FORM_IMA4_AIFF) {
        nibwell_ima4_settings s = {};
        s.form = layout.form;
        s.channels = shape.channels;
        s.rate = shape.rate;
        s.frames = shape.frames;
        s.loop_count = int32_t(shape.loops.size());
        s.loops = shape.loops.empty() ? nullptr : shape.loops.data();
        ima4_.reset(new Ima4Writer());
        return ima4_->open(s, out, cause);
    }
    nibwell_wav_settings s = {};
    s.encoding = layout.form == NIBWELL_FORM_XBOX_WAV ? NIBWELL_WAV_XBOX : NIBWELL_WAV_IMA;
    s.channels = shape.channels;
    s.rate = shape.rate;
    // The caller's block size is passed on for IMA WAV alone; an Xbox WAV gets 0 here.
    s.block_align = layout.form == NIBWELL_FORM_IMA_WAV ? layout.block_align : 0;
    s.pad_last = layout.pad_last;
    s.drop_chunks = shape.drop_chunks ? 1 : 0;
    s.frames = shape.frames;
    wav_.reset(new WavWriter());
    return wav_->open(s, out, chunks, cause);
}

// Meant for a headerless layout: write looks at wav_ before c_array_, so with a WAV writer open
// the array would get no data.
bool CodedSink::open_c_array(const CArraySettings &settings, std::string *cause) {
    c_array_.reset(new CArrayWriter());
    return c_array_->open(out_, settings, cause);
}

bool CodedSink::write(const uint8_t *data, int64_t n, std::string *cause) {
    if (wav_) return wav_->write(data, n, cause);
    if (c_array_) return c_array_->write(data, n, cause);
    if (ima4_) return ima4_->write(data, n, cause);
    if (out_->write(data, n)) return true;
    *cause = out_->cause();
    return false;
}

bool CodedSink::finish(int64_t frames, const std::vector<nibwell_wav_chunk> &chunks,
                       std::string *cause) {
    // Neither of these two writers takes the chunks. A plain headerless stream has no writer to
    // finish and succeeds at once.
    if (c_array_) return c_array_->finish(frames, cause);
    if (ima4_) return ima4_->finish(frames, cause);
    return !wav_ || wav_->finish(frames, chunks, cause);
}

std::vector<std::string> CodedSink::new_warnings() {
    return wav_ ? wav_->new_warnings() : std::vector<std::string>();
}

}  // namespace nibwell_cli
