// The index pre-pass: the vector kernel gives the plain kernel's integers,
// both equal a successive-approximation coder written here, and the
// ranking built on them is the plain search over that coder.
#include <gtest/gtest.h>

#include <vector>

#include "blocks/index_search.h"
#include "reference.h"
#include "search_signals.h"

namespace {

using namespace nibwell_toolkit;

// The classic coder: each magnitude bit set where what is left reaches the
// step, its half, its quarter; the reconstruction is the code decoded.
int64_t classic_error(const int32_t *x, int64_t end, int32_t index) {
    int32_t p = x[0], i = index;
    int64_t e = 0;
    for (int64_t t = 1; t < end; ++t) {
        const int32_t step = nwtest_ref_step[i];
        int32_t left = x[t] - p, c = 0;
        if (left < 0) c = 8, left = -left;
        if (left >= step) c |= 4, left -= step;
        if (left >= step >> 1) c |= 2, left -= step >> 1;
        if (left >= step >> 2) c |= 1;
        nwtest_ref_decode(&p, &i, c);
        e += (int64_t)(x[t] - p) * (x[t] - p);
    }
    return e;
}

// Every lane count the ranking asks for (the vector kernel pads to whole
// vectors) and past it (the plain one takes over), from starts spread over
// the indices, on signals that clamp the predictor and pin the index at 0
// and at 88; each from a few places in the signal, as the ranking runs.
TEST(IndexPrepass, VectorAndPlainKernelsEqualTheClassicCoder) {
    for (const signals::signal &s : signals::make_all(400, 11)) {
        for (const int64_t at : {0, 37, 200}) {
            for (const int64_t end : {2, 17, 33}) {
                for (int32_t lanes = 1; lanes <= 16; ++lanes) {
                    SCOPED_TRACE(s.name + " at " + std::to_string(at) + ", " + std::to_string(end) +
                                 " samples, " + std::to_string(lanes) + " lanes");
                    std::vector<int32_t> starts;
                    for (int32_t l = 0; l < lanes; ++l) starts.push_back((l * 53 + at) % 89);
                    starts.back() = 88;
                    std::vector<int64_t> vec(lanes + 1, -7), plain(lanes + 1, -7);
                    const int32_t *x = s.samples.data() + at;
                    prepass_errors(x, end, starts.data(), lanes, vec.data());
                    prepass_errors_plain(x, end, starts.data(), lanes, plain.data());
                    EXPECT_EQ(vec[lanes], -7) << "written past the lanes";
                    EXPECT_EQ(vec, plain);
                    for (int32_t l = 0; l < lanes; ++l)
                        EXPECT_EQ(plain[l], classic_error(x, end, starts[l])) << starts[l];
                }
            }
        }
    }
}

// Every 8th index, then the neighbours of the best of those (the lower on
// ties), then the three least errors among all tried, the lower index first
// on ties: by a scan over all 89 indices. Silence and the square tie often.
TEST(IndexPrepass, RankingIsThePlainSearch) {
    for (const signals::signal &s : signals::make_all(300, 5)) {
        for (const int64_t at : {0, 64, 150}) {
            for (const int64_t n : {2, 9, 65}) {
                SCOPED_TRACE(s.name + " at " + std::to_string(at) + ", n " + std::to_string(n));
                const int32_t *x = s.samples.data() + at;
                const int64_t end = n < kPrepassSamples + 1 ? n : kPrepassSamples + 1;
                std::vector<int64_t> e(89, -1);
                int32_t centre = 0;
                for (int32_t i = 0; i < 89; i += 8) {
                    e[i] = classic_error(x, end, i);
                    if (e[i] < e[centre]) centre = i;
                }
                for (int32_t i = centre - 4; i <= centre + 4; ++i)
                    if (i >= 0 && i < 89) e[i] = classic_error(x, end, i);
                int32_t want[kConfirmedIndices], got[kConfirmedIndices];
                for (int32_t &w : want) {
                    w = -1;
                    for (int32_t i = 0; i < 89; ++i)
                        if (e[i] >= 0 && (w < 0 || e[i] < e[w])) w = i;
                    e[w] = -1;
                }
                rank_start_indices(x, n, got);
                EXPECT_EQ(std::vector<int32_t>(got, got + kConfirmedIndices),
                          std::vector<int32_t>(want, want + kConfirmedIndices));
            }
        }
    }
}

}  // namespace
