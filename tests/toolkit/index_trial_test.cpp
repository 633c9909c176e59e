// The index search's trials: where the coder looks little ahead, keeping the
// winning trial as the block's beginning gives the block of one call; and
// every searched block ends at the step index its codes decode to.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blocks/block_channel.h"
#include "blocks/greedy_guard.h"
#include "blocks/index_search.h"
#include "nibwell_host.h"
#include "reference.h"
#include "signal_table.h"

namespace {

using namespace nibwell_toolkit;

// Block lengths around the trial's (129 samples with the stored one) and the
// IMA WAV blocks of 256 to 1,024 bytes a channel.
const int64_t kLengths[] = {2, 3, 60, 128, 129, 130, 505, 1017, 2041};

struct block_result {
    std::vector<uint8_t> codes;
    int32_t start, end;
};

std::vector<int32_t> excerpt(const nwsig_entry &e, int64_t n) {
    std::vector<int32_t> x(static_cast<size_t>(n));
    nwsig_make(&e, int64_t(e.focus * e.rate), n, x.data());
    return x;
}

// A block the plain way: each candidate coded by the encoder over the trial,
// its error from the reference decoder, the least (the lower index on a tie)
// then coding the whole block in one call; and the guard where it applies.
block_result one_call_reference(const nibwell_encoder &encoder, const std::vector<int32_t> &x) {
    const int64_t n = int64_t(x.size()), trial = std::min<int64_t>(n - 1, kConfirmSamples);
    int32_t candidates[kConfirmedIndices];
    rank_start_indices(x.data(), n, candidates);
    int32_t best = -1, state[2];
    int64_t best_err = 0;
    std::vector<uint8_t> codes(size_t(n - 1)), spare(size_t(n - 1));
    for (const int32_t c : candidates) {
        EXPECT_EQ(nibwell_encode(&encoder, x.data() + 1, nullptr, trial, x[0], c, codes.data(),
                                 state, nullptr),
                  NIBWELL_OK);
        const nwtest::decoded d = nwtest::table_decode(codes.data(), trial, x[0], c);
        int64_t err = 0;
        for (int64_t t = 0; t < trial; ++t) {
            const int64_t e = int64_t(x[size_t(t + 1)]) - d.samples[size_t(t)];
            err += e * e;
        }
        if (best < 0 || err < best_err || (err == best_err && c < best)) best = c, best_err = err;
    }
    EXPECT_EQ(nibwell_encode(&encoder, x.data() + 1, nullptr, n - 1, x[0], best, codes.data(),
                             state, nullptr),
              NIBWELL_OK);
    block_result r{codes, best, state[1]};
    if (encoder.kind == NIBWELL_MID) {
        uint8_t *room = spare.data();
        coded_block b{x.data(), n, codes.data(), best, state[1]};
        keep_greedy_block(&b, candidates, &room);
        r = {std::vector<uint8_t>(b.codes, b.codes + n - 1), b.start, b.end};
    }
    return r;
}

block_result coded(const nibwell_encoder &encoder, const std::vector<int32_t> &x) {
    const int64_t n = int64_t(x.size());
    block_scratch s;
    EXPECT_EQ(scratch_alloc(&s, n, reads_weights(encoder)), NIBWELL_OK);
    std::copy(x.begin(), x.end(), s.samples);
    block_result r{{}, -1, -1};
    EXPECT_EQ(code_block_channel(encoder, &s, n, -1, &r.start, &r.end), NIBWELL_OK);
    r.codes.assign(s.codes, s.codes + n - 1);
    scratch_release(&s);
    return r;
}

// Level 0, its trials run in the toolkit, and the one-survivor levels, whose
// trials end in a tail coded again: each block is the one a single call from
// the best trial's index codes.
TEST(IndexTrial, CodersThatLookLittleAheadKeepTheOneCallBlock) {
    for (int level = 0; level <= 3; ++level) {
        nibwell_encoder e;
        ASSERT_EQ(nibwell_preset(level, &e), NIBWELL_OK);
        ASSERT_LE(e.survivors, 1);
        for (int k = 0; k < NWSIG_COUNT; k += level == 0 ? 1 : 4) {
            for (const int64_t n : kLengths) {
                SCOPED_TRACE("level " + std::to_string(level) + " " + nwsig_table[k].name + ", " +
                             std::to_string(n) + " samples");
                const std::vector<int32_t> x = excerpt(nwsig_table[k], n);
                const block_result want = one_call_reference(e, x), got = coded(e, x);
                EXPECT_EQ(got.start, want.start);
                EXPECT_EQ(got.end, want.end);
                EXPECT_EQ(got.codes, want.codes);
            }
        }
    }
}

// Where the block goes on after the trial, the end index it reports is where
// its codes lead, for encoders that look ahead and that the guard checks.
TEST(IndexTrial, SearchedBlocksEndWhereTheirCodesLead) {
    for (const char *text : {"beam4", "mid:K=1:look=1:fork=2:cap=1:ends=1",
                             "mid:K=4:look=4:fork=2:cap=1:near=3:ends=2:cheap=1"}) {
        nibwell_encoder e;
        ASSERT_EQ(nibwell_encoder_parse(text, &e, nullptr), NIBWELL_OK);
        for (int k = 0; k < NWSIG_COUNT; k += 3) {
            for (const int64_t n : {int64_t(130), int64_t(505), int64_t(2041)}) {
                SCOPED_TRACE(std::string(text) + " " + nwsig_table[k].name + ", " +
                             std::to_string(n) + " samples");
                const std::vector<int32_t> x = excerpt(nwsig_table[k], n);
                const block_result got = coded(e, x);
                const nwtest::decoded d =
                    nwtest::table_decode(got.codes.data(), n - 1, x[0], got.start);
                EXPECT_EQ(got.end, d.step_index);
            }
        }
    }
}

}  // namespace
