// The search mirror: agreement with the module over generated signals, its mismatch error, stream
// continuation, threads and nesting.
#include <gtest/gtest.h>
#include <math.h>

#include <thread>
#include <vector>

#include "nibwell_host.h"
#include "search/wide_drivers.h"
#include "search_reference.h"
#include "search_signals.h"

namespace {

// Runs the module's encoder over generated signals and judges it by an independent decoder, by
// repeated runs and by deliberately altered offers and results. Tests go through encode(), which
// packs the return code, the codes and the end state into an outcome and checks a guard byte
// behind the codes. The mismatch and nesting tests install hooks with set_mirror_faults and must
// clear them again, because a hook left in place would act on later encodes. Those hooks take no
// user pointer, so they share state with the tests through globals.
struct outcome {
    int32_t result;
    std::vector<uint8_t> codes;
    int32_t state[2];
};

// Prefills the code buffer, so both a write past the end and a buffer left untouched by a failed
// encode can be seen.
constexpr uint8_t kGuard = 0xAA;

outcome encode(const nibwell_encoder &e, const std::vector<int32_t> &x, const double *weights,
               int32_t predictor = 0, int32_t index = 0) {
    // One byte more than the samples need is allocated; it is checked and then popped, so codes
    // ends up as long as x. The state starts at -7, which no step index can be, since those run
    // from 0 to 88.
    outcome o{0, std::vector<uint8_t>(x.size() + 1, kGuard), {-7, -7}};
    o.result = nibwell_encode(&e, x.data(), weights, int64_t(x.size()), predictor, index,
                              o.codes.data(), o.state, nullptr);
    EXPECT_EQ(o.codes.back(), kGuard) << "write past the codes";
    o.codes.pop_back();
    return o;
}

nibwell_encoder wide(int32_t k, const char *policy, bool unchecked = false) {
    nibwell_encoder e{};
    e.kind = NIBWELL_WIDE;
    e.survivors = k;
    e.policy = policy;
    e.unchecked = unchecked;
    return e;
}

// The state that decoding the codes from (p, i) ends in.
void decoded_end(const std::vector<uint8_t> &codes, int32_t p, int32_t i, int32_t *state) {
    // p and i are copies, so the caller's start state survives. The result has the predictor at 0
    // and the step index at 1, the order nibwell_encode uses.
    for (uint8_t c : codes) reference::decode_step(&p, &i, c);
    state[0] = p;
    state[1] = i;
}

const char *const kPolicies[] = {"cheapest", "diverse:1", "lookahead:2:2", "lookahead:1:1"};

// Checked mode compares every offer and the traced result with the module,
// so NIBWELL_OK is the agreement; the codes must also decode to the state.
TEST(MirrorAgreement, EveryPolicyOverGeneratedSignals) {
    std::vector<signals::signal> all = signals::make_all(160, 5);
    // Eight samples outside the 16-bit range, which no clamped reconstruction can reach.
    all.push_back({"beyond 16 bits", {40000, -40000, 70000, 0, -2000000000, 2000000000, 5, 5}});
    for (const signals::signal &s : all) {
        const size_t n = s.samples.size();
        std::vector<double> ones(n, 1.0), zeros(n, 1.0), negative(n, 1.0), nan(n, 1.0);
        for (size_t i = 0; i < n; ++i) {
            // With n = 8, the zero weights fall at 0, 3 and 6, the negative ones at 1 and 5, and
            // the single NaN at 4.
            zeros[i] = i % 3 == 0 ? 0.0 : 2.0;
            negative[i] = i % 4 == 1 ? -0.5 : 1.0;
        }
        nan[n / 2] = NAN;
        struct {
            const char *name;
            const double *w;
        } weights[] = {{"none", nullptr},
                       {"with zeros", zeros.data()},
                       {"negative", negative.data()},
                       {"nan", nan.data()}};
        for (int32_t k : {1, 2, 16, 64}) {
            for (const auto &w : weights) {
                for (const char *policy : kPolicies) {
                    for (int32_t start : {0, 1}) {
                        // Start 1 is the top corner of the state space: the largest predictor and
                        // the last entry of the step table.
                        const int32_t p = start ? 32767 : 0, i = start ? 88 : 0;
                        outcome a = encode(wide(k, policy), s.samples, w.w, p, i);
                        ASSERT_EQ(a.result, NIBWELL_OK) << s.name << " K=" << k << " " << w.name
                                                        << " " << policy << " start " << start;
                        int32_t end[2];
                        decoded_end(a.codes, p, i, end);
                        EXPECT_EQ(end[0], a.state[0]) << s.name << " " << policy;
                        EXPECT_EQ(end[1], a.state[1]) << s.name << " " << policy;
                        if (w.w == nullptr) {
                            outcome b = encode(wide(k, policy), s.samples, w.w, p, i);
                            EXPECT_EQ(a.codes, b.codes) << "not deterministic: " << policy;
                        }
                    }
                }
            }
        }
    }
}

// What the module offered or returned, altered before the mirror compares.
int64_t fault_at = -1;
// Flips the lowest bit of the third cost, the smallest change a double can carry, so only a
// bit-exact comparison notices it. memcpy moves the bits without breaking the aliasing rules.
void flip_cost(int64_t t, int64_t *, double *costs) {
    if (t == fault_at) {
        uint64_t bits;
        memcpy(&bits, &costs[2], sizeof bits);
        bits ^= 1;
        memcpy(&costs[2], &bits, sizeof bits);
    }
}
// Changes the count and leaves the costs alone, so the count itself has to be compared.
void more(int64_t t, int64_t *n, double *) {
    if (t == fault_at) ++*n;
}
void fewer(int64_t t, int64_t *n, double *) {
    if (t == fault_at) --*n;
}
void change_code(int64_t count, uint8_t *codes, int32_t *) {
    codes[count / 2] ^= 1;
}
void change_index(int64_t, uint8_t *, int32_t *state) {
    state[1] ^= 1;
}
void change_predictor(int64_t, uint8_t *, int32_t *state) {
    state[0] += 1;
}

TEST(MirrorMismatch, ACorruptedOfferOrResultIsAnErrorAndNothingIsWritten) {
    const std::vector<int32_t> x = signals::make_all(200, 9)[0].samples;
    struct {
        const char *what;
        nibwell_toolkit::mirror_faults faults;
        // Unchecked mode still notices a wrong candidate count, but lets an altered cost, code or
        // end state through.
        bool caught_unchecked;
    } cases[] = {
        {"one cost off by its last bit", {flip_cost, nullptr}, false},
        {"one candidate more", {more, nullptr}, true},
        {"one candidate fewer", {fewer, nullptr}, true},
        {"a traced code", {nullptr, change_code}, false},
        {"the final step index", {nullptr, change_index}, false},
        {"the final predictor", {nullptr, change_predictor}, false},
    };
    for (const auto &c : cases) {
        for (const char *policy : {"cheapest", "lookahead:2:2"}) {
            // Step 37 lies inside the 200 samples, so the offer hooks fire in both encodes below.
            fault_at = 37;
            nibwell_toolkit::set_mirror_faults(&c.faults);
            outcome o = encode(wide(16, policy), x, nullptr);
            outcome unchecked = encode(wide(16, policy, true), x, nullptr);
            nibwell_toolkit::set_mirror_faults(nullptr);
            EXPECT_EQ(o.result, NIBWELL_ERR_MIRROR) << c.what << ", " << policy;
            // The guard bytes and the -7 are still there: a mismatch must be found before any
            // output is written.
            EXPECT_EQ(o.codes, std::vector<uint8_t>(x.size(), kGuard)) << c.what;
            EXPECT_EQ(o.state[0], -7) << c.what;
            EXPECT_EQ(unchecked.result, c.caught_unchecked ? NIBWELL_ERR_MIRROR : NIBWELL_OK)
                << "unchecked: " << c.what;
        }
    }
    EXPECT_EQ(encode(wide(16, "lookahead:2:2"), x, nullptr).result, NIBWELL_OK) << "hooks cleared";
}

// Each call starts from the state the last one returned, as the module's
// encoders do: every piece decodes from its start to its returned state.
TEST(MirrorContinuation, AStreamInPiecesContinuesFromEachReturnedState) {
    // 900 samples make exactly three pieces of 300. The copy below takes 300 without a bound, so
    // the length must stay a multiple of that.
    const std::vector<int32_t> x = signals::make_all(900, 2)[5].samples;
    nibwell_encoder greedy{}, beam{}, fast{};
    beam.kind = NIBWELL_BEAM4;
    // 300 is a multiple of 100, so the piece ends fall on chunk ends, and the beam can be held to
    // the codes of one whole encode below.
    beam.chunk = 100;
    fast.kind = NIBWELL_WIDE_FAST;
    std::vector<nibwell_encoder> kinds = {
        greedy, beam, fast, wide(16, "cheapest"), wide(8, "lookahead:2:2"), wide(4, "diverse:2")};
    for (const nibwell_encoder &e : kinds) {
        int32_t state[2] = {0, 0};
        std::vector<uint8_t> all;
        for (size_t from = 0; from < x.size(); from += 300) {
            std::vector<int32_t> piece(x.begin() + long(from), x.begin() + long(from) + 300);
            outcome o = encode(e, piece, nullptr, state[0], state[1]);
            ASSERT_EQ(o.result, NIBWELL_OK);
            int32_t end[2];
            decoded_end(o.codes, state[0], state[1], end);
            EXPECT_EQ(end[0], o.state[0]) << "kind " << e.kind;
            EXPECT_EQ(end[1], o.state[1]) << "kind " << e.kind;
            state[0] = o.state[0];
            state[1] = o.state[1];
            all.insert(all.end(), o.codes.begin(), o.codes.end());
        }
        // The other kinds are held only to decoding to their returned state; their codes may
        // differ from those of a whole encode.
        if (e.kind == NIBWELL_GREEDY || e.kind == NIBWELL_BEAM4) {
            EXPECT_EQ(all, encode(e, x, nullptr).codes) << "kind " << e.kind;
        }
    }
}

TEST(SearchContext, ConcurrentEncodesEachKeepTheirOwnContext) {
    const std::vector<signals::signal> all = signals::make_all(400, 21);
    const char *policies[] = {"lookahead:2:2", "diverse:2", "cheapest"};
    std::vector<std::vector<uint8_t>> expect;
    for (const signals::signal &s : all) {
        for (const char *p : policies)
            expect.push_back(encode(wide(8, p), s.samples, nullptr).codes);
    }
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t j = 0; j < expect.size(); ++j) {
                    // expect is ordered by signal, then policy, 6 * 3 = 18 entries. Thread 1
                    // starts at pick 5, which is signal 5 / 3 = 1 with policy 5 % 3 = 2, so the
                    // threads run different searches at the same time.
                    const size_t pick = (j + size_t(t) * 5) % expect.size();
                    nibwell_encoder e = wide(8, policies[pick % 3]);
                    const std::vector<int32_t> &x = all[pick / 3].samples;
                    std::vector<uint8_t> codes(x.size());
                    int32_t state[2];
                    if (nibwell_encode(&e, x.data(), nullptr, int64_t(x.size()), 0, 0, codes.data(),
                                       state, nullptr) != NIBWELL_OK ||
                        codes != expect[pick]) {
                        // Each thread counts in its own slot, so no lock is needed, and the main
                        // thread checks the counts after the joins.
                        ++wrong[size_t(t)];
                    }
                }
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// A callback that encodes another stream, in the middle of its own search.
int nested_depth = 0;
outcome nested_result;
void encode_inside(int64_t t, int64_t *, double *) {
    // The inner encode runs this same hook and reaches step 20 too; without the depth check it
    // would nest without end.
    if (nested_depth > 0 || t != 20) return;
    ++nested_depth;
    nested_result = encode(wide(4, "lookahead:2:2"), signals::make_all(150, 4)[1].samples, nullptr);
    --nested_depth;
}

TEST(SearchContext, APolicyCallbackMayItselfEncode) {
    const std::vector<int32_t> outer = signals::make_all(120, 8)[0].samples;
    const std::vector<int32_t> inner = signals::make_all(150, 4)[1].samples;
    outcome outer_alone = encode(wide(16, "diverse:2"), outer, nullptr);
    outcome inner_alone = encode(wide(4, "lookahead:2:2"), inner, nullptr);
    const nibwell_toolkit::mirror_faults hook{encode_inside, nullptr};
    nibwell_toolkit::set_mirror_faults(&hook);
    // Result 1 marks the callback as not run, so the assertion on nested_result also proves that
    // the hook fired.
    nested_result = outcome{1, {}, {0, 0}};
    outcome outer_nested = encode(wide(16, "diverse:2"), outer, nullptr);
    nibwell_toolkit::set_mirror_faults(nullptr);
    ASSERT_EQ(outer_nested.result, NIBWELL_OK);
    ASSERT_EQ(nested_result.result, NIBWELL_OK);
    EXPECT_EQ(outer_nested.codes, outer_alone.codes);
    EXPECT_EQ(nested_result.codes, inner_alone.codes);
    EXPECT_EQ(nested_result.state[0], inner_alone.state[0]);
}

}  // namespace
