// Headerless streams as C source for firmware: a `const uint8_t NAME[]`
// with its layout as #defines, written a piece at a time and read back by
// decode and inspect. The layout's constants (and a loop's, which is known
// before a looping stream is written) come before the array, so a reader
// knows how to decode it from its first byte; the length's come after it,
// so a writer on a pipe needs no seek.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "output.h"
#include "raw_layout.h"

namespace nibwell_cli {

// The array's name for an output path: the file's stem, each character other
// than a letter, a digit or '_' turned into '_', and "adpcm_" before a
// leading digit or a C or C++ keyword, "adpcm" before a leading '_' (which
// C reserves with a capital or another '_'); "adpcm" for no stem or "-".
std::string c_array_name(const std::string &path);

// True for the names the command takes as a C array: .c and .h.
bool is_c_array_name(const std::string &path);

// True when the first bytes of a file are this writer's first line.
bool looks_like_c_array(const uint8_t *head, int64_t n);

// A closed loop beside the array: its first frame and the frame after its
// last (NAME_LOOP_START, NAME_LOOP_END), and the bytes a player jumps
// between (NAME_LOOP_START_BYTE, NAME_LOOP_END_BYTE; in each planar half).
struct CArrayLoop {
    int64_t start = 0, end = 0;
    int64_t start_byte = 0, end_byte = 0;
};

struct CArraySettings {
    std::string name;  // a C identifier, as c_array_name makes it
    int32_t channels = 0, rate = 0;
    RawLayout raw;
    const CArrayLoop *loop = nullptr;
};

class CArrayWriter {
  public:
    bool open(Output *out, const CArraySettings &settings, std::string *cause);
    bool write(const uint8_t *data, int64_t n, std::string *cause);
    // `frames`: per channel, as coded.
    bool finish(int64_t frames, std::string *cause);

  private:
    bool put(const std::string &text, std::string *cause);
    Output *out_ = nullptr;
    CArraySettings s_;
    std::string macro_;  // NAME in capitals: the constants' prefix
    std::string text_;
    int64_t bytes_ = 0;
};

// What a C array's constants say.
struct CArrayInfo {
    std::string name;
    int32_t channels = 0, rate = 0;
    RawLayout raw;
    int64_t bytes = -1, frames = -1;         // -1 until read (after the array)
    int64_t loop_start = -1, loop_end = -1;  // -1: none given
};

// Reads the text of a C array a piece at a time: header() until the array
// opens (the layout then known), bytes() for the data, end() at the end of
// the input for the length's constants. Each returns false with *cause.
class CArrayReader {
  public:
    using ByteSink = std::function<bool(const uint8_t *data, int64_t n)>;
    // Feeds text; returns how much of it was taken (all, unless the array
    // opened inside it and `until_open`), -1 on a fault.
    int64_t feed(const char *text, int64_t n, bool until_open, const ByteSink &sink,
                 std::string *cause);
    bool opened() const { return state_ >= kArray; }
    bool end(std::string *cause);
    const CArrayInfo &info() const { return info_; }
    int64_t bytes_read() const { return count_; }

  private:
    enum State { kText, kArray, kAfter };
    bool token_done(const ByteSink &sink, std::string *cause);
    bool line_done(std::string *cause);
    State state_ = kText;
    bool pending_slash_ = false;  // a '/' that ended the last piece
    bool in_block_ = false, in_line_ = false, in_pre_ = false, in_string_ = false;
    bool line_start_ = true;
    char last_ = 0;
    std::string token_, line_, ident_;
    CArrayInfo info_;
    bool have_channels_ = false;
    int64_t count_ = 0;
};

}  // namespace nibwell_cli
