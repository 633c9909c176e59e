// Nibble-stream decoder: every channel starts at predictor 0, step index 0.
#include "pc_decode.h"

#include "nibwell.h"
#include "tables/tables.h"

namespace nibwell {

namespace {

// The step index is held as its row of decode_rows: the read that gives a
// code's delta also gives the next row, so the chain from one code to the
// next is a single load.
struct channel {
    int32_t p = 0;
    const decode_entry *row = decode_rows[0];
    // One table step per code; the clamped value is what the next code starts
    // from. Takes the code times 16, the entry's byte offset in its row, which
    // a nibble in the high half of a byte already is once masked.
    int16_t step(unsigned code16) {
        const decode_entry &e = *reinterpret_cast<const decode_entry *>(
            reinterpret_cast<const char *>(row) + code16);  // [s][code] of both tables
        p = clamp_rarely(p + e.delta);
        row = e.next_row;
        return static_cast<int16_t>(p);
    }
};
static_assert(sizeof(decode_entry) == 16, "entries are addressed as code * 16");

}  // namespace

int32_t decode_pc(const uint8_t *data, int64_t n, int32_t layout, int16_t *out) {
    init_tables();  // before the layout test: a bad layout still builds them
    if (layout != IMA_PC_MONO && layout != IMA_PC_STEREO) return IMA_ERR_ARG;
    // Each byte is read once into a local: a store to out may alias data as
    // far as the compiler knows, and would otherwise force a reload.
    if (layout == IMA_PC_MONO) {
        channel a;
        for (int64_t k = 0; k < n; ++k) {
            const unsigned b = data[k];
            out[2 * k] = a.step((b << 4) & 0xF0);
            out[2 * k + 1] = a.step(b & 0xF0);
        }
    } else {
        // The two channels are independent chains, so their steps overlap.
        channel a, b;
        int16_t *out_b = out + (n > 0 ? n : 0);
        int64_t k = 0;
        for (; k + 2 <= n; k += 2) {
            const unsigned v = data[k] | unsigned{data[k + 1]} << 8;
            out[k] = a.step((v << 4) & 0xF0);
            out_b[k] = b.step(v & 0xF0);
            out[k + 1] = a.step((v >> 4) & 0xF0);
            out_b[k + 1] = b.step((v >> 8) & 0xF0);
        }
        if (k < n) {
            const unsigned v = data[k];
            out[k] = a.step((v << 4) & 0xF0);
            out_b[k] = b.step(v & 0xF0);
        }
    }
    return IMA_OK;
}

}  // namespace nibwell
