// Parser of the middle search's settings string.
#include "mid/mid_params.h"

#include <cstring>

#include "nibwell.h"

namespace nibwell_toolkit::mid {
namespace {

struct Field {
    const char *name;
    int32_t Params::*member;
    int32_t lo, hi;
};

constexpr Field kFields[] = {
    {"look", &Params::look, 0, kMaxLook},
    {"cap", &Params::cap, 0, kMaxWidth},
    {"band", &Params::band, 1, 89},
    {"near", &Params::near, 1, 16},
    {"ends", &Params::ends, 0, 2},
    {"fork", &Params::fork, 0, 3},
    {"cheap", &Params::cheap, 0, kMaxWidth - 1},
};

// A decimal of at most four digits, so that no overflow is possible.
bool read_number(const char *&s, int32_t *value) {
    int32_t v = 0, digits = 0;
    while (*s >= '0' && *s <= '9') {
        if (++digits > 4) return false;
        v = v * 10 + (*s++ - '0');
    }
    *value = v;
    return digits > 0;
}

}  // namespace

int32_t parse(const char *text, int32_t survivors, Params *out) {
    Params p;
    if (survivors < 0 || survivors > kMaxWidth) return IMA_ERR_ARG;
    if (survivors > 0) p.width = survivors;
    const char *s = text ? text : "";
    unsigned seen = 0;
    while (*s) {
        const char *eq = std::strchr(s, '=');
        if (!eq) return IMA_ERR_ARG;
        const size_t len = static_cast<size_t>(eq - s);
        int f = 0;
        const int count = static_cast<int>(sizeof kFields / sizeof kFields[0]);
        while (f < count &&
               !(std::strlen(kFields[f].name) == len && std::strncmp(kFields[f].name, s, len) == 0))
            ++f;
        if (f == count || (seen & (1u << f))) return IMA_ERR_ARG;
        seen |= 1u << f;
        s = eq + 1;
        int32_t v;
        if (!read_number(s, &v) || v < kFields[f].lo || v > kFields[f].hi) return IMA_ERR_ARG;
        p.*(kFields[f].member) = v;
        if (*s == ':' && s[1] != '\0')
            ++s;
        else if (*s != '\0')
            return IMA_ERR_ARG;
    }
    if (p.cheap >= p.width) return IMA_ERR_ARG;
    *out = p;
    return IMA_OK;
}

}  // namespace nibwell_toolkit::mid
