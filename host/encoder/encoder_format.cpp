// nibwell_encoder_format: the canonical text of a valid encoder.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "encoder/encoder_rules.h"
#include "mid/mid_params.h"
#include "nibwell_host.h"

namespace {

// Text built piece by piece; `length` passes the buffer's size once a piece
// does not fit, which the caller then refuses.
struct text_buffer {
    char data[NIBWELL_ENCODER_TEXT_MAX];
    size_t length;

    void add(const char *piece) {
        const size_t n = strlen(piece);
        if (length + n < sizeof data) memcpy(data + length, piece, n + 1);
        length += n;
    }
    void add(const char *field, int64_t value) {
        if (value == 0) return;
        char piece[40];
        snprintf(piece, sizeof piece, ":%s=%" PRId64, field, value);
        add(piece);
    }
};

}  // namespace

extern "C" int32_t nibwell_encoder_format(const nibwell_encoder *encoder, char *text, size_t size) {
    using namespace nibwell_toolkit;
    if (encoder == nullptr || check_encoder(*encoder, nullptr) != NIBWELL_OK)
        return NIBWELL_ERR_ARG;
    const nibwell_encoder &e = *encoder;
    text_buffer t{};
    t.add(kind_by_number(e.kind)->name);
    t.add("K", e.survivors);
    t.add("chunk", e.chunk);
    if (e.unchecked) t.add(":unchecked");
    if (e.policy) {
        t.add(":");
        t.add(e.policy);
    }
    for (const mid::Field &f : mid::kFields) t.add(f.name, e.mid.*(f.member));
    // A valid encoder's text takes at most about half of the buffer.
    if (t.length >= sizeof t.data) return NIBWELL_ERR_ARG;
    if (text == nullptr || t.length >= size) return NIBWELL_ERR_SPACE;
    memcpy(text, t.data, t.length + 1);
    return (int32_t)t.length;
}
