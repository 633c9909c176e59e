// Fuzz target for the loop chunks: arbitrary bodies read, and written bounds read back.
// Input: a kind byte (smpl, INST with MARK, CAF mark), the MARK's share of the
// rest for INST, then the bodies. Oracle: a loop read lies inside its
// bounds' rules (start >= 0, end past it), nothing is read outside the
// bodies (the sanitizer sees exact-size copies), and any bounds the first
// 16 bytes make are written by every writer and read back equal.
#include <cstdint>
#include <cstring>
#include <vector>

#include "nibwell_host.h"

namespace {

#define CHECK(x)                    \
    do {                            \
        if (!(x)) __builtin_trap(); \
    } while (0)

const int32_t kReadKinds[] = {NIBWELL_LOOP_WAV_SMPL, NIBWELL_LOOP_AIFF_INST, NIBWELL_LOOP_CAF_MARK};

void check_written(const uint8_t *data, size_t size) {
    if (size < 16) return;
    uint64_t a, b;
    std::memcpy(&a, data, 8);
    std::memcpy(&b, data + 8, 8);
    const int64_t start = int64_t(a % 0xFFFFFFFFull), end = start + 1 + int64_t(b % 0xFFFFFFFFull);
    const bool narrow = end <= 0xFFFFFFFFll;
    for (int32_t kind = NIBWELL_LOOP_WAV_CUE; kind <= NIBWELL_LOOP_CAF_MARK; ++kind) {
        uint8_t body[64];
        const int64_t n = nibwell_loop_chunk(kind, 44100, start, end, body, sizeof body);
        CHECK(kind == NIBWELL_LOOP_CAF_MARK || narrow ? n > 0 && n <= 64 : n == NIBWELL_ERR_ARG);
    }
    if (!narrow) return;
    uint8_t smpl[64], mark[64], inst[64], caf[64];
    const int64_t ns = nibwell_loop_chunk(NIBWELL_LOOP_WAV_SMPL, 44100, start, end, smpl, 64);
    const int64_t nm = nibwell_loop_chunk(NIBWELL_LOOP_AIFF_MARK, 44100, start, end, mark, 64);
    const int64_t ni = nibwell_loop_chunk(NIBWELL_LOOP_AIFF_INST, 44100, start, end, inst, 64);
    const int64_t nc = nibwell_loop_chunk(NIBWELL_LOOP_CAF_MARK, 44100, start, end, caf, 64);
    int64_t s = -1, e = -1;
    CHECK(nibwell_loop_read(NIBWELL_LOOP_WAV_SMPL, smpl, ns, nullptr, 0, &s, &e) == 1);
    CHECK(s == start && e == end);
    CHECK(nibwell_loop_read(NIBWELL_LOOP_AIFF_INST, inst, ni, mark, nm, &s, &e) == 1);
    CHECK(s == start && e == end);
    CHECK(nibwell_loop_read(NIBWELL_LOOP_CAF_MARK, caf, nc, nullptr, 0, &s, &e) == 1);
    CHECK(s == start && e == end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check_written(data, size);
    if (size < 2) return 0;
    const int32_t kind = kReadKinds[data[0] % 3];
    const size_t rest = size - 2;
    const size_t other = kind == NIBWELL_LOOP_AIFF_INST ? rest * data[1] / 255 : 0;
    std::vector<uint8_t> mark(data + 2, data + 2 + other), body(data + 2 + other, data + size);
    int64_t s = -7, e = -7;
    const int32_t r =
        nibwell_loop_read(kind, body.empty() ? nullptr : body.data(), int64_t(body.size()),
                          mark.empty() ? nullptr : mark.data(), int64_t(mark.size()), &s, &e);
    CHECK(r == 0 || r == 1);
    if (r == 1)
        CHECK(s >= 0 && e > s);
    else
        CHECK(s == -7 && e == -7);
    return 0;
}
