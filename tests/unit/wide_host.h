// Test hosts for ima_wide: arrays, answer policies and a runner that routes
// the callback (which sees only n) to the host of the innermost running call.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

#include "nibwell.h"
#include "reference.h"

namespace nwtest {

// Writes K answers for the n costs shown; returns the callback's result.
using answer_fn = std::function<int32_t(int64_t n, const double *costs, int k, int64_t *sel)>;

struct wide_host {
    int k = 1;
    answer_fn answer;
    std::vector<double> costs;                // 16 * K, plus guards
    std::vector<int64_t> selection;           // K
    std::vector<std::vector<double>> offers;  // every cost list shown
    std::vector<std::vector<int64_t>> answers;
    bool record = false;
};

inline thread_local wide_host *active_host = nullptr;

inline int32_t host_callback(int64_t n) {
    wide_host &h = *active_host;
    const double *c = h.costs.data();
    if (h.record) h.offers.emplace_back(c, c + n);
    const int32_t r = h.answer(n, c, h.k, h.selection.data());
    if (h.record) h.answers.emplace_back(h.selection.begin(), h.selection.begin() + h.k);
    return r;
}

constexpr double kGuard = -12345.25;

struct wide_result {
    int32_t rc;
    std::vector<uint8_t> codes;
    int32_t state[2];
    ima_wide_stats stats;
    bool guards_intact;
};

// One ima_wide call with `h` answering; codes and state start as 0xAA / -7
// with one guard element after each host array.
inline wide_result run_wide(wide_host &h, const std::vector<int32_t> &x,
                            const std::vector<double> &w, int32_t p0, int32_t s0, int32_t prune,
                            bool with_stats = true, ima_select_fn cb = host_callback) {
    h.costs.assign(16 * static_cast<size_t>(h.k) + 1, kGuard);
    h.selection.assign(static_cast<size_t>(h.k), -99);
    wide_result out;
    out.codes.assign(x.size() + 1, 0xAA);
    int32_t st[3] = {-7, -7, -7};
    out.stats = ima_wide_stats{0, 0, 0, 0};
    wide_host *outer = active_host;
    active_host = &h;
    out.rc = ima_wide(x.data(), w.data(), static_cast<int64_t>(x.size()), p0, s0, h.k, prune,
                      h.costs.data(), h.selection.data(), cb, out.codes.data(), st,
                      with_stats ? &out.stats : nullptr);
    active_host = outer;
    out.guards_intact = out.codes.back() == 0xAA && st[2] == -7 && h.costs.back() == kGuard;
    out.codes.pop_back();
    out.state[0] = st[0];
    out.state[1] = st[1];
    return out;
}

// Indices of the K cheapest costs; equal costs are taken lowest index first
// (or highest first), and the answer is written in the given order.
enum class answer_order { by_index, by_cost, reversed };

inline std::vector<int64_t> cheapest(int64_t n, const double *costs, int k, bool low_index_first) {
    // The K-th lowest value, then everything below it and as many equal to it
    // as fit, scanning from the preferred end; NaN-free lists only.
    std::vector<double> v(costs, costs + n);
    std::nth_element(v.begin(), v.begin() + (k - 1), v.end());
    const double kth = v[static_cast<size_t>(k - 1)];
    std::vector<int64_t> idx;
    for (int64_t i = 0; i < n; ++i)
        if (costs[i] < kth) idx.push_back(i);
    for (int64_t q = 0; q < n && static_cast<int>(idx.size()) < k; ++q) {
        const int64_t i = low_index_first ? q : n - 1 - q;
        if (costs[i] == kth) idx.push_back(i);
    }
    std::sort(idx.begin(), idx.end(), [&](int64_t a, int64_t b) {
        if (costs[a] != costs[b]) return costs[a] < costs[b];
        return low_index_first ? a < b : a > b;
    });
    return idx;
}

inline answer_fn cheapest_host(bool low_index_first = true,
                               answer_order order = answer_order::by_cost) {
    return [=](int64_t n, const double *costs, int k, int64_t *sel) {
        std::vector<int64_t> idx = cheapest(n, costs, k, low_index_first);
        if (order == answer_order::by_index) std::sort(idx.begin(), idx.end());
        if (order == answer_order::reversed) std::reverse(idx.begin(), idx.end());
        std::copy(idx.begin(), idx.end(), sel);
        return int32_t{1};
    };
}

// Cost of a code path from a start state, accumulated as the encoder does.
inline double path_cost(const std::vector<uint8_t> &codes, const std::vector<int32_t> &x,
                        const std::vector<double> &w, int32_t p0, int32_t s0) {
    const decoded d = table_decode(codes.data(), static_cast<int64_t>(codes.size()), p0, s0);
    double c = 0.0;
    for (size_t t = 0; t < x.size(); ++t) {
        const double e = static_cast<double>(int64_t{d.samples[t]} - x[t]);
        c = c + e * e * w[t];
    }
    return c;
}

}  // namespace nwtest
