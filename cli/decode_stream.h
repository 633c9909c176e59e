// Decoding block forms piece by piece into a PCM writer, so a long file
// needs neither its whole decoded length in memory nor the page faults of it.
#pragma once

#include <string>

#include "audio_write.h"
#include "file_bytes.h"
#include "nibwell_host.h"

namespace nibwell_cli {

// Decodes the IMA WAV or Xbox WAV file `bytes` (parsed into info) and
// writes exactly info.frames frames.
bool decode_blocks_to(ByteView bytes, const nibwell_wav_info &info, PcmWriter *writer,
                      std::string *cause);

}  // namespace nibwell_cli
