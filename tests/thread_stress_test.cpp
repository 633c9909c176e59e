// Many threads make their first calls at the same moment, then encode and
// decode on arrays of their own over and over; every result must equal the
// same work done afterwards on one thread. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "nibwell.h"
#include "reference.h"
#include "tables/tables.h"

namespace {

// What one job produced: its result code and every array it wrote.
struct outcome {
    // Each job overwrites this starting value with the return code of its call, and the serial
    // pass later expects that code to be IMA_OK.
    int32_t rc = 99;
    std::vector<uint8_t> codes;
    std::vector<int16_t> pcm;
    int32_t state[2] = {0, 0};
    std::vector<int64_t> counters;
    // Compares all fields whatever the job. A field that a job does not use keeps its default in
    // both outcomes, so it cannot cause a false mismatch.
    bool operator==(const outcome &o) const {
        return rc == o.rc && codes == o.codes && pcm == o.pcm && state[0] == o.state[0] &&
               state[1] == o.state[1] && counters == o.counters;
    }
};

constexpr size_t kSamples = 3000;

// The mt19937 sequence is fixed by its seed, so the serial pass can rebuild exactly the bytes a
// thread worked on from n and seed alone.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// The seed alone fixes the signal, the starting predictor and the step index, which % 89 keeps
// within 0 .. 88. Seed 90 gives signal kind 0, predictor 90 and index 1.
void job_greedy(uint32_t seed, outcome &o) {
    const std::vector<int32_t> x = nwtest::signal(seed, kSamples, seed);
    o.codes.assign(x.size(), 0);
    o.rc = ima_greedy(x.data(), static_cast<int64_t>(x.size()), static_cast<int32_t>(seed % 1000),
                      static_cast<int32_t>(seed % 89), o.codes.data(), o.state);
}

// Each byte holds two codes, so 1500 bytes fill 3000 output samples.
void job_pc_decode(uint32_t seed, outcome &o) {
    const std::vector<uint8_t> data = random_bytes(kSamples / 2, seed);
    o.pcm.assign(2 * data.size(), 0);
    o.rc = ima_pc_decode(data.data(), static_cast<int64_t>(data.size()),
                         seed & 1 ? IMA_PC_STEREO : IMA_PC_MONO, o.pcm.data());
}

void job_beam(uint32_t seed, outcome &o) {
    const std::vector<int32_t> x = nwtest::signal(seed + 1, kSamples, seed);
    o.codes.assign(x.size(), 0);
    o.rc = ima_beam4(x.data(), static_cast<int64_t>(x.size()), static_cast<int32_t>(seed % 500),
                     static_cast<int32_t>(seed % 89), 1 + seed % 300, o.codes.data(), o.state);
}

// The wide search's host: the K cheapest, lowest index first among equals.
// Each thread has its own arrays; the callback finds them through thread_local.
thread_local double t_costs[16 * 64];
thread_local int64_t t_picks[64];
// The callback receives only n, so job_wide must set this on the same thread before it calls
// ima_wide.
thread_local int32_t t_k;

// Sorts positions instead of the costs themselves, which stay untouched. The positions start in
// ascending order and the sort is stable, so ties keep the lower index: costs 3, 1, 1 with t_k of
// 2 pick 1 and then 2. Requires n to be at least t_k, since t_k entries are copied out.
int32_t cheapest_host(int64_t n) {
    std::vector<int64_t> idx(static_cast<size_t>(n));
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(),
                     [](int64_t a, int64_t b) { return t_costs[a] < t_costs[b]; });
    std::copy(idx.begin(), idx.begin() + t_k, t_picks);
    return 1;
}

void job_wide(uint32_t seed, outcome &o, int32_t prune) {
    const std::vector<int32_t> x = nwtest::signal(seed + 2, 400, seed);
    std::vector<double> w(x.size());
    // The weights cycle through 0.5, 1.5 and 2.5 and are never zero; seed 4 starts the cycle at
    // 1.5.
    for (size_t t = 0; t < w.size(); ++t) w[t] = 0.5 + static_cast<double>((t + seed) % 3);
    // Gives 1 .. 12, well within the 64 entries of t_picks.
    t_k = static_cast<int32_t>(1 + seed % 12);
    ima_wide_stats stats = {0, 0, 0, 0};
    o.codes.assign(x.size(), 0);
    o.rc = ima_wide(x.data(), w.data(), static_cast<int64_t>(x.size()), 0, 0, t_k, prune, t_costs,
                    t_picks, cheapest_host, o.codes.data(), o.state, &stats);
    // Putting the statistics into the outcome makes a run with equal codes but different search
    // counts fail the comparison too.
    o.counters = {stats.samples, stats.selections, stats.callbacks, stats.reselections};
}
void job_wide_plain(uint32_t seed, outcome &o) {
    job_wide(seed, o, 0);
}
void job_wide_fast(uint32_t seed, outcome &o) {
    job_wide(seed, o, 1);
}

// The extra seed % 30 bytes are always fewer than one block, so they count as trailing bytes and
// the output needs room for 12 blocks only. Seed 5 gives 6 channels and 2592 + 5 bytes.
void job_xbox_decode(uint32_t seed, outcome &o) {
    const int32_t channels = static_cast<int32_t>(1 + seed % 8);
    const int64_t blocks = 12;
    const std::vector<uint8_t> data =
        random_bytes(static_cast<size_t>(blocks * 36 * channels + seed % 30), seed);
    o.pcm.assign(static_cast<size_t>(blocks * 64 * channels), 0);
    ima_xbox_stats stats;
    o.rc = ima_xbox_decode(data.data(), static_cast<int64_t>(data.size()), channels, o.pcm.data(),
                           &stats);
    o.counters = {stats.blocks, stats.clamped_indices, stats.reserved_nonzero,
                  stats.discontinuities, stats.trailing_bytes};
}

using job_fn = void (*)(uint32_t seed, outcome &o);
const job_fn kJobs[] = {job_greedy,     job_pc_decode, job_beam,
                        job_wide_plain, job_wide_fast, job_xbox_decode};
constexpr int kJobCount = sizeof kJobs / sizeof kJobs[0];

// With more threads than jobs, each job is the starting job of two or three threads, so the same
// first call also races against itself.
constexpr int kThreads = 16;
constexpr int kRounds = 6;

TEST(ThreadStress, ConcurrentFirstCallsAndWorkMatchSerialWork) {
    // If the tables were already built in this process, no thread would make a real first call and
    // the test would prove nothing.
    ASSERT_FALSE(nibwell::tables_ready()) << "this test needs a process of its own";

    // results[thread][job]: the first round's outcome; drift counts later
    // rounds that differed from it.
    std::vector<std::vector<outcome>> results(kThreads, std::vector<outcome>(kJobCount));
    // Sized before any thread starts and never resized. Each thread writes only its own element
    // here and its own row of results, so neither needs a lock.
    std::vector<int> drift(kThreads, 0);
    std::atomic<int> waiting{kThreads};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        // k is captured by value because the loop goes on changing it; everything else is captured
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, k] {
            waiting.fetch_sub(1);
            while (!go.load(std::memory_order_acquire)) {
            }
            for (int round = 0; round < kRounds; ++round) {
                // Each thread starts with a different export, so that every
                // one of them makes a first call of the process.
                for (int i = 0; i < kJobCount; ++i) {
                    const int j = (i + k) % kJobCount;
                    // Unique to each thread and job, and the same in every round: thread 2 with
                    // job 3 always gets 15.
                    const uint32_t seed = static_cast<uint32_t>(k * kJobCount + j);
                    if (round == 0) {
                        kJobs[j](seed, results[k][j]);
                    } else {
                        outcome again;
                        kJobs[j](seed, again);
                        if (!(again == results[k][j])) ++drift[k];
                    }
                }
            }
        });
    }
    // Opens the gate only when every thread has reached its spin loop, so that the first calls
    // overlap as closely as possible.
    while (waiting.load() != 0) {
    }
    go.store(true, std::memory_order_release);
    // Joining also makes the threads' writes to results and drift visible here, so the checks
    // below can read them plainly.
    for (auto &t : threads) t.join();

    for (int k = 0; k < kThreads; ++k) {
        EXPECT_EQ(drift[k], 0) << "thread " << k;
        for (int j = 0; j < kJobCount; ++j) {
            SCOPED_TRACE(testing::Message() << "thread " << k << ", job " << j);
            outcome serial;
            kJobs[j](static_cast<uint32_t>(k * kJobCount + j), serial);
            EXPECT_EQ(serial.rc, IMA_OK);
            EXPECT_TRUE(results[k][j] == serial);
        }
    }
}

}  // namespace
