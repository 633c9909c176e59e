// Presets: every level is a valid encoder with a description, and only levels 0 .. 9 exist.
#include <gtest/gtest.h>

#include <vector>

#include "nibwell_host.h"

// Encodes one fixed signal with each preset level up to NIBWELL_LEVEL_MAX, and checks that the
// levels just outside the range give an error and no description.
TEST(Presets, EveryLevelEncodesAndOthersAreRefused) {
    std::vector<int32_t> x(300);
    // Multiplying by 7919 scatters the samples over -10000 to 9999: index 1 gives -2081 and index
    // 3 gives -6243.
    for (size_t i = 0; i < x.size(); ++i) x[i] = int32_t((i * 7919) % 20000) - 10000;
    for (int32_t level = 0; level <= NIBWELL_LEVEL_MAX; ++level) {
        nibwell_encoder e{};
        ASSERT_EQ(nibwell_preset(level, &e), IMA_OK) << level;
        ASSERT_NE(nibwell_preset_describe(level), nullptr) << level;
        std::vector<uint8_t> codes(x.size());
        int32_t state[2];
        EXPECT_EQ(nibwell_encode(&e, x.data(), nullptr, int64_t(x.size()), 0, 0, codes.data(),
                                 state, nullptr),
                  IMA_OK)
            << level;
    }
    nibwell_encoder e{};
    for (int32_t level : {-1, NIBWELL_LEVEL_MAX + 1}) {
        EXPECT_EQ(nibwell_preset(level, &e), IMA_ERR_ARG);
        EXPECT_EQ(nibwell_preset_describe(level), nullptr);
    }
}
