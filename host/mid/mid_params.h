// Settings of the middle search: the fields of its text and the values the search reads.
#pragma once

#include <cstdint>

#include "nibwell_host.h"

namespace nibwell_toolkit::mid {

constexpr int32_t kMaxWidth = 64;
constexpr int32_t kMaxLook = 8;

// What the search reads. Every value here is the plain one that a field
// left out of the text (or 0 in nibwell_mid_settings) stands for.
struct Params {
    int32_t width = 1;  // survivors kept per sample, 1 .. 64
    int32_t look = 0;   // samples of greedy continuation in the rank, 0 .. 8
    int32_t cap = 0;    // survivors per band before filling by rank; 0: no cap
    int32_t band = 1;   // adjacent step indices sharing one cap, 1 .. 89
    int32_t near = 1;   // codes tried around the nearest one, 1 .. 16
    int32_t fork = 0;   // continuation steps that also try the largest step, 0 .. 3
    int32_t ends = 0;   // also try the largest step: 1 toward the sample, 2 both ways
    int32_t cheap = 0;  // of the survivors, those taken by cost alone, 0 .. width - 1
};

// One field of the text, in the order the text writes them, and where it
// lives in nibwell_mid_settings. Every value 0 .. highest is accepted; 0
// stands for the plain value.
struct Field {
    const char *name;
    int32_t nibwell_mid_settings::*member;
    int32_t highest;
    const char *range;  // the one-line reason given for a value above highest
};
constexpr int32_t kFieldCount = 7;
extern const Field kFields[kFieldCount];

// What the fields' ranges alone do not check: NULL, or a one-line reason
// (survivors taken by cost alone must leave one taken by rank).
const char *check(int32_t survivors, const nibwell_mid_settings &settings);

// The search's values for survivors and settings that nibwell_encoder_check
// accepted (survivors 0 reads as 1, band and near 0 as 1).
Params params_of(int32_t survivors, const nibwell_mid_settings &settings);

}  // namespace nibwell_toolkit::mid
