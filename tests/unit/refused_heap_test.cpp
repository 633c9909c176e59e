// Refused heap requests: each request of ima_beam4 refused in turn gives
// IMA_ERR_NOMEM, writes nothing and leaks nothing (the leak check is
// LeakSanitizer's, in the sanitizer build).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "heap_refusal.h"
#include "nibwell.h"
#include "reference.h"

namespace {

constexpr uint8_t kGuard = 0xAA;
constexpr int32_t kStateGuard = -7;

TEST(RefusedHeapRequest, Beam4FailsCleanlyAtEveryRequest) {
    const std::vector<int32_t> x = nwtest::signal(0, 400, 3);
    for (int64_t count : {int64_t{0}, int64_t{1}, int64_t{400}}) {
        for (int64_t chunk : {int64_t{1}, int64_t{7}, int64_t{1} << 40}) {
            SCOPED_TRACE(testing::Message() << "count " << count << ", chunk " << chunk);
            std::vector<uint8_t> codes(x.size() + 1, kGuard);
            int32_t st[2];
            int requests;
            {
                nwtest::heap_refusal counting;
                ASSERT_EQ(ima_beam4(x.data(), count, 0, 0, chunk, codes.data(), st), IMA_OK);
                requests = counting.requests();
            }
            EXPECT_EQ(requests, 2) << "two work buffers";
            for (int refuse = 1; refuse <= requests; ++refuse) {
                SCOPED_TRACE(testing::Message() << "request " << refuse << " refused");
                std::fill(codes.begin(), codes.end(), kGuard);
                int32_t state[2] = {kStateGuard, kStateGuard};
                nwtest::heap_refusal refusal(refuse);
                EXPECT_EQ(ima_beam4(x.data(), count, 0, 0, chunk, codes.data(), state),
                          IMA_ERR_NOMEM);
                EXPECT_TRUE(refusal.refused());
                EXPECT_TRUE(
                    std::all_of(codes.begin(), codes.end(), [](uint8_t c) { return c == kGuard; }));
                EXPECT_EQ(state[0], kStateGuard);
                EXPECT_EQ(state[1], kStateGuard);
            }
        }
    }
}

}  // namespace
