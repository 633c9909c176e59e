// Fuzz target for ima_wide: arbitrary samples, weights (zero, negative, NaN,
// infinite), K, mode and a scripted host whose answers come from the input:
// the cheapest, any valid choice, out of range, duplicate, refusing, and
// callbacks that call the library again. Oracle: the result code follows
// from the host's last answer, nothing is written on failure, the counters
// agree with the calls seen, a success decodes by table to its state, and
// for a host that always takes the K cheapest, with finite costs, fast mode
// gives the codes of plain mode.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "fuzz_input.h"
#include "heap_refusal.h"
#include "nibwell.h"
#include "reference.h"

namespace {

constexpr uint8_t kGuard = 0xAA;
constexpr int32_t kStateGuard = -7;
constexpr int64_t kStatsGuard = 1000;

enum class answer { cheapest, valid, out_of_range, duplicate, refuse };

// The host of one ima_wide call. Calls nest when a callback re-enters the
// library, so the host in charge is kept on a chain.
struct host {
    int32_t k = 1;
    std::vector<double> costs;         // exactly 16 * K: ASan sees a write past it
    std::vector<int64_t> picks;        // exactly K: ASan sees a read past it
    nwfuzz::reader *script = nullptr;  // null: always the K cheapest
    bool prefer_high_index = false;    // how the cheapest host breaks ties
    int rotate = 0;                    // and in which order it answers
    bool reenter = false;
    int calls = 0;
    answer last = answer::cheapest;
    host *outer = nullptr;
};

host *current = nullptr;

// The K cheapest in an order that depends on the cost list alone. NaN ranks last.
void answer_cheapest(host &h, int64_t n) {
    std::vector<int64_t> idx(static_cast<size_t>(n));
    std::iota(idx.begin(), idx.end(), 0);
    const double *c = h.costs.data();
    std::stable_sort(idx.begin(), idx.end(), [&](int64_t a, int64_t b) {
        const bool na = std::isnan(c[a]), nb = std::isnan(c[b]);
        if (na || nb) return !na && nb;
        if (c[a] != c[b]) return c[a] < c[b];
        return h.prefer_high_index ? a > b : a < b;
    });
    for (int32_t j = 0; j < h.k; ++j) h.picks[j] = idx[(j + h.rotate) % h.k];
}

void check_reentry();

int32_t select_fn(int64_t n) {
    host &h = *current;
    ++h.calls;
    FUZZ_CHECK(n > h.k && n <= 16 * static_cast<int64_t>(h.k));
    if (h.reenter) check_reentry();
    const uint8_t a = h.script ? h.script->byte() : 0;
    switch (a >> 5) {
        case 5: {
            h.last = answer::valid;
            std::vector<int64_t> idx(static_cast<size_t>(n));
            std::iota(idx.begin(), idx.end(), 0);
            for (int32_t j = 0; j < h.k; ++j) {
                const int64_t r = j + h.script->byte() % (n - j);
                std::swap(idx[j], idx[r]);
                h.picks[j] = idx[j];
            }
            return 1;
        }
        case 6: {
            answer_cheapest(h, n);
            const int32_t j = (a & 31) % h.k;
            if (a & 1 && h.k > 1) {
                h.last = answer::duplicate;
                h.picks[j] = h.picks[(j + 1) % h.k];
            } else {
                h.last = answer::out_of_range;
                static const int64_t bad[4] = {-1, 0, INT64_MIN, INT64_MAX};
                h.picks[j] = (a >> 1 & 3) == 1 ? n : bad[a >> 1 & 3];
            }
            return 1;
        }
        case 7: {
            h.last = answer::refuse;
            answer_cheapest(h, n);  // a selection written, then refused
            static const int32_t no[4] = {0, 2, -1, INT32_MIN};
            return no[a & 3];
        }
        default:
            h.last = answer::cheapest;
            answer_cheapest(h, n);
            return 1;
    }
}

struct call {
    int32_t rc = 99;
    std::vector<uint8_t> codes;
    int32_t state[2] = {kStateGuard, kStateGuard};
    ima_wide_stats stats = {kStatsGuard, kStatsGuard, kStatsGuard, kStatsGuard};
    int calls = 0;
    int requests = 0;
    answer last = answer::cheapest;
};

call run(const std::vector<int32_t> &x, const std::vector<double> &w, int32_t p, int32_t s,
         int32_t k, int32_t prune, host h, bool null_select, bool with_stats, int refuse_at,
         bool count_heap = true) {
    call c;
    c.codes.assign(x.size(), kGuard);
    h.k = k;
    const int32_t kk = k >= 1 && k <= 64 ? k : 1;
    h.costs.assign(16 * static_cast<size_t>(kk), -0.5);
    h.picks.assign(static_cast<size_t>(kk), 0);
    h.outer = current;
    current = &h;
    auto wide = [&] {
        return ima_wide(x.data(), w.data(), static_cast<int64_t>(x.size()), p, s, k, prune,
                        h.costs.data(), h.picks.data(), null_select ? nullptr : &select_fn,
                        c.codes.data(), c.state, with_stats ? &c.stats : nullptr);
    };
    if (count_heap) {
        nwtest::heap_refusal heap(refuse_at);
        c.rc = wide();
        c.requests = heap.requests();
    } else {
        c.rc = wide();
    }
    current = h.outer;
    c.calls = h.calls;
    c.last = h.last;
    return c;
}

// What a call inside a callback must give: computed once on the outside.
struct reentry_case {
    std::vector<int32_t> x{300, -200, 1000, 5, 5, -32768};
    std::vector<double> w{1, 1, 0.5, 2, 1, 1};
    call expected;
    std::vector<uint8_t> greedy_codes;
    int32_t greedy_state[2];
    bool ready = false;
} reentry;

call nested_wide(int32_t prune) {
    host h;
    return run(reentry.x, reentry.w, 7, 3, 2, prune, h, false, true, 0, false);
}

void check_reentry() {
    // The outer call's heap counter must neither see nor refuse nested requests.
    const nwtest::heap_refusal::pause own_heap;
    const call c = nested_wide(1);
    FUZZ_CHECK(c.rc == IMA_OK && c.codes == reentry.expected.codes);
    FUZZ_CHECK(c.state[0] == reentry.expected.state[0] && c.state[1] == reentry.expected.state[1]);
    std::vector<uint8_t> g(reentry.x.size());
    int32_t gs[2];
    FUZZ_CHECK(ima_greedy(reentry.x.data(), static_cast<int64_t>(g.size()), 7, 3, g.data(), gs) ==
               IMA_OK);
    FUZZ_CHECK(g == reentry.greedy_codes && gs[0] == reentry.greedy_state[0] &&
               gs[1] == reentry.greedy_state[1]);
}

void prepare_reentry() {
    if (reentry.ready) return;
    reentry.expected = nested_wide(0);  // plain mode, a cheapest host: fast must agree
    FUZZ_CHECK(reentry.expected.rc == IMA_OK);
    reentry.greedy_codes.resize(reentry.x.size());
    FUZZ_CHECK(ima_greedy(reentry.x.data(), static_cast<int64_t>(reentry.x.size()), 7, 3,
                          reentry.greedy_codes.data(), reentry.greedy_state) == IMA_OK);
    reentry.ready = true;
}

void check_untouched(const call &c, bool with_stats) {
    for (uint8_t b : c.codes) FUZZ_CHECK(b == kGuard);
    FUZZ_CHECK(c.state[0] == kStateGuard && c.state[1] == kStateGuard);
    if (!with_stats) return;
    FUZZ_CHECK(c.stats.samples == kStatsGuard && c.stats.selections == kStatsGuard &&
               c.stats.callbacks == kStatsGuard && c.stats.reselections == kStatsGuard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    prepare_reentry();
    nwfuzz::reader in(data, size);
    const uint8_t flags = in.byte();
    const uint8_t host_flags = in.byte();
    const uint8_t k_sel = in.byte();
    const int32_t predictor = flags & 1 ? in.sample() : in.take<int16_t>();
    const int32_t step = in.step_index();
    const size_t count = in.byte() % 40;
    const bool unit_weights = flags & 2;
    std::vector<int32_t> x;
    std::vector<double> w;
    for (size_t t = 0; t < count; ++t) {
        x.push_back(in.sample());
        w.push_back(unit_weights ? 1.0 : in.weight());
    }
    int32_t k;
    if (k_sel < 240) {
        k = 1 + k_sel % (flags & 4 ? 64 : 8);
    } else {
        static const int32_t bad[4] = {0, 65, -1, INT32_MIN};
        k = bad[k_sel & 3];
    }
    const int32_t prune = flags & 8 ? (flags & 16 ? 1 : -7) : 0;
    const bool with_stats = !(flags & 32);
    const int refuse_at = flags >> 6;  // 0: none refused
    const bool null_select = (host_flags & 7) == 7;
    const bool conforming = host_flags & 8;

    host h;
    h.script = conforming ? nullptr : &in;  // the rest of the input is the script
    h.prefer_high_index = host_flags & 16;
    h.rotate = host_flags >> 6;
    h.reenter = host_flags & 32;
    const call c = run(x, w, predictor, step, k, prune, h, null_select, with_stats, refuse_at);

    if (static_cast<uint32_t>(step) > 88 || k < 1 || k > 64) {
        FUZZ_CHECK(c.rc == IMA_ERR_ARG && c.calls == 0 && c.requests == 0);
        check_untouched(c, with_stats);
        return 0;
    }
    if (refuse_at > 0 && refuse_at <= c.requests) {
        FUZZ_CHECK(c.rc == IMA_ERR_NOMEM && c.calls == 0);
        check_untouched(c, with_stats);
        return 0;
    }
    FUZZ_CHECK(c.requests >= 1);
    switch (c.rc) {
        case IMA_OK:
            break;
        case IMA_ERR_CALLBACK:
            FUZZ_CHECK(null_select || (c.calls > 0 && c.last == answer::refuse));
            break;
        case IMA_ERR_SELECTION:
            // A bad answer, or in fast mode a dear answer at a re-selection or
            // costs the threshold cannot order.
            FUZZ_CHECK(
                (c.calls > 0 && (c.last == answer::out_of_range || c.last == answer::duplicate)) ||
                prune != 0);
            break;
        default:
            FUZZ_CHECK(false && "unknown result code");
    }
    if (c.calls > 0) {
        if (c.last == answer::refuse) FUZZ_CHECK(c.rc == IMA_ERR_CALLBACK);
        if (c.last == answer::out_of_range || c.last == answer::duplicate)
            FUZZ_CHECK(c.rc == IMA_ERR_SELECTION);
    }
    if (prune == 0 && !null_select && c.rc == IMA_ERR_SELECTION)
        FUZZ_CHECK(c.last == answer::out_of_range || c.last == answer::duplicate);

    if (with_stats) {
        const ima_wide_stats &s = c.stats;
        FUZZ_CHECK(s.callbacks - kStatsGuard == c.calls);
        FUZZ_CHECK(s.samples - kStatsGuard <= static_cast<int64_t>(count));
        FUZZ_CHECK(s.selections >= kStatsGuard && s.selections <= s.samples);
        FUZZ_CHECK(s.reselections >= kStatsGuard && s.reselections - kStatsGuard <= c.calls);
        if (prune == 0) {
            FUZZ_CHECK(s.reselections == kStatsGuard);
            const int64_t committed = c.rc == IMA_OK ? c.calls : c.calls - (c.calls > 0);
            if (!null_select) FUZZ_CHECK(s.selections - kStatsGuard == committed);
        }
        if (c.rc == IMA_OK) FUZZ_CHECK(s.samples - kStatsGuard == static_cast<int64_t>(count));
    }
    bool tame = true;  // every cost finite: no NaN, no infinity
    for (double v : w) tame &= std::isfinite(v) && std::fabs(v) <= 1e200;
    bool in_range = nwfuzz::in16(predictor);
    for (int32_t v : x) in_range &= nwfuzz::in16(v);
    // A host that takes the K cheapest never fails a search with finite costs.
    if (conforming && !null_select && tame) FUZZ_CHECK(c.rc == IMA_OK);
    if (c.rc != IMA_OK) {
        for (uint8_t b : c.codes) FUZZ_CHECK(b == kGuard);
        FUZZ_CHECK(c.state[0] == kStateGuard && c.state[1] == kStateGuard);
        return 0;
    }
    for (uint8_t b : c.codes) FUZZ_CHECK(b <= 15);
    const nwtest::decoded d =
        nwtest::table_decode(c.codes.data(), static_cast<int64_t>(count), predictor, step);
    FUZZ_CHECK(d.predictor == c.state[0] && d.step_index == c.state[1]);

    if (!conforming || null_select) return 0;

    // A host that always takes the K cheapest: the other mode gives the same.
    host other;
    other.prefer_high_index = h.prefer_high_index;
    other.rotate = h.rotate;
    const call o = run(x, w, predictor, step, k, prune == 0 ? 1 : 0, other, false, false, 0, false);
    if (tame) {
        FUZZ_CHECK(o.rc == IMA_OK);
        FUZZ_CHECK(o.codes == c.codes);
        FUZZ_CHECK(o.state[0] == c.state[0] && o.state[1] == c.state[1]);
    }
    // K = 1, unit weights, 16-bit input: every sample takes a nearest code,
    // and of the nearest states the first in key order (the last when the
    // host prefers high indices). Not always greedy's choice: two codes that
    // both clamp are equally near, and greedy takes the one its bracket sees.
    if (k == 1 && unit_weights && in_range) {
        int64_t p = predictor;
        int32_t s = step;
        for (size_t t = 0; t < count; ++t) {
            int64_t best = INT64_MAX, best_r = 0, best_s = 0;
            for (int code = 0; code < 16; ++code) {
                const int64_t r = nwtest::ref_clamp16(p + nwtest::ref_delta(s, code));
                const int64_t nx = nwtest::ref_next_index(s, code);
                const int64_t e = r > x[t] ? r - x[t] : x[t] - r;
                const bool before = r < best_r || (r == best_r && nx < best_s);
                if (e < best || (e == best && before != h.prefer_high_index)) {
                    best = e;
                    best_r = r;
                    best_s = nx;
                }
            }
            FUZZ_CHECK(d.samples[t] == best_r);
            s = nwtest::ref_next_index(s, c.codes[t]);
            FUZZ_CHECK(s == best_s);
            p = best_r;
        }
    }
    return 0;
}
