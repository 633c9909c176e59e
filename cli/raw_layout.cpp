// --start, --nibbles and --planar: parsed, checked, and put into a layout.
#include "raw_layout.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace nibwell_cli {
namespace {

// A whole decimal number, sign allowed, nothing around it.
bool whole_number(const std::string &text, long long *out) {
    // At most 12 characters fit a long long with room to spare, so the range checks in
    // parse_raw_layout see the number as typed, before it is narrowed to int32_t.
    if (text.empty() || text.size() > 12) return false;
    char *end = nullptr;
    errno = 0;
    *out = std::strtoll(text.c_str(), &end, 10);
    // strtoll stops at the first character it cannot use, so "12x" leaves end short of the last
    // character, and text without digits leaves it at the start. The cast keeps isdigit defined
    // for bytes above 127.
    return errno == 0 && end == text.c_str() + text.size() &&
           (std::isdigit((unsigned char)text.back()) != 0);
}

}  // namespace

void add_raw_layout_options(CLI::App *app, RawLayoutArgs *args) {
    app->add_option("--start", args->start,
                    "headerless stream: the state both sides start from, PRED,INDEX "
                    "(predictor -32768..32767, step index 0..88; default 0,0)");
    // No default is stored here: an empty string lets raw_layout_option_given tell an explicit
    // "low" from an option left out.
    app->add_option("--nibbles", args->nibbles,
                    "headerless stream: which half of a byte holds the earlier code, low "
                    "(default) or high (the older DVI order)")
        ->check(CLI::IsMember({"low", "high"}));
    app->add_flag("--planar", args->planar,
                  "headerless stereo: channel 0's codes, then channel 1's, each packed "
                  "as a mono stream (default: one code of each channel per byte)");
}

// *out goes back to the defaults first and gets the start state once both numbers have passed, so
// a refusal never leaves half of one behind.
bool parse_raw_layout(const RawLayoutArgs &args, RawLayout *out, std::string *cause) {
    *out = RawLayout{};
    if (!args.start.empty()) {
        const size_t comma = args.start.find(',');
        long long p = 0, i = 0;
        // The split is at the first comma: "100,20" gives p = 100 and i = 20, while "1,2,3" leaves
        // "2,3" for the index, which whole_number refuses.
        if (comma == std::string::npos || !whole_number(args.start.substr(0, comma), &p) ||
            !whole_number(args.start.substr(comma + 1), &i)) {
            *cause = "--start takes PRED,INDEX (two whole numbers), not '" + args.start + "'";
            return false;
        }
        if (p < -32768 || p > 32767) {
            *cause = "--start: the predictor must lie in -32768..32767, not " + std::to_string(p);
            return false;
        }
        if (i < 0 || i > 88) {
            *cause = "--start: the step index must lie in 0..88, not " + std::to_string(i);
            return false;
        }
        out->start_predictor = int32_t(p);
        out->start_index = int32_t(i);
    }
    out->nibbles = args.nibbles == "high" ? NIBWELL_NIBBLES_HIGH : NIBWELL_NIBBLES_LOW;
    out->planar = args.planar ? 1 : 0;
    return true;
}

// Being given counts, not differing from the default, so "--start 0,0" is reported although it
// changes nothing.
const char *raw_layout_option_given(const RawLayoutArgs &args) {
    if (!args.start.empty()) return "--start";
    if (!args.nibbles.empty()) return "--nibbles";
    if (args.planar) return "--planar";
    return nullptr;
}

// Sets these four fields alone; form, channels and the rest of the layout stay as the caller
// filled them.
void apply_raw_layout(const RawLayout &raw, nibwell_layout *layout) {
    layout->start_predictor = raw.start_predictor;
    layout->start_index = raw.start_index;
    layout->nibbles = raw.nibbles;
    layout->planar = raw.planar;
}

std::string describe_raw_layout(const RawLayout &raw) {
    std::string s;
    // Either value being non-zero prints both, so an index of 20 alone reads ", start 0,20". Each
    // part brings its own leading comma, ready to be appended to a description.
    if (raw.start_predictor || raw.start_index)
        s += ", start " + std::to_string(raw.start_predictor) + "," +
             std::to_string(raw.start_index);
    if (raw.nibbles == NIBWELL_NIBBLES_HIGH) s += ", high nibble first";
    if (raw.planar) s += ", planar";
    return s;
}

}  // namespace nibwell_cli
