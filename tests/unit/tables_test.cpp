// Code tables: reference rows, agreement with the support layer's own tables, bracket search.
#include "tables/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reference.h"

using namespace nibwell;

namespace {

// Pins the code tables to literal rows and to independent reference formulas, then checks the
// functions built on them. A row is copied into a vector so that a mismatch prints whole. The
// tests that read the tables call init_tables first, so each can run alone. The sorted tables are
// checked as reorderings of delta_table and next_index_table, and bracket_position is then
// compared with a linear count over sorted_delta.
std::vector<int32_t> row(const int32_t (&t)[kStepCount][kCodeCount], int i) {
    return std::vector<int32_t>(t[i], t[i] + kCodeCount);
}

TEST(CodeTables, ReferenceRows) {
    init_tables();
    using V = std::vector<int32_t>;
    // The step here is 7, and each shifted part is truncated on its own: code 7 gives 0 + 7 + 3 +
    // 1 = 11. Codes 0 and 8 both give 0.
    EXPECT_EQ(row(delta_table, 0), (V{0, 1, 3, 4, 7, 8, 10, 11, 0, -1, -3, -4, -7, -8, -10, -11}));
    // Codes 0 to 3 would lower the index to -1, so it is held at 0.
    EXPECT_EQ(row(next_index_table, 0), (V{0, 0, 0, 0, 2, 4, 6, 8, 0, 0, 0, 0, 2, 4, 6, 8}));
    EXPECT_EQ(row(sorted_delta, 0), (V{-11, -10, -8, -7, -4, -3, -1, 0, 0, 1, 3, 4, 7, 8, 10, 11}));
    // Codes 0 and 8 tie at delta 0, and the lower code comes first.
    EXPECT_EQ(row(sorted_code, 0), (V{15, 14, 13, 12, 11, 10, 9, 0, 8, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(row(delta_table, 40), (V{42, 126, 210, 294, 379, 463, 547, 631, -42, -126, -210, -294,
                                       -379, -463, -547, -631}));
    EXPECT_EQ(row(next_index_table, 40),
              (V{39, 39, 39, 39, 42, 44, 46, 48, 39, 39, 39, 39, 42, 44, 46, 48}));
    EXPECT_EQ(row(sorted_delta, 40), (V{-631, -547, -463, -379, -294, -210, -126, -42, 42, 126, 210,
                                        294, 379, 463, 547, 631}));
    // Follows the order of sorted_delta, not code order, so it starts with code 15 and its 40 + 8
    // = 48.
    EXPECT_EQ(row(sorted_next_index, 40),
              (V{48, 46, 44, 42, 39, 39, 39, 39, 39, 39, 39, 39, 42, 44, 46, 48}));
    EXPECT_EQ(row(delta_table, 88), (V{4095, 12286, 20478, 28669, 36862, 45053, 53245, 61436, -4095,
                                       -12286, -20478, -28669, -36862, -45053, -53245, -61436}));
    // The top end holds too: codes 4 to 7 would pass 88 and stay there.
    EXPECT_EQ(row(next_index_table, 88),
              (V{87, 87, 87, 87, 88, 88, 88, 88, 87, 87, 87, 87, 88, 88, 88, 88}));
    EXPECT_EQ(step_table[0], 7);
    EXPECT_EQ(step_table[15], 31);
    EXPECT_EQ(step_table[88], 32767);
}

TEST(CodeTables, InvariantsOverEveryRow) {
    init_tables();
    int ties = 0;
    for (int i = 0; i < kStepCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(step_table[i], nwtest_ref_step[i]);
        for (int c = 0; c < kCodeCount; ++c) {
            EXPECT_EQ(delta_table[i][c], nwtest::ref_delta(i, c)) << "code " << c;
            EXPECT_EQ(next_index_table[i][c], nwtest::ref_next_index(i, c)) << "code " << c;
        }
        // sorted_code is a permutation ordering the deltas by (delta, code).
        std::vector<int32_t> perm = row(sorted_code, i);
        std::vector<int32_t> sorted_perm = perm;
        std::sort(sorted_perm.begin(), sorted_perm.end());
        // Sorted, the sixteen codes must read 0 to 15, which rules out a duplicate or a gap.
        for (int c = 0; c < kCodeCount; ++c) EXPECT_EQ(sorted_perm[c], c);
        for (int k = 0; k < kCodeCount; ++k) {
            EXPECT_EQ(sorted_delta[i][k], delta_table[i][perm[k]]);
            EXPECT_EQ(sorted_next_index[i][k], next_index_table[i][perm[k]]);
            if (k > 0) {
                ASSERT_LE(sorted_delta[i][k - 1], sorted_delta[i][k]);
                if (sorted_delta[i][k - 1] == sorted_delta[i][k]) {
                    ++ties;
                    EXPECT_LT(perm[k - 1], perm[k]);
                }
            }
        }
        // Without a tie the order is fixed: negative codes from largest magnitude down, then
        // positive codes upwards. Row 0 differs only through its tie.
        if (i > 0) {
            EXPECT_EQ(row(sorted_code, i),
                      (std::vector<int32_t>{15, 14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7}));
        }
    }
    EXPECT_EQ(ties, 1) << "only codes 0 and 8 at step index 0 tie";
    // The shift-and-add form, not ((2 * magnitude + 1) * step) / 8.
    EXPECT_EQ(delta_table[0][7], 11);
}

TEST(BracketPosition, CountsEntriesStrictlyBelow) {
    init_tables();
    struct Case {
        int i;
        int32_t x;
        int want;
    };
    // In row 0 seven entries are negative and two are zero, so x = 0 gives 7 and x = 1 gives 9. In
    // row 40, x = 42 equals an entry that isn't counted, giving 8, while 43 gives 9.
    const Case cases[] = {{0, 0, 7},       {0, 1, 9},          {40, 100, 9},       {40, 42, 8},
                          {40, 43, 9},     {40, -1000, 0},     {40, 1000, 16},     {88, 61436, 15},
                          {88, 61437, 16}, {88, INT32_MIN, 0}, {88, INT32_MAX, 16}};
    for (const Case &c : cases) EXPECT_EQ(bracket_position(c.i, c.x), c.want) << c.i << " " << c.x;
    // Against a linear count, on every row, at and around every entry.
    for (int i = 0; i < kStepCount; ++i) {
        for (int k = 0; k < kCodeCount; ++k) {
            // One below, on and one above each entry, where an off-by-one or a <= in place of <
            // would show.
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const int32_t x = sorted_delta[i][k] + dx;
                int want = 0;
                while (want < 16 && sorted_delta[i][want] < x) ++want;
                ASSERT_EQ(bracket_position(i, x), want) << i << " " << x;
            }
        }
    }
}

TEST(StateKey, OrdersByPredictorThenStepIndex) {
    // The values fit (predictor + 32768) * 89 + step index: 65535 * 89 + 88 = 5832703. With 89
    // step indices per predictor, (-5, 88) is directly followed by (-4, 0).
    EXPECT_EQ(state_key(-32768, 0), 0);
    EXPECT_EQ(state_key(32767, 88), 5832703);
    EXPECT_EQ(state_key(0, 0), 2916352);
    EXPECT_LT(state_key(-5, 88), state_key(-4, 0));
    EXPECT_EQ(state_key(-4, 1) - state_key(-4, 0), 1);
}

TEST(CodeTables, SecondInitChangesNothing) {
    init_tables();
    const int32_t before = delta_table[17][5];
    init_tables();
    EXPECT_TRUE(tables_ready());
    EXPECT_EQ(delta_table[17][5], before);
}

}  // namespace
