/* The toolkit's records as the C compiler lays them out: "record size" and
 * "record.field offset" lines, for the binding's ctypes mirror to match. */
#include <stddef.h>
#include <stdio.h>

#include "nibwell_host.h"

/* Prints the size of five records and the offsets of their listed fields to standard output, one
   per line. Both macros take the text and the number from the same argument, so a printed name
   cannot drift from what was measured. */
#define SIZE(t) printf(#t " %zu\n", sizeof(t))
/* The `#` operator turns the arguments into text, so `FIELD(nibwell_layout, rate)` prints
   `nibwell_layout.rate`, a space and the offset in bytes. offsetof cannot take a bit-field, and a
   renamed field stops the build here. */
#define FIELD(t, f) printf(#t "." #f " %zu\n", offsetof(t, f))

int main(void) {
    SIZE(nibwell_mid_settings);
    FIELD(nibwell_mid_settings, look);
    FIELD(nibwell_mid_settings, fork);
    FIELD(nibwell_mid_settings, cap);
    FIELD(nibwell_mid_settings, band);
    FIELD(nibwell_mid_settings, near_codes);
    FIELD(nibwell_mid_settings, ends);
    FIELD(nibwell_mid_settings, reserved);
    SIZE(nibwell_encoder);
    FIELD(nibwell_encoder, kind);
    FIELD(nibwell_encoder, survivors);
    FIELD(nibwell_encoder, chunk);
    FIELD(nibwell_encoder, policy);
    FIELD(nibwell_encoder, unchecked);
    FIELD(nibwell_encoder, reserved);
    FIELD(nibwell_encoder, mid);
    /* Each SIZE line comes before the fields of its record, so the output stays grouped by record. */
    SIZE(nibwell_options);
    FIELD(nibwell_options, encoder);
    FIELD(nibwell_options, carry_index);
    FIELD(nibwell_options, threads);
    FIELD(nibwell_options, progress);
    FIELD(nibwell_options, progress_user);
    SIZE(nibwell_layout);
    FIELD(nibwell_layout, form);
    FIELD(nibwell_layout, channels);
    FIELD(nibwell_layout, rate);
    FIELD(nibwell_layout, block_align);
    FIELD(nibwell_layout, pad_last);
    FIELD(nibwell_layout, nibbles);
    FIELD(nibwell_layout, start_predictor);
    FIELD(nibwell_layout, start_index);
    FIELD(nibwell_layout, planar);
    FIELD(nibwell_layout, reserved);
    /* A field added inside existing padding can leave the size unchanged, so it needs its own
       FIELD line to show up. */
    SIZE(nibwell_wav_info);
    FIELD(nibwell_wav_info, format_tag);
    FIELD(nibwell_wav_info, form);
    FIELD(nibwell_wav_info, channels);
    FIELD(nibwell_wav_info, rate);
    FIELD(nibwell_wav_info, block_align);
    FIELD(nibwell_wav_info, bits_per_sample);
    FIELD(nibwell_wav_info, samples_per_block);
    FIELD(nibwell_wav_info, reserved);
    FIELD(nibwell_wav_info, frames);
    FIELD(nibwell_wav_info, blocks);
    FIELD(nibwell_wav_info, data_offset);
    FIELD(nibwell_wav_info, data_length);
    return 0;
}
