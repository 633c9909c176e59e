// The search mirror's expansion, merge, commit and traceback.
#include "search/mirror.h"

#include <stdlib.h>
#include <string.h>

namespace nibwell {

namespace {

constexpr int32_t kKeyOffset = 32768 * 89;
constexpr int32_t kArrivalBits = 10;  // arrival numbers are below 1024

inline uint32_t state_key(int32_t predictor, int32_t index) {
    return uint32_t(predictor * 89 + index + kKeyOffset);
}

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
    uint64_t *entry = sort_[0];
    uint32_t low = UINT32_MAX, high = 0;
    int32_t m = 0;
    for (int32_t i = 0; i < survivors_; ++i) {
        const int32_t p = s_predictor_[i];
        const int32_t *delta = tables_->delta[s_index_[i]];
        const uint8_t *next = tables_->next[s_index_[i]];
        const double parent = s_cost_[i];
        for (int32_t c = 0; c < kCodes; ++c, ++m) {
            const int32_t r = clamp_sample(int64_t{p} + delta[c]);
            a_predictor_[m] = r;
            a_index_[m] = next[c];
            a_cost_[m] = path_cost(parent, r, x, w);
            const uint32_t key = state_key(r, next[c]);
            low = key < low ? key : low;
            high = key > high ? key : high;
            entry[m] = uint64_t(key) << kArrivalBits | uint32_t(m);
        }
    }
    // Stable radix passes over the key's bytes above the lowest key; arrivals
    // at one state stay in arrival order, the order the module merges them in.
    uint64_t *other = sort_[1];
    const uint32_t span = high - low;
    for (int32_t shift = 0; shift < 24 && (shift == 0 || (span >> shift) != 0); shift += 8) {
        int32_t bucket[257] = {0};
        for (int32_t j = 0; j < m; ++j) {
            ++bucket[1 + (((entry[j] >> kArrivalBits) - low) >> shift & 255)];
        }
        if (bucket[1 + (((entry[0] >> kArrivalBits) - low) >> shift & 255)] == m) continue;
        for (int32_t b = 1; b < 257; ++b) bucket[b] += bucket[b - 1];
        for (int32_t j = 0; j < m; ++j) {
            other[bucket[(((entry[j] >> kArrivalBits) - low) >> shift & 255)]++] = entry[j];
        }
        uint64_t *swap = entry;
        entry = other;
        other = swap;
    }
    // One candidate per run of equal keys: the first arrival, replaced only
    // by a strictly cheaper one (a NaN never replaces and is never replaced).
    int32_t n = 0;
    for (int32_t j = 0; j < m;) {
        const uint64_t key = entry[j] >> kArrivalBits;
        int32_t best = int32_t(entry[j] & 1023);
        for (++j; j < m && (entry[j] >> kArrivalBits) == key; ++j) {
            const int32_t a = int32_t(entry[j] & 1023);
            if (a_cost_[best] > a_cost_[a]) best = a;
        }
        c_predictor_[n] = a_predictor_[best];
        c_index_[n] = a_index_[best];
        c_cost_[n] = a_cost_[best];
        c_tag_[n] = uint16_t(best);
        ++n;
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
