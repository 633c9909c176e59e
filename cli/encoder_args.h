// The encoder options shared by every subcommand that encodes: levels
// -0 .. -9, or the encoder's text, and -K over either.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "nibwell_host.h"

namespace nibwell_cli {

// The toolkit's default level (tools/cli_bench.sh measures each level).
constexpr int kDefaultLevel = NIBWELL_LEVEL_DEFAULT;

struct EncoderArgs {
    int level = -1;       // -1: kDefaultLevel, unless --encoder is given
    std::string encoder;  // the text; a parsed wide policy points into it
    int survivors = 0;    // -K: replaces the chosen encoder's K
};

void add_encoder_options(CLI::App *app, EncoderArgs *args);

// The encoder the options describe: a level's preset or the text of
// --encoder, with -K replacing its survivors. The encoder may point into
// args, which must outlive it.
bool resolve_encoder(const EncoderArgs &args, nibwell_encoder *out, std::string *cause);

// The settings used, for --report: the encoder's canonical text, and the
// level it is when it is one unchanged.
std::string describe_encoder(const EncoderArgs &args, const nibwell_encoder &encoder);

}  // namespace nibwell_cli
