// The search mirror's expansion, merge, commit and traceback.
#include "search/mirror.h"

#include <stdlib.h>
#include <string.h>

namespace nibwell_toolkit {

namespace {

constexpr int32_t kArrivalBits = 10;  // arrival numbers are below 1024
constexpr uint32_t kArrivalMask = (1u << kArrivalBits) - 1;
constexpr int32_t kStepShift = kArrivalBits + 7;  // step indices take 7 bits
constexpr uint32_t kStepMask = 127;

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
    const code_tables &tab = *tables_;
    // Where each next step index's arrivals start: a survivor's sixteen
    // codes reach five step indices known from its own (codes 0-3 and 8-11
    // one below, then 4 and 12, 5 and 13, 6 and 14, 7 and 15), so arrivals
    // are laid out in step order without a pass.
    uint16_t start[kTopIndex + 1];
    memset(start, 0, sizeof start);
    for (int32_t i = 0; i < survivors_; ++i) {
        const uint8_t *next = tab.next[s_index_[i]];
        start[next[0]] = uint16_t(start[next[0]] + 8);
        for (int32_t c = 4; c < 8; ++c) start[next[c]] = uint16_t(start[next[c]] + 2);
    }
    for (int32_t i = 0, sum = 0; i <= kTopIndex; ++i) {
        const int32_t c = start[i];
        start[i] = uint16_t(sum);
        sum += c;
    }
    int32_t r_low = INT32_MAX, r_high = INT32_MIN;
    int32_t *r_of = a_predictor_;
    for (int32_t i = 0, m = 0; i < survivors_; ++i, m += kCodes) {
        const int32_t p = s_predictor_[i];
        const int32_t *delta = tab.delta[s_index_[i]];
        const double parent = s_cost_[i];
        for (int32_t c = 0; c < kCodes; ++c) {
            const int32_t r = clamp_sample(int64_t{p} + delta[c]);
            a_cost_[m + c] = path_cost(parent, r, x, w);
            r_of[m + c] = r;
            r_low = r < r_low ? r : r_low;
            r_high = r > r_high ? r : r_high;
        }
    }
    // Entries (r - low) << 17 | step << 10 | arrival: in state-key order
    // once sorted by r - low, since they start in step order and each pass
    // is stable. Where groups of one survivor share a step (the top clamp)
    // its codes there leave code order, but two of them reach one state
    // only when both clamp to one limit, so both lie in 0-7 or in 8-15, and
    // those keep code order.
    const int32_t m = survivors_ * kCodes;
    uint64_t *entry = key_;
    for (int32_t i = 0, a = 0; i < survivors_; ++i, a += kCodes) {
        const uint8_t *next = tab.next[s_index_[i]];
        uint64_t e[kCodes];
        for (int32_t c = 0; c < kCodes; ++c) {
            e[c] = uint64_t(uint32_t(r_of[a + c] - r_low)) << kStepShift |
                   uint32_t(next[c]) << kArrivalBits | uint32_t(a + c);
        }
        uint64_t *at = entry + start[next[0]];
        for (int32_t c = 0; c < 4; ++c) {
            at[c] = e[c];
            at[4 + c] = e[8 + c];
        }
        start[next[0]] = uint16_t(start[next[0]] + 8);
        for (int32_t c = 4; c < 8; ++c) {
            at = entry + start[next[c]];
            at[0] = e[c];
            at[1] = e[c + 8];
            start[next[c]] = uint16_t(start[next[c]] + 2);
        }
    }
    // Least significant digit first over r - low, with as few passes of at
    // most 8 bits as the span needs (one or two: the span fits 16 bits).
    // Each pass moves the two halves of the entries with offsets of their
    // own, so that a run into one bucket is two chains, not one.
    const uint32_t span = uint32_t(r_high - r_low);
    int32_t bits = 1;
    while (bits < 17 && (span >> bits) != 0) ++bits;
    const int32_t passes = (bits + 7) / 8;
    const int32_t digit = (bits + passes - 1) / passes;
    const uint64_t mask = (uint64_t{1} << digit) - 1;
    const int32_t buckets = 1 << digit;
    const int32_t half = m / 2;
    uint64_t *other = sort_;
    for (int32_t pass = 0; pass < passes; ++pass) {
        const int32_t shift = kStepShift + digit * pass;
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
        int32_t best = int32_t(e & kArrivalMask);
        while (++j < m && (entry[j] >> kArrivalBits) == state) {
            const int32_t a = int32_t(entry[j] & kArrivalMask);
            if (a_cost_[best] > a_cost_[a]) best = a;
        }
        c_predictor_[n] = r_low + int32_t(state >> (kStepShift - kArrivalBits));
        c_index_[n] = int32_t(state & kStepMask);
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

}  // namespace nibwell_toolkit
