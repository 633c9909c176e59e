// The stand-in for libsndfile in a build without it (Windows, or Linux with
// NIBWELL_SNDFILE off): every format but WAV and the ADPCM forms refused.
#include "forms.h"
#include "sink.h"
#include "sndfile_names.h"
#include "source.h"

namespace nibwell_cli {
namespace {

const char kOnly[] = "this build reads and writes WAV and the ADPCM forms";

}  // namespace

std::string sndfile_format_words(int) {
    return "another format";
}

std::string unread_wav_words() {
    return std::string("the toolkit does not read it (") + kOnly + ")";
}

int pcm_format_for(const std::string &name, int, int, std::string *cause) {
    const std::string ext = extension_of(name);
    *cause = ext.empty() ? std::string("no extension to choose the output format by: ") + kOnly
                         : "cannot write ." + ext + ": " + kOnly;
    return 0;
}

bool sndfile_source(Input *in, std::unique_ptr<Source> *, std::string *cause) {
    *cause =
        !in->cause().empty() ? in->cause() : std::string("not a format nibwell reads: ") + kOnly;
    return false;
}

bool open_sndfile_sink(Output *, int, const SinkShape &, std::unique_ptr<PcmSink> *,
                       std::string *cause) {
    *cause = kOnly;
    return false;
}

}  // namespace nibwell_cli
