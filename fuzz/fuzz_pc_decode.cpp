// Fuzz target for ima_pc_decode: arbitrary bytes, lengths and layouts, checked
// against the plain reference decoder and guards around the output.
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "nibwell.h"
#include "reference.h"
#include "tables/tables.h"

namespace {

// Turns the fuzz bytes into one ima_pc_decode call: two selector bytes choose the layout and the
// length, and what remains is the encoded data. The output lies between two runs of kPad guard
// samples. A refused layout must leave the whole buffer unchanged, while an accepted one must
// match the reference decoder sample for sample.
constexpr int16_t kGuard = 0x5A5A;
constexpr int64_t kPad = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    nwfuzz::reader in(data, size);
    const uint8_t layout_sel = in.byte();
    const uint8_t length_sel = in.byte();
    int32_t layout;
    switch (layout_sel & 7) {
        case 0:
        case 1:
        case 2:
            layout = IMA_PC_MONO;
            break;
        case 3:
        case 4:
        case 5:
            layout = IMA_PC_STEREO;
            break;
        case 6:  // small values on both sides of the two layouts: -8 .. 23
            layout = static_cast<int32_t>(layout_sel >> 3) - 8;
            break;
        default:
            layout = in.take<int32_t>();
    }
    // Copied after the selectors, and any raw layout value, have been consumed. The vector holds
    // exactly the remaining bytes, so a sanitizer can catch a read past them.
    const std::vector<uint8_t> bytes(data + (size - in.left()), data + size);
    const int64_t avail = static_cast<int64_t>(bytes.size());
    int64_t n;
    switch (length_sel & 7) {
        case 0:
            // Asks for at most 31 bytes, capped at what is there: selector 0x50 gives 10, or fewer
            // if the input is shorter.
            n = length_sel >> 3 < avail ? length_sel >> 3 : avail;
            break;
        case 1:
            n = -1 - (length_sel >> 3);
            break;
        case 2:
            n = length_sel & 8 ? INT64_MIN : 0;
            break;
        default:
            n = avail;
    }

    // Each byte yields two samples, so 5 bytes need 10 plus 16 guards. Testing n first keeps
    // INT64_MIN from being doubled.
    const int64_t produced = n > 0 ? 2 * n : 0;
    std::vector<int16_t> out(static_cast<size_t>(produced + 2 * kPad), kGuard);
    int16_t *o = out.data() + kPad;
    const int32_t rc = ima_pc_decode(bytes.data(), n, layout, o);

    // The tables are built even by a call that is refused.
    FUZZ_CHECK(nibwell::tables_ready());
    if (layout != IMA_PC_MONO && layout != IMA_PC_STEREO) {
        FUZZ_CHECK(rc == IMA_ERR_ARG);
        for (int16_t v : out) FUZZ_CHECK(v == kGuard);
        return 0;
    }
    FUZZ_CHECK(rc == IMA_OK);
    for (int64_t k = 0; k < kPad; ++k) {
        FUZZ_CHECK(out[k] == kGuard);
        FUZZ_CHECK(out[kPad + produced + k] == kGuard);
    }
    // A zero or negative length with a valid layout is a success that writes nothing, so there is
    // nothing to compare.
    if (n <= 0) return 0;

    const std::vector<int16_t> want = nwtest::ref_pc_decode(bytes.data(), n, layout);
    for (int64_t k = 0; k < produced; ++k) FUZZ_CHECK(o[k] == want[static_cast<size_t>(k)]);
    return 0;
}
