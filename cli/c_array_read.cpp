// C arrays read back: comments, strings and preprocessor lines passed over,
// the #defines of this command's constants taken, and the numbers between
// the array's braces handed on as bytes.
#include <cerrno>
#include <cstdlib>

#include "c_array.h"

namespace nibwell_cli {
namespace {

// Reads an array back from C source text without a real C parser. feed() goes through the text by
// characters and passes over comments, strings and preprocessor lines; the rest goes word by word
// to token_done(), which keeps the latest word as a possible name before the brace and sends bytes
// to the sink inside it. line_done() takes the constants out of each #define. The state lies in
// members, so a word, comment or #define may run on from one piece to the next, and end() must
// follow the last piece to check the whole.
bool ends_with(const std::string &s, const std::string &suffix) {
    return s.size() > suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A C integer constant (decimal, hex or octal; a u/U suffix allowed).
bool c_number(std::string t, long long *out) {
    while (!t.empty() && (t.back() == 'u' || t.back() == 'U')) t.pop_back();
    if (t.empty() || t.size() > 24) return false;
    char *end = nullptr;
    errno = 0;
    *out = std::strtoll(t.c_str(), &end, 0);
    // With base 0 the prefix picks the base, and the whole text must be used up: "08" stops at the
    // 8, which is no octal digit, and is refused. errno catches values too large for long long.
    return errno == 0 && end == t.c_str() + t.size();
}

}  // namespace

// "#define NAME_WHAT VALUE": the command's constants, whichever the prefix.
bool CArrayReader::line_done(std::string *cause) {
    std::string l;
    // Taken by swap, so line_ is empty for the next directive whichever return follows. The text
    // starts after the '#', which feed() does not store.
    l.swap(line_);
    size_t at = l.find_first_not_of(" \t");
    if (at == std::string::npos || l.compare(at, 6, "define") != 0) return true;
    at = l.find_first_not_of(" \t", at + 6);
    if (at == std::string::npos) return true;
    size_t end = at;
    while (end < l.size() && ident_char(l[end])) ++end;
    const std::string name = l.substr(at, end - at);
    size_t v = l.find_first_not_of(" \t\r", end);
    // The value is a single word. For "#define SONG_RATE 44100" with a note behind it, feed() has
    // already cut the block comment, and this drops the blank left over, giving "44100".
    size_t ve = v == std::string::npos ? v : l.find_first_of(" \t\r", v);
    const std::string value =
        v == std::string::npos ? "" : l.substr(v, ve == std::string::npos ? ve : ve - v);
    struct Field {
        const char *suffix;
        long long lo, hi;
    };
    static const Field fields[] = {{"_RATE", 1, 2147483647},
                                   {"_CHANNELS", 1, 2},
                                   {"_START_PREDICTOR", -32768, 32767},
                                   {"_START_INDEX", 0, 88},
                                   {"_HIGH_NIBBLE_FIRST", 0, 1},
                                   {"_PLANAR", 0, 1},
                                   {"_BYTES", 0, INT64_MAX / 4},
                                   {"_FRAMES", 0, INT64_MAX / 4},
                                   {"_LOOP_START", 0, INT64_MAX / 4},
                                   {"_LOOP_END", 1, INT64_MAX / 4}};
    for (const Field &f : fields) {
        // Only the suffix counts, so a #define ending in one of these must hold a number in its
        // range or the read fails. _LOOP_START_BYTE and _LOOP_END_BYTE match none and are passed
        // over.
        if (!ends_with(name, f.suffix)) continue;
        long long n = 0;
        if (!c_number(value, &n) || n < f.lo || n > f.hi) {
            *cause = "C array: " + name + " is " + (value.empty() ? "empty" : value) +
                     ", not a number in " + std::to_string(f.lo) + ".." + std::to_string(f.hi);
            return false;
        }
        const std::string s = f.suffix;
        if (s == "_RATE") info_.rate = int32_t(n);
        if (s == "_CHANNELS") info_.channels = int32_t(n), have_channels_ = true;
        if (s == "_START_PREDICTOR") info_.raw.start_predictor = int32_t(n);
        if (s == "_START_INDEX") info_.raw.start_index = int32_t(n);
        if (s == "_HIGH_NIBBLE_FIRST") info_.raw.nibbles = int32_t(n);
        if (s == "_PLANAR") info_.raw.planar = int32_t(n);
        if (s == "_BYTES") info_.bytes = n;
        if (s == "_FRAMES") info_.frames = n;
        if (s == "_LOOP_START") info_.loop_start = n;
        if (s == "_LOOP_END") info_.loop_end = n;
        return true;
    }
    return true;
}

// Ends the word gathered so far. Before the brace the word becomes ident_, so that at '[' it is
// the array's name; after the closing brace words are dropped. Inside, "0x1f" goes to the sink as
// the byte 31, one call per byte, and "256" or a name stops the read.
bool CArrayReader::token_done(const ByteSink &sink, std::string *cause) {
    if (token_.empty()) return true;
    std::string t;
    t.swap(token_);
    if (state_ != kArray) {
        if (state_ == kText) ident_ = t;
        return true;
    }
    long long v = 0;
    if (!c_number(t, &v) || v < 0 || v > 255) {
        *cause = "C array: '" + t + "' is not a byte (0..255)";
        return false;
    }
    const uint8_t b = uint8_t(v);
    ++count_;
    return sink(&b, 1);
}

// Returns how many characters were used, or -1 on failure. With until_open it stops just past the
// opening brace, so the caller must pass the rest of that piece in again.
int64_t CArrayReader::feed(const char *text, int64_t n, bool until_open, const ByteSink &sink,
                           std::string *cause) {
    if (pending_slash_) {
        pending_slash_ = false;
        const std::string joined = "/" + std::string(text, size_t(n));
        const int64_t r = feed(joined.data(), int64_t(joined.size()), until_open, sink, cause);
        // The '/' was already counted with the piece it ended, so it is taken off again: 10
        // characters fed as 11 and all used give 10.
        return r < 0 ? r : r - 1;
    }
    for (int64_t k = 0; k < n; ++k) {
        const char c = text[k], prev = last_;
        last_ = c;
        if (in_block_) {
            // The closing '/' is forgotten so that a '*' right after it cannot open another
            // comment in a #define line.
            if (prev == '*' && c == '/') in_block_ = false, last_ = 0;
            continue;
        }
        if (in_line_ || in_pre_) {
            if (c == '\n') {
                if (in_pre_ && !line_done(cause)) return -1;
                in_line_ = in_pre_ = false;
                line_start_ = true;
            } else if (in_pre_) {
                if (c == '*' && prev == '/') {
                    line_.pop_back();  // a comment inside a #define line
                    in_block_ = true;
                    // Without this the '*' just read and a '/' after it would close the comment at
                    // once.
                    last_ = 0;
                } else {
                    line_ += c;
                }
            }
            continue;
        }
        if (in_string_) {
            if (c == '"' && prev != '\\') in_string_ = false;
            continue;
        }
        if (c == '/' && k + 1 == n) {
            pending_slash_ = true;  // a comment may open in the next piece
            return n;
        }
        if (c == '/' && (text[k + 1] == '*' || text[k + 1] == '/')) {
            if (!token_done(sink, cause)) return -1;
            in_block_ = text[k + 1] == '*';
            in_line_ = text[k + 1] == '/';
            ++k;
            last_ = 0;
            continue;
        }
        // Comments leave line_start_ alone, so a directive may follow one on the same line. A '#'
        // further along a line is an error among the bytes.
        if (c == '#' && line_start_) {
            in_pre_ = true;
            continue;
        }
        if (c == '\n')
            line_start_ = true;
        else if (c != ' ' && c != '\t' && c != '\r')
            line_start_ = false;
        if (ident_char(c)) {
            token_ += c;
            continue;
        }
        if (!token_done(sink, cause)) return -1;
        if (c == '"') in_string_ = true;
        if (state_ == kText && c == '[' && info_.name.empty()) info_.name = ident_;
        if (state_ == kText && c == '{') {
            if (info_.name.empty() || !have_channels_) {
                *cause = info_.name.empty()
                             ? "C array: no array before '{'"
                             : "C array: no " + std::string("NAME_CHANNELS") + " before the array";
                return -1;
            }
            state_ = kArray;
            if (until_open) return k + 1;
        } else if (state_ == kArray && c == '}') {
            state_ = kAfter;
        } else if (state_ == kArray && c != ',' && c != ' ' && c != '\t' && c != '\n' &&
                   c != '\r') {
            *cause = std::string("C array: '") + c + "' among the bytes";
            return -1;
        }
    }
    return n;
}

// To be called after the last piece. A #define that ends the file without a newline is still
// waiting in line_, and it may be the BYTES that the count is held against below.
bool CArrayReader::end(std::string *cause) {
    if (in_pre_ && !line_done(cause)) return false;
    if (pending_slash_ && state_ == kArray) {
        *cause = "C array: '/' among the bytes";
        return false;
    }
    if (state_ != kAfter) {
        *cause =
            state_ == kText ? "C array: no array in the file" : "C array: ends inside the array";
        return false;
    }
    // An empty stream's array holds one 0 that NAME_BYTES does not count.
    const bool placeholder = info_.bytes == 0 && count_ == 1;
    if (info_.bytes >= 0 && info_.bytes != count_ && !placeholder) {
        *cause = "C array: " + std::to_string(count_) + " bytes, but its BYTES constant says " +
                 std::to_string(info_.bytes);
        return false;
    }
    return true;
}

}  // namespace nibwell_cli
