// The first coding calls of a process: tables unbuilt until then, and built
// exactly once, completely, when many threads arrive at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "nibwell.h"
#include "tables/tables.h"

namespace {

// What a thread saw right after its first call, to be checked on the main
// thread once all have finished.
struct first_view {
    int32_t rc = 1;
    bool ready = false;
    int32_t last_delta = 0, first_sorted = 0, last_index = 0;
    uint8_t code = 99;
};

TEST(FirstCall, InfoBuildsNothingAndConcurrentFirstCallsSeeCompleteTables) {
    ASSERT_FALSE(nibwell::tables_ready());
    const char *a = nibwell_info();
    const char *b = nibwell_info();
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::strncmp(a, "nibwell abi=1 src=", 18), 0);
    EXPECT_FALSE(nibwell::tables_ready()) << "nibwell_info built the tables";

    // A rejected argument returns before the tables are built.
    uint8_t code = 0;
    int32_t st[2] = {0, 0};
    const int32_t x = 100;
    EXPECT_EQ(ima_greedy(&x, 1, 0, 89, &code, st), IMA_ERR_ARG);
    EXPECT_FALSE(nibwell::tables_ready());

    constexpr int kThreads = 16;
    std::vector<first_view> seen(kThreads);
    std::atomic<int> waiting{kThreads};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.emplace_back([&, k] {
            waiting.fetch_sub(1);
            while (!go.load(std::memory_order_acquire)) {
            }
            first_view &v = seen[k];
            const int32_t sample = 32767;
            int32_t state[2];
            v.rc = ima_greedy(&sample, 1, 32767, 88, &v.code, state);
            v.ready = nibwell::tables_ready();
            v.last_delta = nibwell::delta_table[88][15];
            v.first_sorted = nibwell::sorted_delta[88][0];
            v.last_index = nibwell::next_index_table[88][7];
        });
    }
    while (waiting.load() != 0) {
    }
    go.store(true, std::memory_order_release);
    for (auto &t : threads) t.join();

    for (int k = 0; k < kThreads; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen[k].rc, IMA_OK);
        EXPECT_TRUE(seen[k].ready);
        EXPECT_EQ(seen[k].last_delta, -61436);
        EXPECT_EQ(seen[k].first_sorted, -61436);
        EXPECT_EQ(seen[k].last_index, 88);
        EXPECT_EQ(seen[k].code, 0);
    }
}

}  // namespace
