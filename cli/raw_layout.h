// The options that describe a headerless stream's layout beyond its channels
// and rate: the start state both sides assume, the nibble order within a
// byte, and stereo as planar halves. encode, decode and inspect take them.
#pragma once

#include <cstdint>
#include <string>

#include "nibwell_host.h"

namespace CLI {
class App;
}

namespace nibwell_cli {

struct RawLayoutArgs {
    std::string start;    // "PRED,INDEX"; empty: not given
    std::string nibbles;  // "low" or "high"; empty: not given
    bool planar = false;
};

// What the options say, as nibwell_layout's raw fields (0 for today's).
struct RawLayout {
    int32_t start_predictor = 0, start_index = 0;
    int32_t nibbles = NIBWELL_NIBBLES_LOW;
    int32_t planar = 0;
};

void add_raw_layout_options(CLI::App *app, RawLayoutArgs *args);

// False with *cause, one line naming the option, for a value out of range.
bool parse_raw_layout(const RawLayoutArgs &args, RawLayout *out, std::string *cause);

// The first of --start, --nibbles, --planar given, or NULL for none.
const char *raw_layout_option_given(const RawLayoutArgs &args);

void apply_raw_layout(const RawLayout &raw, nibwell_layout *layout);

// ", start 100,20, high nibble first, planar": what differs from the plain
// stream, for --report and inspect ("" when nothing does).
std::string describe_raw_layout(const RawLayout &raw);

}  // namespace nibwell_cli
