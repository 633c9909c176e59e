/* nibwell: IMA ADPCM encoders (greedy, beam, wide search) and decoders. */
#ifndef NIBWELL_H
#define NIBWELL_H

#include <stddef.h>
#include <stdint.h>

/* NIBWELL_API marks the exported functions. The library's own build defines
 * NIBWELL_BUILDING; a consumer sees an import (Windows) or nothing. */
#if defined(_WIN32)
#if defined(NIBWELL_BUILDING)
#define NIBWELL_API __declspec(dllexport)
#else
#define NIBWELL_API __declspec(dllimport)
#endif
#elif defined(NIBWELL_BUILDING)
#define NIBWELL_API __attribute__((visibility("default")))
#else
#define NIBWELL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Every coding function returns one of these as int32_t. */
#define IMA_OK 0               /* the call did its work and wrote its outputs */
#define IMA_ERR_ARG (-1)       /* an argument is out of range; nothing written */
#define IMA_ERR_NOMEM (-2)     /* a work buffer could not be allocated; nothing written */
#define IMA_ERR_CALLBACK (-3)  /* the selection callback returned other than 1 */
#define IMA_ERR_SELECTION (-4) /* the chosen survivors are not a valid selection */

/* Layouts of ima_pc_decode. */
#define IMA_PC_MONO 1   /* one channel, two consecutive samples per byte */
#define IMA_PC_STEREO 2 /* two channels, one sample of each per byte */

/* Xbox ADPCM block geometry. */
#define IMA_XBOX_BLOCK_BYTES 36   /* bytes per channel per block */
#define IMA_XBOX_BLOCK_SAMPLES 64 /* samples per channel per block */
#define IMA_XBOX_MAX_CHANNELS 8   /* channels accepted: 1 .. 8 */

/* Counters that ima_xbox_decode fills in full on every successful call. */
typedef struct ima_xbox_stats {
    int64_t blocks;           /* whole blocks: length / (36 * channels) */
    int64_t clamped_indices;  /* headers whose step index was above 88 */
    int64_t reserved_nonzero; /* headers whose reserved byte was not 0 */
    int64_t discontinuities;  /* headers not continuing their channel's state */
    int64_t trailing_bytes;   /* length - blocks * 36 * channels */
} ima_xbox_stats;

/* Counters that ima_wide adds to (never clears); the host zeroes them. */
typedef struct ima_wide_stats {
    int64_t samples;      /* samples whose processing began */
    int64_t selections;   /* samples whose survivors were chosen, not taken whole */
    int64_t callbacks;    /* calls of the selection callback, refused ones too */
    int64_t reselections; /* fast mode: earlier samples offered again */
} ima_wide_stats;

/* Selection callback of ima_wide. When called, costs_out[0 .. n-1] holds the
 * cost of each candidate in ascending coder-state order (predictor, then step
 * index), with n > K. Write K distinct indices in 0 .. n-1 into selection_in
 * (entry j becomes survivor j) and return 1; any other value stops the search.
 * It runs on the calling thread and may call any function of this library. */
typedef int32_t (*ima_select_fn)(int64_t n);

/* Identification: "nibwell abi=1 src=" and the 40 hex digits of the source
 * revision. Same static string on every call; never free it. */
NIBWELL_API const char *nibwell_info(void);

/* Greedy encoder: for each sample the code whose reconstruction is nearest.
 * samples and codes hold count elements (count <= 0 encodes nothing);
 * state_out receives the final predictor and step index. Pass them back as
 * predictor and step_index to continue the stream.
 * Returns IMA_OK, or IMA_ERR_ARG for a step index outside 0 .. 88 (nothing
 * written). Samples beyond -32768 .. 32767 are not rejected: they are coded as
 * if every difference were computed exactly. Allocates nothing; thread-safe. */
NIBWELL_API int32_t ima_greedy(const int32_t *samples, int64_t count, int32_t predictor,
                               int32_t step_index, uint8_t *codes, int32_t *state_out);

/* Beam encoder: keeps the four cheapest paths (sum of squared errors) and
 * commits the cheapest every `chunk` samples. Arrays as for ima_greedy; to
 * continue a stream in several calls, make every call but the last cover a
 * whole number of chunks, with the same chunk.
 * Allocates two work buffers of 4 * L bytes, L = min(chunk, count), or 1 when
 * count <= 0; they are released before the call returns. Any L is served if
 * the heap grants the buffers; a size that size_t cannot hold is refused.
 * Samples beyond -32768 .. 32767 are not rejected: differences and errors are
 * formed exactly, and a path's cost is its exact sum of squared errors,
 * saturated at INT64_MAX (in-range samples add at most 65535^2 each, so
 * only such samples reach it in a chunk below 2^31 samples); paths whose
 * costs both saturate count as equal, so the earlier-created one ranks first.
 * Returns IMA_OK; IMA_ERR_ARG for a step index outside 0 .. 88 or chunk < 1;
 * IMA_ERR_NOMEM when the buffers cannot be had (also for count <= 0).
 * Nothing is written on failure. Thread-safe. */
NIBWELL_API int32_t ima_beam4(const int32_t *samples, int64_t count, int32_t predictor,
                              int32_t step_index, int64_t chunk, uint8_t *codes,
                              int32_t *state_out);

/* Wide search encoder: keeps up to `survivors` (K, 1 .. 64) paths scored by
 * the sum of weights[t] * error^2, and calls `select` whenever more than K
 * coder states compete. costs_out holds 16 * K doubles, selection_in K
 * entries, samples, weights and codes count elements, state_out two. `stats`
 * may be NULL; otherwise its counters are added to.
 * prune = 0 is plain mode: every choice goes to the host. Any other value is
 * fast mode: the library takes the K cheapest itself unless the K-th and
 * (K+1)-th costs tie, and gives the same codes as plain mode for a host that
 * answers with the K cheapest whenever they are unambiguous (and no cost is
 * NaN). It may offer an earlier sample's costs again (the host cannot
 * tell); an answer to such an offer that names a candidate dearer than the
 * K-th lowest cost of the list ends the call with IMA_ERR_SELECTION.
 * A NULL `select` is accepted; a search that needs a choice then ends with
 * IMA_ERR_CALLBACK (not counted as a callback).
 * Samples may be any 32-bit value; errors are formed exactly. The work
 * buffers are about 148 KiB plus 2 * K bytes per sample.
 * Returns IMA_OK; IMA_ERR_ARG (step index outside 0 .. 88, K outside 1 .. 64);
 * IMA_ERR_NOMEM (also when 2 * K * count bytes cannot exist);
 * IMA_ERR_CALLBACK (the callback returned other than 1); IMA_ERR_SELECTION
 * (an invalid answer, or in fast mode NaN costs). Codes and state are
 * written only on IMA_OK; on a callback or selection failure costs_out and
 * stats hold what the search got to.
 * Thread-safe; the callback may call this library again. */
NIBWELL_API int32_t ima_wide(const int32_t *samples, const double *weights, int64_t count,
                             int32_t predictor, int32_t step_index, int32_t survivors,
                             int32_t prune, double *costs_out, const int64_t *selection_in,
                             ima_select_fn select, uint8_t *codes, int32_t *state_out,
                             ima_wide_stats *stats);

/* Nibble-stream decoder. data holds n bytes of two codes each (low nibble
 * first); out receives 2n samples. IMA_PC_MONO: samples in stream order.
 * IMA_PC_STEREO: planar, channel one in out[0 .. n-1], channel two in
 * out[n .. 2n-1]. Every channel starts at predictor 0, step index 0.
 * Returns IMA_OK (also for n <= 0, writing nothing), or IMA_ERR_ARG for
 * another layout (nothing written). Allocates nothing; thread-safe. */
NIBWELL_API int32_t ima_pc_decode(const uint8_t *data, int64_t n, int32_t layout, int16_t *out);

/* Xbox ADPCM block decoder, 1 .. 8 channels, 36 bytes per channel per block.
 * With B = length / (36 * channels) whole blocks, out receives
 * channels * B * 64 samples, planar (channel j at out[j * B * 64]). `stats`
 * is required and is filled in full before decoding. Trailing bytes are
 * counted, not decoded. Returns IMA_OK, or IMA_ERR_ARG for a channel count
 * outside 1 .. 8 (out and stats untouched). Allocates nothing; thread-safe. */
NIBWELL_API int32_t ima_xbox_decode(const uint8_t *data, int64_t length, int32_t channels,
                                    int16_t *out, ima_xbox_stats *stats);

#ifdef __cplusplus
}
#endif

#endif /* NIBWELL_H */
