// C arrays written: the array's name from the output's, the layout's
// constants, then the bytes twelve to a line, then the length's constants.
#include <cstring>

#include "c_array.h"

namespace nibwell_cli {
namespace {

// The first line of every array this command writes, which decode knows.
const char kFirstLine[] = "/* nibwell c-array:";

constexpr int kBytesPerLine = 12;

// Words that cannot name an array in C99 or C++ (C11's _Keywords begin with
// '_' and a capital, which a stem cannot give after mangling anyway).
const char *const kKeywords[] = {"alignas",
                                 "alignof",
                                 "and",
                                 "and_eq",
                                 "asm",
                                 "auto",
                                 "bitand",
                                 "bitor",
                                 "bool",
                                 "break",
                                 "case",
                                 "catch",
                                 "char",
                                 "char16_t",
                                 "char32_t",
                                 "char8_t",
                                 "class",
                                 "compl",
                                 "concept",
                                 "const",
                                 "consteval",
                                 "constexpr",
                                 "constinit",
                                 "const_cast",
                                 "continue",
                                 "co_await",
                                 "co_return",
                                 "co_yield",
                                 "decltype",
                                 "default",
                                 "delete",
                                 "do",
                                 "double",
                                 "dynamic_cast",
                                 "else",
                                 "enum",
                                 "explicit",
                                 "export",
                                 "extern",
                                 "false",
                                 "float",
                                 "for",
                                 "friend",
                                 "goto",
                                 "if",
                                 "inline",
                                 "int",
                                 "long",
                                 "mutable",
                                 "namespace",
                                 "new",
                                 "noexcept",
                                 "not",
                                 "not_eq",
                                 "nullptr",
                                 "operator",
                                 "or",
                                 "or_eq",
                                 "private",
                                 "protected",
                                 "public",
                                 "register",
                                 "reinterpret_cast",
                                 "requires",
                                 "restrict",
                                 "return",
                                 "short",
                                 "signed",
                                 "sizeof",
                                 "static",
                                 "static_assert",
                                 "static_cast",
                                 "struct",
                                 "switch",
                                 "template",
                                 "this",
                                 "thread_local",
                                 "throw",
                                 "true",
                                 "try",
                                 "typedef",
                                 "typeid",
                                 "typename",
                                 "union",
                                 "unsigned",
                                 "using",
                                 "virtual",
                                 "void",
                                 "volatile",
                                 "wchar_t",
                                 "while",
                                 "xor",
                                 "xor_eq"};

// Matches whole words, case and all: "int" is caught, "Int" is not. c_array_name() asks after
// replacing characters, so a file named and-eq.c, by then "and_eq", is caught too.
bool is_keyword(const std::string &s) {
    for (const char *k : kKeywords)
        if (s == k) return true;
    return false;
}

std::string capitals(const std::string &s) {
    std::string m = s;
    for (char &c : m)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return m;
}

// Makes one line such as "#define SONG_RATE 44100", with the note as a comment behind it. The
// reader drops the comment and takes one word as the value, which fits the bare number written
// here, its minus sign included. The note must not hold the end mark of a C comment.
std::string define(const std::string &macro, const char *what, int64_t value,
                   const char *note = nullptr) {
    // The name has no bound in length: no fixed buffer.
    std::string line = "#define " + macro + "_" + what + " " + std::to_string(value);
    if (note) line += std::string(" /* ") + note + " */";
    return line + "\n";
}

}  // namespace

// Turns an output path into a C identifier. "out/my-loop.v2.c" loses its directory and last
// extension and becomes "my_loop_v2"; "8bit.c" becomes "adpcm_8bit", as a digit cannot come first,
// and "int.h" becomes "adpcm_int". Standard output has no name to use and gets "adpcm", as does a
// name with nothing before its last dot.
std::string c_array_name(const std::string &path) {
    if (path == "-") return "adpcm";
    size_t slash = path.find_last_of("/\\");
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos) stem.resize(dot);
    for (char &c : stem) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) c = '_';
    }
    // A leading '_' may make a name C reserves (__x, _X): it follows the prefix.
    if (!stem.empty() && stem[0] == '_')
        stem = "adpcm" + stem;
    else if (stem.empty() || (stem[0] >= '0' && stem[0] <= '9') || is_keyword(stem))
        stem = stem.empty() ? "adpcm" : "adpcm_" + stem;
    return stem;
}

// Goes by the last two characters alone, so "song.c" and "SONG.H" pass and "song.cpp" does not.
// The length test comes first, as path[n - 2] needs two characters.
bool is_c_array_name(const std::string &path) {
    size_t n = path.size();
    if (n < 2 || path[n - 2] != '.') return false;
    return path[n - 1] == 'c' || path[n - 1] == 'h' || path[n - 1] == 'C' || path[n - 1] == 'H';
}

// Compares as much of kFirstLine as the head holds. The text has 19 characters without its closing
// zero; a head of 12 is compared up to the c of "c-array", and a shorter one is refused.
bool looks_like_c_array(const uint8_t *head, int64_t n) {
    const int64_t k = int64_t(sizeof kFirstLine) - 1;
    return n >= 12 && std::memcmp(head, kFirstLine, size_t(n < k ? n : k)) == 0;
}

bool CArrayWriter::put(const std::string &text, std::string *cause) {
    if (out_->write(reinterpret_cast<const uint8_t *>(text.data()), int64_t(text.size())))
        return true;
    *cause = out_->cause();
    return false;
}

// Starts the file and must come before write() and finish(), which use the output and the macro
// prefix kept here. The output is held by bare pointer, so it has to outlive finish(). The text
// runs from the first line through the include guard and the constants to the array's opening
// brace.
bool CArrayWriter::open(Output *out, const CArraySettings &settings, std::string *cause) {
    out_ = out;
    s_ = settings;
    macro_ = capitals(s_.name);
    const RawLayout &r = s_.raw;
    // kFirstLine has to be the very start of the file, as looks_like_c_array() compares from byte
    // 0. The guard's _INCLUDED matches no suffix the reader looks for.
    std::string t = std::string(kFirstLine) + " IMA ADPCM, a headerless stream of " +
                    std::to_string(s_.channels) + " channel(s) at " + std::to_string(s_.rate) +
                    " Hz.\n * Decode with `nibwell decode FILE OUT.wav`. */\n"
                    "#ifndef " +
                    macro_ + "_INCLUDED\n#define " + macro_ + "_INCLUDED\n#include <stdint.h>\n\n";
    t += define(macro_, "RATE", s_.rate, "frames per second");
    // Must stand before the array: CArrayReader refuses the opening brace until it has seen a
    // _CHANNELS constant.
    t += define(macro_, "CHANNELS", s_.channels);
    t += define(macro_, "START_PREDICTOR", r.start_predictor, "every channel starts here");
    t += define(macro_, "START_INDEX", r.start_index);
    t += define(macro_, "HIGH_NIBBLE_FIRST", r.nibbles == NIBWELL_NIBBLES_HIGH,
                "0: a byte's earlier code in bits 0..3");
    t += define(macro_, "PLANAR", r.planar,
                s_.channels == 2 ? "1: channel 0's bytes, then channel 1's" : nullptr);
    if (s_.loop) {
        // What a player does with them, said where a firmware author looks.
        t += "\n/* The loop: having decoded the bytes before " + macro_ +
             "_LOOP_END_BYTE,\n * go on from " + macro_ +
             "_LOOP_START_BYTE with the decoder's state as it is" +
             (r.planar ? ",\n * in each half (channel 1's bytes begin at " + macro_ + "_BYTES / 2)"
                       : std::string()) +
             ":\n * every pass then decodes as the first. */\n";
        t += define(macro_, "LOOP_START", s_.loop->start, "first frame of the loop");
        t += define(macro_, "LOOP_END", s_.loop->end, "frame after its last");
        // These two serve the C program that plays the loop. The reader takes the loop from the
        // frame constants above, since no suffix it knows ends in _BYTE.
        t += define(macro_, "LOOP_START_BYTE", s_.loop->start_byte, "the loop's first byte");
        t += define(macro_, "LOOP_END_BYTE", s_.loop->end_byte, "one past its last");
    }
    // C++ gives a namespace-scope const internal linkage; extern "C" keeps
    // the one definition a C program would link against.
    t += "\n#ifdef __cplusplus\nextern \"C\"\n#endif\nconst uint8_t " + s_.name + "[] = {";
    // No newline follows the brace, because write() begins each line with its own.
    return put(t, cause);
}

// Appends n bytes as hex and may be called again and again. bytes_ runs on over the calls, which
// keeps the lines even: after 5 bytes and then 10 more, the second call fills up the first line
// with 7 and puts 3 on the next. It is also the total that finish() writes as BYTES.
bool CArrayWriter::write(const uint8_t *data, int64_t n, std::string *cause) {
    static const char hex[] = "0123456789abcdef";
    text_.clear();
    for (int64_t k = 0; k < n; ++k, ++bytes_) {
        text_ += bytes_ % kBytesPerLine == 0 ? "\n    0x" : " 0x";
        text_ += hex[data[k] >> 4];
        text_ += hex[data[k] & 15];
        // C allows a comma after the last value of an initializer, so the last byte needs no
        // special case.
        text_ += ',';
        // Bounds the memory used when n is large. A full line takes 76 characters, so the text
        // goes out about every 10,300 bytes and the rest after the loop.
        if (text_.size() >= 65536) {
            if (!put(text_, cause)) return false;
            text_.clear();
        }
    }
    return put(text_, cause);
}

// Closes the array and the include guard that open() began. BYTES and FRAMES come here because the
// length is known only once the stream has ended. The reader's end() holds BYTES against its own
// count, and lets BYTES 0 pass with the one number of an empty stream.
bool CArrayWriter::finish(int64_t frames, std::string *cause) {
    // C forbids an empty initializer: an empty stream holds one 0 that
    // NAME_BYTES does not count.
    std::string t = bytes_ == 0 ? "\n    0 /* no data */\n};\n" : "\n};\n";
    t += define(macro_, "BYTES", bytes_, "of data in the array");
    t += define(macro_, "FRAMES", frames, "per channel, as coded");
    t += "#endif\n";
    return put(t, cause);
}

}  // namespace nibwell_cli
