/* Test audio for the benchmarks and the quality report: three deterministic
 * signals and a reader for 16-bit PCM WAV files. Plain C. */
#ifndef NIBWELL_BENCH_AUDIO_H
#define NIBWELL_BENCH_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NW_AUDIO_RATE 44100

enum nw_signal_kind {
    NW_SPEECH = 0, /* voiced syllables through moving formants, fricatives, pauses */
    NW_MUSIC = 1,  /* decaying chords over a bass line, with hi-hat bursts */
    NW_NOISE = 2,  /* coloured noise with full-scale clicks, steps and bursts */
    NW_SIGNAL_KINDS = 3
};

/* Short name of a kind: "speech", "music", "noise". */
const char *nw_signal_name(int kind);

/* Fills x[0 .. n-1] with the signal, values in -32768 .. 32767. The same kind
 * and n always give the same samples. */
void nw_make_signal(int kind, int32_t *x, int64_t n);

/* Reads channel 0 of a 16-bit PCM WAV file into a malloc'd array (*x, *n
 * samples; the caller frees it). Returns 0, or -1 with a message in err. */
int nw_read_wav(const char *path, int32_t **x, int64_t *n, char *err, int err_size);

#ifdef __cplusplus
}
#endif

#endif
