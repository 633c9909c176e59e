// Nibble-stream decoder: every channel starts at predictor 0, step index 0.
#include "pc_decode.h"

#include "nibwell.h"
#include "tables/tables.h"

namespace nibwell {

namespace {

// The step index is held as its row of decode_rows: the read of the code's
// next row is the only link from one code to the next.
struct channel {
    int32_t p = 0;
    const decode_row *row = &decode_rows[0];
    // One table step per code; the clamped value is what the next code starts from.
    int16_t step(unsigned c) {
        p = clamp_rarely(p + row->delta[c]);  // delta_table[s][c]
        row = row->next[c];                   // next_index_table[s][c]
        return static_cast<int16_t>(p);
    }
};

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
            out[2 * k] = a.step(b & 15);
            out[2 * k + 1] = a.step(b >> 4);
        }
    } else {
        // The two channels are independent chains, so their steps overlap.
        channel a, b;
        int16_t *out_b = out + (n > 0 ? n : 0);
        for (int64_t k = 0; k < n; ++k) {
            const unsigned v = data[k];
            out[k] = a.step(v & 15);
            out_b[k] = b.step(v >> 4);
        }
    }
    return IMA_OK;
}

}  // namespace nibwell
