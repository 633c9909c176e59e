/* nibwell host toolkit: survivor policies, one encode entry point, block
 * drivers, WAV containers and presets, over the module's six exports. */
#ifndef NIBWELL_HOST_H
#define NIBWELL_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "nibwell.h"

/* NIBWELL_HOST_API marks the toolkit's functions. Its own build defines
 * NIBWELL_HOST_BUILDING; a consumer of the shared module sees an import
 * (Windows) or nothing, and one that links the static library defines
 * NIBWELL_HOST_STATIC. */
#if defined(NIBWELL_HOST_STATIC)
#define NIBWELL_HOST_API
#elif defined(_WIN32)
#if defined(NIBWELL_HOST_BUILDING)
#define NIBWELL_HOST_API __declspec(dllexport)
#else
#define NIBWELL_HOST_API __declspec(dllimport)
#endif
#elif defined(NIBWELL_HOST_BUILDING)
#define NIBWELL_HOST_API __attribute__((visibility("default")))
#else
#define NIBWELL_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: the module's IMA_OK .. IMA_ERR_SELECTION, and these. */
#define NIBWELL_ERR_MIRROR (-5) /* the search mirror disagreed with the module */
#define NIBWELL_ERR_FORMAT (-6) /* a container is malformed or not supported */
#define NIBWELL_ERR_SPACE (-7)  /* an output buffer is too small; nothing written */

/* One line naming a result code, e.g. "unknown policy or bad parameter". */
NIBWELL_HOST_API const char *nibwell_strerror(int32_t result);

/* Encoders of nibwell_encode. */
#define NIBWELL_GREEDY 0    /* ima_greedy */
#define NIBWELL_BEAM4 1     /* ima_beam4 with `chunk` */
#define NIBWELL_WIDE_FAST 2 /* ima_wide fast mode, the K cheapest */
#define NIBWELL_WIDE 3      /* ima_wide plain mode, survivors chosen by `policy` */
#define NIBWELL_MID 4       /* the toolkit's own diversity-aware search */

/* What nibwell_encode runs. Zero-initialise, then set what applies. */
typedef struct nibwell_encoder {
    int32_t kind;       /* NIBWELL_GREEDY .. NIBWELL_MID */
    int32_t survivors;  /* K for the wide search, 1 .. 64; 0 means 16 */
    int64_t chunk;      /* beam4's chunk; 0 means 1024 */
    const char *policy; /* NIBWELL_WIDE: a policy string (below), NULL means "cheapest";
                           NIBWELL_MID: its parameters, NULL for its defaults */
    int32_t unchecked;  /* NIBWELL_WIDE: 1 turns the mirror's checks off */
    int32_t reserved;   /* 0 */
} nibwell_encoder;

/* Policy strings, one format for every front end: a name and its parameters
 * separated by ':' ("cheapest", "diverse:2", "lookahead:2:2"). Returns
 * IMA_OK for a string that nibwell_encode accepts, IMA_ERR_ARG otherwise.
 * Parameters left out take the defaults in brackets; ties go to the lower
 * index of the cost list.
 *   cheapest                the K lowest costs
 *   diverse:M               by cost, at most M [2] per step index, then fill
 *   lookahead:L:M           cost plus the error of an L-sample [2] greedy
 *                           continuation, at most M [2] per step index
 *   lookband:L:M:B          the same, branching as lookbranch:L:M:1, at most
 *                           M [2] per band of B [2] step indices
 *   lookbranch:L:M:D:S      lookahead whose first D [1] continued samples
 *                           also try the codes within S [0] positions of the
 *                           nearest (0: the one across the sample) */
NIBWELL_HOST_API int32_t nibwell_policy_check(const char *text);

/* The names of the policies, in a fixed order, and NULL past the last. */
NIBWELL_HOST_API const char *nibwell_policy_name(int32_t i);

/* Counters of one nibwell_encode call: the module's, added to (the caller
 * zeroes them), for the wide search; untouched otherwise. */
typedef ima_wide_stats nibwell_stats;

/* Encodes one channel: samples, weights (NULL means 1.0 each; used by the
 * wide search and NIBWELL_MID, ignored by greedy and beam4) and codes hold
 * count elements; state_out receives the final predictor and step index,
 * which continue the stream in the next call like the module's encoders.
 * Returns IMA_OK; IMA_ERR_ARG for a bad encoder, K, chunk, policy or step
 * index; IMA_ERR_NOMEM; NIBWELL_ERR_MIRROR when a check of the mirror failed.
 * Codes and state are written only on IMA_OK. Thread-safe, and a policy may
 * itself call nibwell_encode (each call keeps its own context). */
NIBWELL_HOST_API int32_t nibwell_encode(const nibwell_encoder *encoder, const int32_t *samples,
                                        const double *weights, int64_t count, int32_t predictor,
                                        int32_t step_index, uint8_t *codes, int32_t *state_out,
                                        nibwell_stats *stats);

/* Presets 0 (fastest) .. 9 (strongest). Fills *encoder and returns IMA_OK,
 * or IMA_ERR_ARG for another level. The returned policy string is static. */
#define NIBWELL_LEVEL_MAX 9

/* The level front ends use when none is given: the highest that encodes
 * 44.1 kHz stereo at least ten times faster than real time on one core. */
#define NIBWELL_LEVEL_DEFAULT 4
NIBWELL_HOST_API int32_t nibwell_preset(int32_t level, nibwell_encoder *encoder);

/* One line describing a preset ("greedy", "wide K=16 lookahead:2:2", ...),
 * or NULL for another level. */
NIBWELL_HOST_API const char *nibwell_preset_describe(int32_t level);

/* The stored forms. */
#define NIBWELL_FORM_IMA_WAV 1  /* WAV format 0x0011, IMA ADPCM blocks */
#define NIBWELL_FORM_XBOX_WAV 2 /* WAV format 0x0069, 36-byte blocks per channel */
#define NIBWELL_FORM_RAW 3      /* headerless nibble stream, ima_pc_decode's layouts */

/* Options of the block drivers. Zero-initialise, then set what applies. */
typedef struct nibwell_options {
    nibwell_encoder encoder;
    int32_t carry_index; /* 0: each block's step index is searched (default);
                            1: carried from the channel's previous block */
    int32_t threads;     /* 0: all cores */
    /* Called now and then from the calling thread with the frames done so
       far and in all; may be NULL. */
    void (*progress)(void *user, int64_t done, int64_t total);
    void *progress_user;
} nibwell_options;

/* Geometry of a stored stream. */
typedef struct nibwell_layout {
    int32_t form;        /* NIBWELL_FORM_* */
    int32_t channels;    /* 1 .. 8 (Xbox), 1 .. 2 (raw), 1 .. 255 (IMA WAV) */
    int32_t rate;        /* frames per second, 1 .. 2^31 - 1; unused by raw */
    int32_t block_align; /* IMA WAV: bytes per block, all channels; 0 picks the
                            default (256 per channel per 11 kHz, a power of two) */
    int32_t pad_last;    /* IMA WAV: 1 pads the last block to full size by
                            repeating the last sample; 0 writes it short */
    int32_t reserved;    /* 0 */
} nibwell_layout;

/* The default IMA WAV block align for a rate and channel count. */
NIBWELL_HOST_API int32_t nibwell_default_block_align(int32_t rate, int32_t channels);

/* Samples per channel in one IMA WAV block of block_align bytes, or 0 when
 * the format cannot hold such a block (not whole 4-byte words per channel,
 * or below 4 bytes per channel). */
NIBWELL_HOST_API int64_t nibwell_ima_block_samples(int32_t block_align, int32_t channels);

/* Bytes of the whole file (header included; raw has none) for `frames`
 * frames in *layout, or a negative result code for a layout that is not
 * valid. block_align 0 is resolved as nibwell_encode_file resolves it. */
NIBWELL_HOST_API int64_t nibwell_file_size(const nibwell_layout *layout, int64_t frames);

/* Encodes interleaved 16-bit PCM (frames x channels) into a whole file of
 * the form: RIFF header with fmt, fact and data chunks, then the blocks; for
 * raw only the stream. out holds capacity bytes; *written receives the size.
 * Returns IMA_OK; IMA_ERR_ARG (layout or options); NIBWELL_ERR_SPACE;
 * IMA_ERR_NOMEM; NIBWELL_ERR_MIRROR. Output is the same for every thread
 * count. */
NIBWELL_HOST_API int32_t nibwell_encode_file(const nibwell_layout *layout,
                                             const nibwell_options *options, const int16_t *pcm,
                                             int64_t frames, uint8_t *out, int64_t capacity,
                                             int64_t *written);

/* What a WAV file holds, as nibwell_wav_parse reads it. */
typedef struct nibwell_wav_info {
    int32_t format_tag; /* the fmt chunk's tag (0xFFFE resolved to its subformat) */
    int32_t form;       /* NIBWELL_FORM_IMA_WAV, NIBWELL_FORM_XBOX_WAV, or 0 */
    int32_t channels;
    int32_t rate;
    int32_t block_align;
    int32_t bits_per_sample;
    int32_t samples_per_block; /* per channel; from the fmt extension or derived */
    int32_t reserved;
    int64_t frames;      /* exact length: the fact chunk's, else from the data */
    int64_t blocks;      /* whole and short blocks in the data chunk */
    int64_t data_offset; /* of the data chunk's first byte in the file */
    int64_t data_length; /* bytes of the data chunk present in the file */
} nibwell_wav_info;

/* Parses a WAV file held in memory. Returns IMA_OK, or NIBWELL_ERR_FORMAT
 * with *reason (if not NULL) set to a static one-line cause ("truncated RIFF
 * header", "data chunk past the end of the file", ...). Never reads outside
 * file[0 .. size - 1]. */
NIBWELL_HOST_API int32_t nibwell_wav_parse(const uint8_t *file, int64_t size,
                                           nibwell_wav_info *info, const char **reason);

/* Decodes an IMA WAV or Xbox WAV file (parsed by nibwell_wav_parse) into
 * interleaved 16-bit PCM of exactly info->frames frames; out holds capacity
 * frames. Returns IMA_OK, NIBWELL_ERR_FORMAT or NIBWELL_ERR_SPACE. */
NIBWELL_HOST_API int32_t nibwell_decode_file(const uint8_t *file, int64_t size,
                                             const nibwell_wav_info *info, int16_t *out,
                                             int64_t capacity);

/* Decodes IMA WAV blocks (format 0x0011 data, block_align bytes each, the
 * last one possibly short) into interleaved PCM, each block from its header.
 * Writes at most max_frames frames and returns how many, or a negative
 * result code for a geometry the format cannot hold. */
NIBWELL_HOST_API int64_t nibwell_ima_wav_decode(const uint8_t *data, int64_t length,
                                                int32_t channels, int32_t block_align, int16_t *out,
                                                int64_t max_frames);

/* Packing helpers for hosts that keep codes of their own (one code per byte,
 * as the encoders write them). */

/* Two codes per byte, low nibble first: n codes into (n + 1) / 2 bytes; an
 * odd last byte has a high nibble of 0. */
NIBWELL_HOST_API void nibwell_pack_mono(const uint8_t *codes, int64_t n, uint8_t *out);

/* One code of each channel per byte, the first channel in the low nibble:
 * n bytes. */
NIBWELL_HOST_API void nibwell_pack_stereo(const uint8_t *left, const uint8_t *right, int64_t n,
                                          uint8_t *out);

/* One Xbox block of `channels` (1 .. 8): out receives 36 * channels bytes,
 * the headers (first sample, step index, reserved 0) of every channel, then
 * the data words interleaved by channel. codes holds 63 codes per channel,
 * channel j's at codes[63 * j]; position 64 of each channel is written as 0. */
NIBWELL_HOST_API void nibwell_pack_xbox_block(int32_t channels, const int16_t *first_samples,
                                              const int32_t *step_indices, const uint8_t *codes,
                                              uint8_t *out);

#ifdef __cplusplus
}
#endif

#endif /* NIBWELL_HOST_H */
