// libsndfile's formats in the command's words, and the format an output's
// name asks libsndfile for.
#pragma once

#include <string>

namespace nibwell_cli {

// "FLAC, 24-bit PCM", "Ogg, Vorbis", ...
std::string sndfile_format_words(int format);

// The libsndfile format for a file name's extension, 16-bit PCM where the
// container holds it; 0 with *cause for an extension libsndfile does not know.
int pcm_format_for(const std::string &name, int channels, int rate, std::string *cause);

// Why a WAV of a format tag the toolkit does not decode is refused: which
// readers were tried, in this build.
std::string unread_wav_words();

}  // namespace nibwell_cli
