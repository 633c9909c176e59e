// The bundled selector against a plain stable sort of (cost, index).
#include "selector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Plain reference: all indices sorted by cost (NaN last, -0 equal to +0),
// equal costs in index order; the first K.
std::vector<int64_t> plain_cheapest(const std::vector<double> &c, int k) {
    std::vector<int64_t> idx(c.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int64_t a, int64_t b) {
        if (std::isnan(c[b])) return !std::isnan(c[a]);
        if (std::isnan(c[a])) return false;
        return c[a] < c[b];
    });
    idx.resize(static_cast<size_t>(k));
    return idx;
}

// Cost lists of the kinds a search offers: spread values, heavy ties, a few
// special values.
std::vector<double> costs(std::mt19937 &rng, int n) {
    std::vector<double> c(static_cast<size_t>(n));
    const int kind = static_cast<int>(rng() % 4);
    for (double &v : c) {
        switch (kind) {
            case 0:
                v = std::ldexp(static_cast<double>(rng()), static_cast<int>(rng() % 40));
                break;
            case 1:
                v = static_cast<double>(rng() % 5);
                break;  // many equal costs
            case 2:
                v = 1e9 + static_cast<double>(rng() % 3) * 1e-6;
                break;
            default: {
                const double special[] = {0.0,
                                          -0.0,
                                          1.0,
                                          -1.0,
                                          std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<double>::quiet_NaN(),
                                          2.5};
                v = special[rng() % 7];
            }
        }
    }
    return c;
}

TEST(CheapestSelectorMatchesStableSort, GeneratedCostLists) {
    std::mt19937 rng(20261220);
    for (int round = 0; round < 3000; ++round) {
        const int k = 1 + static_cast<int>(rng() % 64);
        const int n = k + 1 + static_cast<int>(rng() % (1024 - k));
        const std::vector<double> c = costs(rng, n);
        std::vector<int64_t> sel(static_cast<size_t>(k) + 1, -99);
        nw_cheapest_bind(c.data(), sel.data(), k);
        ASSERT_EQ(nw_cheapest_select(n), 1);
        EXPECT_EQ(sel.back(), -99) << "wrote past K entries";
        sel.pop_back();
        ASSERT_EQ(sel, plain_cheapest(c, k)) << "round " << round << " n " << n << " k " << k;
    }
}

// The cheapest costs sit exactly where a sample is taken, so that a pivot
// from the sample leaves fewer than K costs at or below it.
TEST(CheapestSelectorMatchesStableSort, SampleThatMisleads) {
    for (int n : {200, 1024}) {
        for (int k : {40, 64}) {
            std::vector<double> c(static_cast<size_t>(n), 1e9);
            for (int i = 0; i < 32; ++i) c[static_cast<size_t>(i * n / 32)] = i;
            std::vector<int64_t> sel(static_cast<size_t>(k));
            nw_cheapest_bind(c.data(), sel.data(), k);
            ASSERT_EQ(nw_cheapest_select(n), 1);
            EXPECT_EQ(sel, plain_cheapest(c, k)) << "n " << n << " k " << k;
        }
    }
}

// The bucket pass and its fallback: evenly spread costs fill the buckets
// thinly; one outlier stretches the range so that every other cost crowds
// into the first bucket, where the quickselect takes over.
TEST(CheapestSelectorMatchesStableSort, ThinAndCrowdedBuckets) {
    struct shape {
        int n, k;
        double outlier;  // 0: none
    };
    const shape shapes[] = {{1000, 64, 0.0}, {1000, 16, 0.0}, {100, 64, 1e300}, {120, 8, 1e300}};
    std::mt19937 rng(7);
    for (const shape &sh : shapes) {
        std::vector<double> c(static_cast<size_t>(sh.n));
        for (double &v : c) v = 1.0 + static_cast<double>(rng() % 100000) * 1e-9;
        if (sh.outlier != 0.0) c[static_cast<size_t>(sh.n / 2)] = sh.outlier;
        std::vector<int64_t> sel(static_cast<size_t>(sh.k));
        nw_cheapest_bind(c.data(), sel.data(), sh.k);
        ASSERT_EQ(nw_cheapest_select(sh.n), 1);
        EXPECT_EQ(sel, plain_cheapest(c, sh.k)) << "n " << sh.n << " k " << sh.k;
    }
}

TEST(CheapestSelectorRefuses, CountsOutsideItsRange) {
    std::vector<double> c(2000, 1.0);
    std::vector<int64_t> sel(64);
    for (int64_t n : {int64_t{4}, int64_t{3}, int64_t{0}, int64_t{1025}}) {
        nw_cheapest_bind(c.data(), sel.data(), 4);
        EXPECT_EQ(nw_cheapest_select(n), 0) << n;
    }
}

}  // namespace
