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
    // The options themselves, for the order they were given in.
    CLI::App *app = nullptr;
    CLI::Option *levels[NIBWELL_LEVEL_MAX + 1] = {};
    CLI::Option *text = nullptr;
};

void add_encoder_options(CLI::App *app, EncoderArgs *args);

// After parsing: of the level flags and --encoder, the last one given is
// the one used, as flac and zstd take the last level.
void settle_encoder_choice(EncoderArgs *args);

// The encoder the options describe: a level's preset or the text of
// --encoder, with -K replacing its survivors. The encoder may point into
// args, which must outlive it. False with *cause naming the option.
bool resolve_encoder(const EncoderArgs &args, nibwell_encoder *out, std::string *cause);

// The canonical text of the encoder used, and " (level N)" when it is one
// of the levels unchanged.
std::string describe_encoder(const EncoderArgs &args, const nibwell_encoder &encoder);

}  // namespace nibwell_cli
