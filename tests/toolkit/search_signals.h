// Generated test signals for the toolkit's search tests: tones, clicks, clamps, silence, noise.
#ifndef NIBWELL_TESTS_SEARCH_SIGNALS_H
#define NIBWELL_TESTS_SEARCH_SIGNALS_H

#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace signals {

struct signal {
    std::string name;
    std::vector<int32_t> samples;
};

inline uint32_t next_random(uint32_t *state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

// Each kind is chosen to reach a different corner of the search: merges at
// one state (silence), clamped reconstructions (full-scale square), sudden
// jumps that need a high step index (clicks), and plain busy material.
inline std::vector<signal> make_all(int64_t length, uint32_t seed) {
    std::vector<signal> out;
    uint32_t random = seed;
    std::vector<int32_t> tone, clicks, square, silence(length, 0), noise, mixed;
    for (int64_t i = 0; i < length; ++i) {
        tone.push_back(
            int32_t(lround(9000.0 * sin(0.05 * double(i)) + 3000.0 * sin(0.31 * double(i) + 1.0))));
        clicks.push_back(i % 97 == 5 ? (i % 2 ? 30000 : -29000) : int32_t(i % 7) - 3);
        square.push_back((i / 23) % 2 ? 32767 : -32768);
        noise.push_back(int32_t(next_random(&random) % 65536) - 32768);
        int32_t quiet = int32_t(next_random(&random) % 41) - 20;
        mixed.push_back((i / 200) % 3 == 0 ? quiet : tone.back() + quiet);
    }
    out.push_back({"tone", tone});
    out.push_back({"clicks", clicks});
    out.push_back({"square", square});
    out.push_back({"silence", silence});
    out.push_back({"noise", noise});
    out.push_back({"mixed", mixed});
    return out;
}

}  // namespace signals

#endif
