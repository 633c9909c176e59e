// Fuzz target for ima_greedy: arbitrary samples (in and beyond 16 bits),
// predictors and step indices. Oracle: codes 0..15 that decode by table to
// the returned state, each reconstruction as near as any code allows, and a
// stream split in two calls equal to one call.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "nibwell.h"
#include "reference.h"

namespace {

constexpr uint8_t kGuard = 0xAA;
constexpr int32_t kStateGuard = -7;

int64_t distance(int64_t a, int64_t b) {
    return a > b ? a - b : b - a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    nwfuzz::reader in(data, size);
    const int32_t predictor = in.byte() & 1 ? in.sample() : in.take<int16_t>();
    const int32_t step = in.step_index();
    const uint16_t split_sel = in.take<uint16_t>();
    std::vector<int32_t> x;
    while (in.left() > 0 && x.size() < 4096) x.push_back(in.sample());
    const int64_t count = static_cast<int64_t>(x.size());

    std::vector<uint8_t> codes(x.size() + 1, kGuard);
    int32_t state[3] = {kStateGuard, kStateGuard, kStateGuard};
    const int32_t rc = ima_greedy(x.data(), count, predictor, step, codes.data(), state);
    if (static_cast<uint32_t>(step) > 88) {
        FUZZ_CHECK(rc == IMA_ERR_ARG);
        for (uint8_t c : codes) FUZZ_CHECK(c == kGuard);
        FUZZ_CHECK(state[0] == kStateGuard && state[1] == kStateGuard);
        return 0;
    }
    FUZZ_CHECK(rc == IMA_OK);
    FUZZ_CHECK(codes[x.size()] == kGuard);
    FUZZ_CHECK(state[2] == kStateGuard);
    for (size_t t = 0; t < x.size(); ++t) FUZZ_CHECK(codes[t] <= 15);

    const nwtest::decoded d = nwtest::table_decode(codes.data(), count, predictor, step);
    FUZZ_CHECK(d.predictor == state[0] && d.step_index == state[1]);

    // Nearest: no code reaches closer, and of two equally near the lower wins.
    int64_t p = predictor;
    int32_t s = step;
    for (size_t t = 0; t < x.size(); ++t) {
        int64_t best = INT64_MAX, best_r = 0;
        for (int c = 0; c < 16; ++c) {
            const int64_t r = nwtest::ref_clamp16(p + nwtest::ref_delta(s, c));
            const int64_t e = distance(x[t], r);
            if (e < best || (e == best && r < best_r)) {
                best = e;
                best_r = r;
            }
        }
        FUZZ_CHECK(d.samples[t] == best_r);
        p = d.samples[t];
        s = nwtest::ref_next_index(s, codes[t]);
    }

    // Continuation: the same stream in two calls.
    if (count > 0) {
        const int64_t cut = split_sel % (count + 1);
        std::vector<uint8_t> again(x.size(), kGuard);
        int32_t mid[2], end[2];
        FUZZ_CHECK(ima_greedy(x.data(), cut, predictor, step, again.data(), mid) == IMA_OK);
        FUZZ_CHECK(ima_greedy(x.data() + cut, count - cut, mid[0], mid[1], again.data() + cut,
                              end) == IMA_OK);
        for (size_t t = 0; t < x.size(); ++t) FUZZ_CHECK(again[t] == codes[t]);
        FUZZ_CHECK(end[0] == state[0] && end[1] == state[1]);
    }
    return 0;
}
