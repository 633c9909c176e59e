/* A tiny consumer of the installed tree: encodes a tone with an encoder
 * given by its text into an IMA WAV file in memory, parses and decodes it
 * back, and checks it. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nibwell_host.h"

int main(void) {
    enum { FRAMES = 4000 };
    static int16_t pcm[FRAMES], back[FRAMES];
    nibwell_layout layout;
    nibwell_options options;
    nibwell_wav_info info;
    const char *reason = NULL;
    uint8_t *file;
    int64_t size, written = 0;
    double err = 0, sig = 0;
    int i;
    for (i = 0; i < FRAMES; ++i) pcm[i] = (int16_t)(8000 * sin(i * 0.05));
    memset(&layout, 0, sizeof layout);
    memset(&options, 0, sizeof options);
    layout.form = NIBWELL_FORM_IMA_WAV;
    layout.channels = 1;
    layout.rate = 22050;
    if (nibwell_host_version() != NIBWELL_HOST_VERSION_NUMBER ||
        nibwell_encoder_parse(nibwell_preset_text(1), &options.encoder, &reason) != NIBWELL_OK)
        return 1;
    size = nibwell_file_size(&layout, FRAMES);
    if (size <= 0 || !(file = malloc((size_t)size))) return 1;
    if (nibwell_encode_file(&layout, &options, pcm, FRAMES, file, size, &written) != NIBWELL_OK ||
        nibwell_wav_parse(file, written, &info, &reason) != NIBWELL_OK || info.frames != FRAMES ||
        nibwell_decode_file(file, written, &info, back, FRAMES) != NIBWELL_OK) {
        fprintf(stderr, "consumer: %s\n", reason ? reason : "encode or decode failed");
        return 1;
    }
    for (i = 0; i < FRAMES; ++i) {
        sig += (double)pcm[i] * pcm[i];
        err += (double)(pcm[i] - back[i]) * (pcm[i] - back[i]);
    }
    free(file);
    if (!(err > 0 && 10 * log10(sig / err) > 30)) return 1;
    printf("%s: %.1f dB\n", nibwell_info(), 10 * log10(sig / err));
    return 0;
}
