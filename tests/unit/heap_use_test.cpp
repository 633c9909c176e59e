// Exports that promise to allocate nothing make no heap request at all.
#include <gtest/gtest.h>

#include <vector>

#include "heap_refusal.h"
#include "nibwell.h"
#include "reference.h"

namespace {

TEST(AllocationFreeExports, MakeNoHeapRequest) {
    const std::vector<int32_t> x = nwtest::signal(1, 500, 7);
    std::vector<uint8_t> codes(x.size());
    std::vector<int16_t> pcm(2 * x.size());
    int32_t st[2];
    // Every request refused: a call that asked would fail or crash here.
    nwtest::heap_refusal refuse_first(1);
    EXPECT_EQ(ima_greedy(x.data(), static_cast<int64_t>(x.size()), 0, 0, codes.data(), st), IMA_OK);
    EXPECT_EQ(
        ima_pc_decode(codes.data(), static_cast<int64_t>(codes.size()), IMA_PC_MONO, pcm.data()),
        IMA_OK);
    EXPECT_EQ(
        ima_pc_decode(codes.data(), static_cast<int64_t>(codes.size()), IMA_PC_STEREO, pcm.data()),
        IMA_OK);
    std::vector<int16_t> blocks(3 * 64 * 2);
    ima_xbox_stats stats;
    EXPECT_EQ(ima_xbox_decode(codes.data(), 3 * 72 + 5, 2, blocks.data(), &stats), IMA_OK);
    EXPECT_EQ(refuse_first.requests(), 0);
}

}  // namespace
