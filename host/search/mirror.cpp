// The search mirror's expansion, merge, commit and traceback.
#include "search/mirror.h"

#include <stdlib.h>
#include <string.h>

namespace nibwell {

namespace {

constexpr int32_t kArrivalBits = 10;  // arrival numbers are below 1024

}  // namespace

bool search_mirror::start(const int32_t *samples, const double *weights, int64_t count,
                          int32_t predictor, int32_t step_index, int32_t k, bool traceback) {
    tables_ = &tables();
    samples_ = samples;
    weights_ = weights;
    count_ = count < 0 ? 0 : count;
    t_ = 0;
    k_ = k;
    parent_ = code_ = nullptr;
    if (traceback && count_ > 0) {
        if (uint64_t(count_) > SIZE_MAX / 2 / uint64_t(k)) return false;
        size_t bytes = size_t(count_) * size_t(k);
        parent_ = static_cast<uint8_t *>(malloc(2 * bytes));
        if (parent_ == nullptr) return false;
        code_ = parent_ + bytes;
    }
    survivors_ = 1;
    s_predictor_[0] = predictor;
    s_index_[0] = step_index;
    s_cost_[0] = 0.0;
    n_ = 0;
    return true;
}

void search_mirror::release() {
    free(parent_);
    parent_ = code_ = nullptr;
}

void search_mirror::expand() {
    const int32_t x = samples_[t_];
    const double w = weights_[t_];
    // Arrivals in the module's order, survivor-major and code-minor, so that
    // a stable sort by key leaves each state's arrivals in merge order.
    int32_t r_low = INT32_MAX, r_high = INT32_MIN, i_low = 88, i_high = 0;
    int32_t m = 0;
    for (int32_t i = 0; i < survivors_; ++i, m += kCodes) {
        const int32_t p = s_predictor_[i];
        const int32_t *delta = tables_->delta[s_index_[i]];
        const uint8_t *next = tables_->next[s_index_[i]];
        const double parent = s_cost_[i];
        for (int32_t c = 0; c < kCodes; ++c) {
            const int32_t r = clamp_sample(int64_t{p} + delta[c]);
            a_cost_[m + c] = path_cost(parent, r, x, w);
            a_predictor_[m + c] = r;
            a_index_[m + c] = next[c];
            r_low = r < r_low ? r : r_low;
            r_high = r > r_high ? r : r_high;
        }
        // Codes reach the step indices from one below to eight above.
        const int32_t below = s_index_[i] > 0 ? s_index_[i] - 1 : 0;
        const int32_t above = s_index_[i] < 80 ? s_index_[i] + 8 : 88;
        i_low = below < i_low ? below : i_low;
        i_high = above > i_high ? above : i_high;
    }
    // Keys over this sample's ranges only: predictor, then step index, as
    // the module orders states, in fewer bits than the full state key.
    uint32_t *key = key_;
    const uint32_t indices = uint32_t(i_high - i_low + 1);
    for (int32_t j = 0; j < m; ++j) {
        key[j] = uint32_t(a_predictor_[j] - r_low) * indices + uint32_t(a_index_[j] - i_low);
    }
    const uint32_t low = 0, high = uint32_t(r_high - r_low) * indices + indices - 1;
    // Least significant digit first over key - low, each pass stable, with
    // as few passes of at most 8 bits as the span needs and digits no wider
    // than that (with a few hundred entries, the buckets cost as much as the
    // entries). Each pass moves the two halves of the entries with offsets
    // of their own, so that a run into one bucket is two chains, not one.
    const uint32_t span = high - low;
    int32_t bits = 1;
    while (bits < 32 && (span >> bits) != 0) ++bits;
    const int32_t passes = (bits + 7) / 8;
    const int32_t digit = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t{1} << digit) - 1;
    const int32_t buckets = 1 << digit;
    const int32_t half = m / 2;
    uint64_t *entry = sort_[0];
    for (int32_t j = 0; j < m; ++j) entry[j] = uint64_t(key[j] - low) << kArrivalBits | uint32_t(j);
    uint64_t *other = sort_[1];
    for (int32_t pass = 0; pass < passes; ++pass) {
        const int32_t shift = kArrivalBits + digit * pass;
        int32_t first[256], second[256];
        for (int32_t b = 0; b < buckets; ++b) first[b] = second[b] = 0;
        for (int32_t j = 0; j < half; ++j) {
            ++first[(entry[j] >> shift) & mask];
            ++second[(entry[half + j] >> shift) & mask];
        }
        if (m & 1) ++second[(entry[m - 1] >> shift) & mask];
        // Per bucket the first half's entries, then the second's.
        for (int32_t b = 0, sum = 0; b < buckets; ++b) {
            const int32_t a = first[b], c = second[b];
            first[b] = sum;
            second[b] = sum + a;
            sum += a + c;
        }
        for (int32_t j = 0; j < half; ++j) {
            const uint64_t e = entry[j], f = entry[half + j];
            other[first[(e >> shift) & mask]++] = e;
            other[second[(f >> shift) & mask]++] = f;
        }
        if (m & 1) other[second[(entry[m - 1] >> shift) & mask]++] = entry[m - 1];
        uint64_t *swap = entry;
        entry = other;
        other = swap;
    }
    // One candidate per run of equal keys: the first arrival, replaced only
    // by a strictly cheaper one (a NaN never replaces and is never replaced).
    // Runs longer than one are rare, so the common path is one comparison.
    int32_t n = 0;
    for (int32_t j = 0; j < m; ++n) {
        const uint64_t e = entry[j];
        const uint64_t state = e >> kArrivalBits;
        int32_t best = int32_t(e & 1023);
        while (++j < m && (entry[j] >> kArrivalBits) == state) {
            const int32_t a = int32_t(entry[j] & 1023);
            if (a_cost_[best] > a_cost_[a]) best = a;
        }
        c_predictor_[n] = a_predictor_[best];
        c_index_[n] = a_index_[best];
        c_cost_[n] = a_cost_[best];
        c_tag_[n] = uint16_t(best);
    }
    n_ = n;
}

void search_mirror::record(int32_t j, uint16_t tag) {
    if (parent_ == nullptr) return;
    parent_[t_ * k_ + j] = uint8_t(tag >> 4);
    code_[t_ * k_ + j] = uint8_t(tag & 15);
}

void search_mirror::take_all() {
    for (int32_t j = 0; j < n_; ++j) {
        s_predictor_[j] = c_predictor_[j];
        s_index_[j] = c_index_[j];
        s_cost_[j] = c_cost_[j];
        record(j, c_tag_[j]);
    }
    survivors_ = n_;
    ++t_;
}

bool search_mirror::next_choice() {
    while (t_ < count_) {
        expand();
        if (n_ > k_) return true;
        take_all();
    }
    return false;
}

offer search_mirror::offered() const {
    return offer{n_, k_, c_predictor_, c_index_, c_cost_, t_, samples_, weights_, count_};
}

void search_mirror::commit(const int64_t *selection) {
    for (int32_t j = 0; j < k_; ++j) {
        const int64_t c = selection[j];
        s_predictor_[j] = c_predictor_[c];
        s_index_[j] = c_index_[c];
        s_cost_[j] = c_cost_[c];
        record(j, c_tag_[c]);
    }
    survivors_ = k_;
    ++t_;
}

bool search_mirror::finish() {
    while (t_ < count_) {
        expand();
        if (n_ > k_) return false;
        take_all();
    }
    return true;
}

bool search_mirror::result_matches(const uint8_t *codes, const int32_t *state) const {
    int32_t best = 0;
    for (int32_t i = 1; i < survivors_; ++i) {
        if (s_cost_[best] > s_cost_[i]) best = i;
    }
    if (state[0] != s_predictor_[best] || state[1] != s_index_[best]) return false;
    if (count_ > 0 && parent_ == nullptr) return false;
    for (int64_t t = count_ - 1; t >= 0; --t) {
        if (codes[t] != code_[t * k_ + best]) return false;
        best = parent_[t * k_ + best];
    }
    return true;
}

}  // namespace nibwell
