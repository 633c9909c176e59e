// The decoders' first calls of a process: a rejected channel count builds no
// tables, while a rejected layout of the nibble decoder has built them.
#include <gtest/gtest.h>

#include "nibwell.h"
#include "tables/tables.h"

namespace {

TEST(DecodeFirstCall, TablesBuiltBeforeTheLayoutTestOnly) {
    ASSERT_FALSE(nibwell::tables_ready());
    const uint8_t data[36] = {};
    int16_t out[64] = {};
    ima_xbox_stats stats = {7, 7, 7, 7, 7};
    EXPECT_EQ(ima_xbox_decode(data, 36, 0, out, &stats), IMA_ERR_ARG);
    EXPECT_FALSE(nibwell::tables_ready()) << "a rejected channel count built the tables";

    EXPECT_EQ(ima_pc_decode(data, 1, 3, out), IMA_ERR_ARG);
    EXPECT_TRUE(nibwell::tables_ready()) << "a rejected layout left the tables unbuilt";
}

}  // namespace
