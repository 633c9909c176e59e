// The encoder options shared by every subcommand that encodes: levels
// -0 .. -9 and the spelled-out choice of encoder and its parameters.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "nibwell_host.h"

namespace nibwell_cli {

// The toolkit's default level (tools/cli_bench.sh measures each level).
constexpr int kDefaultLevel = NIBWELL_LEVEL_DEFAULT;

struct EncoderArgs {
    int level = -1;  // -1: kDefaultLevel, unless an encoder is spelled out
    std::string encoder;
    int64_t chunk = 0;
    int survivors = 0;
    std::string policy;
    bool fast = false;
    bool unchecked = false;
};

void add_encoder_options(CLI::App *app, EncoderArgs *args);

// The encoder the options describe: a level's preset, or the spelled-out
// encoder, with any parameter given overriding the preset's.
bool resolve_encoder(const EncoderArgs &args, nibwell_encoder *out, std::string *cause);

// A line naming what will run, for --report.
std::string describe_encoder(const EncoderArgs &args);

}  // namespace nibwell_cli
