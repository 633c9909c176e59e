// The classic coder: worked vectors, what a decoder makes of its codes, continuation, extremes.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"
#include "search_signals.h"

namespace {

nibwell_encoder classic() {
    nibwell_encoder e;
    EXPECT_EQ(nibwell_encoder_parse("classic", &e, nullptr), NIBWELL_OK);
    return e;
}

struct coded {
    std::vector<uint8_t> codes;
    int32_t state[2];
};

coded encode(const nibwell_encoder &e, const std::vector<int32_t> &x, int32_t p, int32_t i) {
    coded c{std::vector<uint8_t>(x.size() + 1, 0xAA), {-7, -7}};
    EXPECT_EQ(nibwell_encode(&e, x.data(), nullptr, int64_t(x.size()), p, i, c.codes.data(),
                             c.state, nullptr),
              NIBWELL_OK);
    EXPECT_EQ(c.codes.back(), 0xAA) << "write past the codes";
    c.codes.pop_back();
    return c;
}

// Worked by hand from the reference algorithm. The first is what Python's
// audioop.lin2adpcm gives for these samples (its byte 0x7F, state (44, 24));
// the second shows successive approximation where it is not the nearest
// code: 6 from (0, 0) takes code 3 (reconstruction 4), where 4 (7) is nearer.
TEST(ClassicCoder, WorkedVectors) {
    const struct {
        std::vector<int32_t> x;
        int32_t p, i;
        std::vector<uint8_t> codes;
        int32_t end_p, end_i;
    } cases[] = {
        {{1000, -2000, 3000}, 0, 0, {7, 15, 7}, 44, 24},
        {{6}, 0, 0, {3}, 4, 0},
        {{32767}, 32700, 88, {0}, 32767, 87},
        {{-32768}, -32700, 88, {8}, -32768, 87},
    };
    for (const auto &c : cases) {
        const coded got = encode(classic(), c.x, c.p, c.i);
        EXPECT_EQ(got.codes, c.codes) << c.x[0];
        EXPECT_EQ(got.state[0], c.end_p) << c.x[0];
        EXPECT_EQ(got.state[1], c.end_i) << c.x[0];
    }
    EXPECT_EQ(encode(nibwell_encoder{}, {6}, 0, 0).codes, std::vector<uint8_t>{4});  // greedy
}

// The coder tracks the decoder: its final state is what a plain decoder
// reaches from its codes, so a stream continues across calls split anywhere.
TEST(ClassicCoder, CodesDecodeToItsStateAndContinueAcrossCalls) {
    for (const signals::signal &s : signals::make_all(900, 21)) {
        const coded whole = encode(classic(), s.samples, 0, 0);
        int32_t end_index;
        const std::vector<int16_t> y = blocktest::decode_codes(
            whole.codes.data(), int64_t(whole.codes.size()), 0, 0, &end_index);
        EXPECT_EQ(whole.state[0], y.back()) << s.name;
        EXPECT_EQ(whole.state[1], end_index) << s.name;
        for (size_t split : {size_t(1), size_t(333), s.samples.size() - 1}) {
            const std::vector<int32_t> a(s.samples.begin(), s.samples.begin() + long(split));
            const std::vector<int32_t> b(s.samples.begin() + long(split), s.samples.end());
            const coded first = encode(classic(), a, 0, 0);
            const coded second = encode(classic(), b, first.state[0], first.state[1]);
            std::vector<uint8_t> joined = first.codes;
            joined.insert(joined.end(), second.codes.begin(), second.codes.end());
            EXPECT_EQ(joined, whole.codes) << s.name << " split " << split;
            EXPECT_EQ(second.state[0], whole.state[0]) << s.name;
        }
    }
}

// Any 32-bit sample and start: differences are formed wide enough, and the
// reconstruction stays clamped (UBSan watches the arithmetic).
TEST(ClassicCoder, ExtremeInputsStayInRange) {
    std::vector<int32_t> x;
    uint32_t r = 5;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t v = signals::next_random(&r);
        x.push_back(v % 3 == 0 ? (v & 1 ? INT32_MAX : INT32_MIN) : int32_t(v % 200001) - 100000);
    }
    for (int32_t start : {INT32_MIN, -32768, 0, 32767, INT32_MAX}) {
        const coded c = encode(classic(), x, start, 88);
        for (uint8_t code : c.codes) ASSERT_LT(code, 16);
        EXPECT_GE(c.state[0], -32768);
        EXPECT_LE(c.state[0], 32767);
    }
    const coded none = encode(classic(), {}, 123456, 17);
    EXPECT_EQ(none.state[0], 123456);
    EXPECT_EQ(none.state[1], 17);
}

}  // namespace
