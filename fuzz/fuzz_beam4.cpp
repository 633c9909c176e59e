// Fuzz target for ima_beam4: arbitrary samples, predictors, step indices and
// chunks, and refused heap requests. Oracle: codes 0..15 that decode by table
// to the returned state; chunk 1 equal to ima_greedy on 16-bit input; a chunk
// beyond the count equal to the count; continuation over whole chunks; heap
// use within 8 bytes per effective chunk sample; nothing written on failure.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "heap_refusal.h"
#include "nibwell.h"
#include "reference.h"

namespace {

constexpr uint8_t kGuard = 0xAA;
constexpr int32_t kStateGuard = -7;

struct run {
    int32_t rc;
    std::vector<uint8_t> codes;  // count + 1 bytes, the last a guard
    int32_t state[3];
    int requests;
    size_t bytes;  // largest single request
};

run encode(const std::vector<int32_t> &x, int64_t count, int32_t p, int32_t s, int64_t chunk,
           int refuse_at) {
    run r{0,
          std::vector<uint8_t>(x.size() + 1, kGuard),
          {kStateGuard, kStateGuard, kStateGuard},
          0,
          0};
    nwtest::heap_refusal heap(refuse_at);
    r.rc = ima_beam4(x.data(), count, p, s, chunk, r.codes.data(), r.state);
    r.requests = heap.requests();
    r.bytes = heap.largest();
    return r;
}

void check_untouched(const run &r) {
    for (uint8_t c : r.codes) FUZZ_CHECK(c == kGuard);
    for (int32_t v : r.state) FUZZ_CHECK(v == kStateGuard);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    nwfuzz::reader in(data, size);
    const uint8_t flags = in.byte();
    const int32_t predictor = flags & 1 ? in.sample() : in.take<int16_t>();
    const int32_t step = in.step_index();
    const uint8_t chunk_sel = in.byte();
    int64_t chunk_arg = 0;
    if ((chunk_sel & 7) == 6) chunk_arg = in.take<int64_t>();
    std::vector<int32_t> x;
    while (in.left() > 0 && x.size() < 2048) x.push_back(in.sample());
    const int64_t count = static_cast<int64_t>(x.size());
    int64_t chunk;
    switch (chunk_sel & 7) {
        case 0:
            chunk = 1;
            break;
        case 1:
            chunk = count + (chunk_sel >> 3);
            break;
        case 2:
            chunk = chunk_sel & 8 ? INT64_MAX : int64_t{1} << 40;
            break;
        case 3:
            chunk = -static_cast<int64_t>(chunk_sel >> 3);
            break;  // 0 or negative
        case 6:
            chunk = chunk_arg;
            break;
        default:
            chunk = 1 + (chunk_sel >> 3);
    }
    const int refuse_at = (flags >> 1) & 3;  // 0: none refused

    const bool bad = static_cast<uint32_t>(step) > 88 || chunk < 1;
    const run r = encode(x, count, predictor, step, chunk, refuse_at);
    if (bad) {
        FUZZ_CHECK(r.rc == IMA_ERR_ARG);
        FUZZ_CHECK(r.requests == 0);
        check_untouched(r);
        return 0;
    }
    FUZZ_CHECK(r.requests >= 1 && r.requests <= 2);
    if (refuse_at > 0 && refuse_at <= r.requests) {
        FUZZ_CHECK(r.rc == IMA_ERR_NOMEM);
        check_untouched(r);
        return 0;
    }
    FUZZ_CHECK(r.rc == IMA_OK);
    FUZZ_CHECK(r.codes[x.size()] == kGuard && r.state[2] == kStateGuard);
    for (size_t t = 0; t < x.size(); ++t) FUZZ_CHECK(r.codes[t] <= 15);
    const nwtest::decoded d = nwtest::table_decode(r.codes.data(), count, predictor, step);
    FUZZ_CHECK(d.predictor == r.state[0] && d.step_index == r.state[1]);

    // Work buffers sized by the effective chunk, whatever the chunk argument.
    const int64_t eff = chunk <= count ? chunk : (count > 0 ? count : 1);
    FUZZ_CHECK(r.bytes <= static_cast<size_t>(8 * eff));

    if (chunk > count && count > 0) {
        const run whole = encode(x, count, predictor, step, count, 0);
        FUZZ_CHECK(whole.rc == IMA_OK && whole.codes == r.codes);
        FUZZ_CHECK(whole.state[0] == r.state[0] && whole.state[1] == r.state[1]);
    }

    bool in_range = nwfuzz::in16(predictor);
    for (int32_t v : x) in_range &= nwfuzz::in16(v);
    if (chunk == 1 && in_range) {
        std::vector<uint8_t> g(x.size() + 1, kGuard);
        int32_t gs[2];
        FUZZ_CHECK(ima_greedy(x.data(), count, predictor, step, g.data(), gs) == IMA_OK);
        FUZZ_CHECK(g == r.codes);
        FUZZ_CHECK(gs[0] == r.state[0] && gs[1] == r.state[1]);
    }

    // Two calls, the first over a whole number of chunks, continue the stream.
    if (count > 1 && chunk < count) {
        const int64_t whole_chunks = (count - 1) / chunk;
        const int64_t cut = chunk * (1 + static_cast<int64_t>(flags >> 3) % whole_chunks);
        std::vector<uint8_t> again(x.size() + 1, kGuard);
        int32_t mid[2], end[2];
        FUZZ_CHECK(ima_beam4(x.data(), cut, predictor, step, chunk, again.data(), mid) == IMA_OK);
        FUZZ_CHECK(ima_beam4(x.data() + cut, count - cut, mid[0], mid[1], chunk, again.data() + cut,
                             end) == IMA_OK);
        FUZZ_CHECK(again == r.codes);
        FUZZ_CHECK(end[0] == r.state[0] && end[1] == r.state[1]);
    }
    return 0;
}
