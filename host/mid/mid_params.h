// Settings of the middle search and the parser of their one-string form.
#pragma once

#include <cstdint>

namespace nibwell_toolkit::mid {

constexpr int32_t kMaxWidth = 64;
constexpr int32_t kMaxLook = 8;

struct Params {
    int32_t width = 4;  // survivors kept per sample, 1 .. 64
    int32_t look = 3;   // samples of greedy continuation in the rank, 0 .. 8
    int32_t cap = 1;    // survivors per band before filling by rank; 0: no cap
    int32_t band = 1;   // adjacent step indices sharing one cap, 1 .. 89
    int32_t near = 3;   // codes tried around the nearest one, 1 .. 16
    int32_t fork = 2;   // continuation steps that also try the largest step, 0 .. 3
    int32_t ends = 2;   // also try the largest step: 1 toward the sample, 2 both ways
    int32_t cheap = 0;  // of the survivors, those taken by cost alone, 0 .. width - 1
};

// Reads "look=3:fork=2:cap=1:band=1:near=3:ends=2:cheap=0" (any subset, any order; NULL or
// "" keeps the defaults) with survivors as the width (0 keeps the default).
// Returns IMA_OK with *out filled, or IMA_ERR_ARG leaving it untouched.
int32_t parse(const char *text, int32_t survivors, Params *out);

}  // namespace nibwell_toolkit::mid
