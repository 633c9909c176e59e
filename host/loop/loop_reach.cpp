// Backward reachability sets over the decoder's clamped arithmetic, as trimmed bitsets.
#include "loop/loop_reach.h"

#include <stdlib.h>
#include <string.h>

#include "ima_step.h"

namespace nibwell_toolkit::loop {
namespace {

constexpr int32_t kStates = kMaxStepIndex + 1;
constexpr int32_t kWords = 65536 / 64;  // one bit per 16-bit predictor
constexpr uint64_t kOnes = ~uint64_t(0);

// kEmpty must stay 0: build gets its sets from calloc, so a set not yet filled in reads as empty.
// Only kSome sets have words in the pool.
enum : uint8_t { kEmpty, kFull, kSome };

inline int32_t bit_of(int32_t predictor) {
    return predictor + 32768;
}

inline void set_bits(uint64_t *words, int32_t first, int32_t last) {
    for (int32_t k = first; k <= last; ++k) words[k >> 6] |= uint64_t(1) << (k & 63);
}

inline bool has_bit(const uint64_t *words, int32_t k) {
    return (words[k >> 6] >> (k & 63)) & 1;
}

// A bitset of one step index in a layer, with the words outside [first,
// last] known to be zero (first > last: none set).
struct Bits {
    uint64_t *words;
    int32_t first, last;
};

inline void widen(Bits &b, int32_t first, int32_t last) {
    if (first < b.first) b.first = first;
    if (last > b.last) b.last = last;
}

// dst |= { p : clamp16(p + d) in src }. Bit k of dst takes bit k + d of src;
// predictors pushed past a rail land on it.
void or_preimage(const Bits &src, int32_t d, Bits &dst) {
    if (src.first > src.last) return;
    // Plain division would round toward zero. For d = -5 this gives q = -1 and r = 59, so r stays
    // in 0 .. 63 for negative d too.
    const int32_t q = d >= 0 ? d / 64 : -((63 - d) / 64);  // floor(d / 64)
    const int32_t r = d - 64 * q;
    // Word w reads source words w + q and, unless r is 0, w + q + 1.
    int32_t lo = src.first - (r ? 1 : 0) - q, hi = src.last - q;
    lo = lo < 0 ? 0 : lo;
    hi = hi > kWords - 1 ? kWords - 1 : hi;
    if (lo > hi) return;
    widen(dst, lo, hi);
    const uint64_t *in = src.words;
    uint64_t *out = dst.words;
    if (r == 0) {
        for (int32_t w = lo; w <= hi; ++w) out[w] |= in[w + q];
    } else {
        // The first and last words may have only one source word inside the array, so they are
        // done apart; the loop below can then read both neighbours without a bounds test. Shifting
        // by 64 - r is defined only because r is not 0 here.
        if (lo + q < 0) out[lo++] |= in[0] << (64 - r);
        if (hi >= lo && hi + q + 1 > kWords - 1) out[hi--] |= in[kWords - 1] >> r;
        for (int32_t w = lo; w <= hi; ++w) out[w] |= (in[w + q] >> r) | (in[w + q + 1] << (64 - r));
    }
    // With d = 100, each k from 65435 up is clamped to 65535, so all of them enter dst once the
    // rail itself is in src. The shift above finds only k = 65435.
    if (d > 0 && has_bit(in, 65535)) {
        set_bits(out, 65535 - d, 65535);
        widen(dst, (65535 - d) >> 6, kWords - 1);
    }
    if (d < 0 && has_bit(in, 0)) {
        set_bits(out, 0, -d);
        widen(dst, 0, (-d) >> 6);
    }
}

bool all_equal(const uint64_t *words, uint64_t v) {
    for (int32_t w = 0; w < kWords; ++w)
        if (words[w] != v) return false;
    return true;
}

}  // namespace

Reach::~Reach() {
    free(sets_);
    free(pool_);
}

// Keeps only the words between the uniform runs at both ends; below and above say whether a run is
// all zeros or all ones. At least one word is stored, even for a uniform set.
bool Reach::store(int32_t r, int32_t index, const uint64_t *words) {
    Set &s = sets_[size_t(r) * kStates + index];
    s.below = words[0] == kOnes ? kOnes : 0;
    s.above = words[kWords - 1] == kOnes ? kOnes : 0;
    s.first = 0;
    while (s.first < kWords - 1 && words[s.first] == s.below) ++s.first;
    s.last = kWords - 1;
    while (s.last > s.first && words[s.last] == s.above) --s.last;
    const size_t n = size_t(s.last - s.first + 1);
    if (pool_used_ + n > pool_size_) {
        size_t size = pool_size_ ? pool_size_ * 2 : 4 * kWords;
        while (size < pool_used_ + n) size *= 2;
        uint64_t *grown = static_cast<uint64_t *>(realloc(pool_, size * sizeof(uint64_t)));
        if (!grown) return false;
        pool_ = grown;
        pool_size_ = size;
    }
    memcpy(pool_ + pool_used_, words + s.first, n * sizeof(uint64_t));
    // An offset, not a pointer, since a later realloc may move the pool.
    s.offset = pool_used_;
    pool_used_ += n;
    return true;
}

// Works backward from the target: set r holds the states with some code leading into set r - 1.
// The arguments are not checked: predictor must fit 16 bits, step_index lie in 0 .. 88 and max_r
// be at least 0. False means memory ran out and the sets are incomplete.
bool Reach::build(int32_t predictor, int32_t step_index, int32_t max_r) {
    free(sets_);
    free(pool_);
    sets_ = nullptr;
    pool_ = nullptr;
    pool_used_ = pool_size_ = 0;
    max_r_ = max_r;
    all_from_ = -1;
    sets_ = static_cast<Set *>(calloc(size_t(max_r + 1) * kStates, sizeof(Set)));
    // Two layers of whole bitsets: the sets of r - 1 and those being made.
    uint64_t *layers = static_cast<uint64_t *>(calloc(2 * size_t(kStates) * kWords, 8));
    if (!sets_ || !layers) {
        free(layers);
        return false;
    }
    Bits prev[kStates], next[kStates];
    uint8_t prev_kind[kStates], next_kind[kStates];
    for (int32_t i = 0; i < kStates; ++i) {
        prev[i] = Bits{layers + size_t(i) * kWords, kWords, -1};
        next[i] = Bits{layers + size_t(kStates + i) * kWords, kWords, -1};
        prev_kind[i] = kEmpty;
    }
    prev_kind[step_index] = kSome;
    set_bits(prev[step_index].words, bit_of(predictor), bit_of(predictor));
    prev[step_index].first = prev[step_index].last = bit_of(predictor) >> 6;
    bool ok = true;
    for (int32_t r = 0; ok && r <= max_r && all_from_ < 0; ++r) {
        if (r > 0) {
            for (int32_t i = 0; i < kStates; ++i) {
                Bits &out = next[i];
                // Clears just the words this buffer used two rounds ago, so its range must travel
                // with it in the swap below.
                if (out.first <= out.last)
                    memset(out.words + out.first, 0, size_t(out.last - out.first + 1) * 8);
                out.first = kWords;
                out.last = -1;
                next_kind[i] = kEmpty;
                for (uint32_t c = 0; c < 16 && next_kind[i] != kFull; ++c) {
                    const int32_t j = next_step_index(i, c);
                    // One code into a full set is enough, whatever the predictor. The bits
                    // gathered so far are then left partial, which is harmless as a full set's
                    // words are not read.
                    if (prev_kind[j] == kFull) next_kind[i] = kFull;
                    if (prev_kind[j] != kSome) continue;
                    next_kind[i] = kSome;
                    or_preimage(prev[j], code_delta(i, c), out);
                }
                // Every shifted bit can fall outside the 16-bit range, leaving nothing set.
                if (next_kind[i] == kSome && out.first > out.last) next_kind[i] = kEmpty;
                if (next_kind[i] == kSome && out.first == 0 && out.last == kWords - 1 &&
                    all_equal(out.words, kOnes))
                    next_kind[i] = kFull;
            }
            for (int32_t i = 0; i < kStates; ++i) {
                const Bits t = prev[i];
                prev[i] = next[i];
                next[i] = t;
            }
            memcpy(prev_kind, next_kind, sizeof prev_kind);
        }
        int32_t full = 0;
        for (int32_t i = 0; i < kStates; ++i) {
            sets_[size_t(r) * kStates + i].kind = prev_kind[i];
            if (prev_kind[i] == kSome) ok = ok && store(r, i, prev[i].words);
            full += prev_kind[i] == kFull;
        }
        // Once every state reaches the target in r codes, it does so in r + 1 as well, as any code
        // leads to such a state. Later layers are therefore not built.
        if (full == kStates) all_from_ = r;
    }
    free(layers);
    return ok;
}

bool Reach::reachable(int32_t predictor, int32_t step_index, int32_t r) const {
    // Must come first: layers past all_from_ were left empty, and r may even exceed max_r_.
    if (all_from_ >= 0 && r >= all_from_) return true;
    if (r > max_r_) return false;
    const Set &s = sets_[size_t(r) * kStates + step_index];
    if (s.kind != kSome) return s.kind == kFull;
    const int32_t k = bit_of(predictor), w = k >> 6;
    // Predictor 100 is bit 32868, so word 513, bit 36; with s.first = 510 it is the fourth word
    // stored for this set.
    const uint64_t word =
        w < s.first ? s.below : (w > s.last ? s.above : pool_[s.offset + w - s.first]);
    return (word >> (k & 63)) & 1;
}

}  // namespace nibwell_toolkit::loop
