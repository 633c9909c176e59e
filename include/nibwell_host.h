/* nibwell toolkit: one text form for every encoder, presets, one encode
 * entry point, block drivers and decoders of every stored form, WAV
 * containers and packing helpers, over the module's six exports. */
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

/* The toolkit's version. The major number changes whenever a record of this
 * header changes its layout or a function its meaning; the build, the
 * pkg-config files, the Python package and `nibwell --version` take it from
 * here. */
#define NIBWELL_HOST_VERSION_MAJOR 2
#define NIBWELL_HOST_VERSION_MINOR 0
#define NIBWELL_HOST_VERSION_PATCH 0
#define NIBWELL_HOST_VERSION_NUMBER                                          \
    (NIBWELL_HOST_VERSION_MAJOR * 10000 + NIBWELL_HOST_VERSION_MINOR * 100 + \
     NIBWELL_HOST_VERSION_PATCH)

/* The version of the library actually linked or loaded, as
 * NIBWELL_HOST_VERSION_NUMBER: compare the two to refuse a library of
 * another major version. */
NIBWELL_HOST_API int32_t nibwell_host_version(void);

/* Result codes: every toolkit function that can fail returns one of these.
 * The first five carry the module's own values (IMA_OK .. IMA_ERR_SELECTION),
 * so a module result passes through unchanged. */
#define NIBWELL_OK 0               /* the call did its work and wrote its outputs */
#define NIBWELL_ERR_ARG (-1)       /* an argument is out of range; nothing written */
#define NIBWELL_ERR_NOMEM (-2)     /* a work buffer could not be allocated; nothing written */
#define NIBWELL_ERR_CALLBACK (-3)  /* the wide search's selection callback refused */
#define NIBWELL_ERR_SELECTION (-4) /* the selection callback gave an invalid answer */
#define NIBWELL_ERR_MIRROR (-5)    /* the search mirror disagreed with the module */
#define NIBWELL_ERR_FORMAT (-6)    /* a container is malformed or not supported */
#define NIBWELL_ERR_SPACE (-7)     /* an output buffer is too small; nothing written */
#define NIBWELL_ERR_IO (-8)        /* a read, write or seek callback failed */

/* One line naming a result code, e.g. "invalid argument". */
NIBWELL_HOST_API const char *nibwell_strerror(int32_t result);

/* ------------------------------------------------------------------------
 * Encoders, and the one text that names each of them
 *
 * Every front end (the command's --encoder, the Python binding's encoder=,
 * the quality tool and the benchmarks) takes an encoder as a text
 *
 *     NAME[:FIELD=VALUE...]
 *
 * parsed by nibwell_encoder_parse and written back by nibwell_encoder_format.
 * Values are decimal, without sign or leading zero; a field left out, or
 * given as 0, takes the value in brackets. Each field may appear once.
 *
 *   greedy          ima_greedy: the nearest code, sample by sample
 *   classic         the IMA reference algorithm's coder, and Python's audioop's:
 *                   each code's bits by comparing the difference with the
 *                   step, half and a quarter of it (near the clamps and at
 *                   the shifts' rounding, not always the nearest code)
 *   beam4           ima_beam4, the four cheapest paths
 *       chunk=N     samples committed at a time, 1 .. 2^63 - 1 [1024]
 *   wide-fast       ima_wide in fast mode, the K cheapest survivors
 *       K=N         survivors, 1 .. 64 [16]
 *   wide            ima_wide in plain mode, survivors chosen by a policy
 *       K=N         survivors, 1 .. 64 [16]
 *       unchecked   no search mirror checks (a flag, without a value)
 *       POLICY      the first other field starts the policy string, which
 *                   runs to the end of the text (nibwell_policy_check) [cheapest]
 *   mid             the middle search: a few survivors spread over step
 *                   indices, ranked by a short greedy continuation
 *       K=N         survivors, 1 .. 64 [1]
 *       look=N      samples of continuation in each rank, 0 .. 8 [0]
 *       fork=N      continuation steps that also try the largest step, 0 .. 3 [0]
 *       cap=N       survivors per band before filling by rank, 0 .. 64 [0: no cap]
 *       band=N      adjacent step indices sharing one cap, 1 .. 89 [1]
 *       near=N      codes tried around the nearest one, 1 .. 16 [1]
 *       ends=N      also the largest step: 1 toward the sample, 2 both ways, 0 .. 2 [0]
 *       cheap=N     of the K survivors, those taken by cost alone, 0 .. K - 1 [0]
 *
 * So "mid:K=1" is one survivor trying only the nearest code. Examples:
 * "greedy", "beam4:chunk=1024", "wide:K=16:lookahead:2:2", "wide-fast:K=16",
 * "mid:K=2:look=3:fork=1:cap=1:near=3:ends=2".
 *
 * The presets, levels 0 (fastest) .. 9 (strongest), are texts of this form
 * (nibwell_preset_text; a test holds this table to the library's):
 *
 *   level  text
 *   0      greedy
 *   1      mid:K=1:look=1:fork=2:cap=1:ends=1
 *   2      mid:K=1:look=2:fork=1:cap=1:near=2:ends=2
 *   3      mid:K=1:look=5:fork=3:cap=1:near=3:ends=2
 *   4      mid:K=2:look=4:fork=2:cap=1:near=3:ends=2
 *   5      mid:K=4:look=4:fork=2:cap=1:near=3:ends=2:cheap=1
 *   6      mid:K=8:look=4:fork=2:cap=2:near=4:ends=2:cheap=2
 *   7      mid:K=16:look=4:fork=2:cap=2:near=6:ends=2:cheap=6
 *   8      mid:K=32:look=4:fork=2:cap=3:near=8:ends=2:cheap=16
 *   9      mid:K=64:look=4:fork=3:cap=6:near=10:ends=2:cheap=32
 * ------------------------------------------------------------------------ */

/* Kinds of nibwell_encoder. */
#define NIBWELL_GREEDY 0    /* "greedy" */
#define NIBWELL_BEAM4 1     /* "beam4" */
#define NIBWELL_WIDE_FAST 2 /* "wide-fast" */
#define NIBWELL_WIDE 3      /* "wide" */
#define NIBWELL_MID 4       /* "mid" */
#define NIBWELL_CLASSIC 5   /* "classic" */

/* The middle search's settings, each as the text's field of the same name.
 * 0 is the value the table above gives a field left out. */
typedef struct nibwell_mid_settings {
    int32_t look;        /* 0 .. 8 */
    int32_t fork;        /* 0 .. 3 */
    int32_t cap;         /* 0 (no cap) .. 64 */
    int32_t band;        /* 1 .. 89; 0 reads as 1 */
    int32_t near_codes;  /* near=, 1 .. 16; 0 reads as 1 (windows.h defines `near`) */
    int32_t ends;        /* 0 .. 2 */
    int32_t reserved[5]; /* 0: room for settings to come */
    int32_t cheap;       /* cheap=, 0 .. survivors - 1 (in the last of the room kept) */
} nibwell_mid_settings;

/* What nibwell_encode runs. Zero-initialise, then set what applies, or let
 * nibwell_encoder_parse or nibwell_preset fill it. A field that does not
 * apply to the kind must stay 0 (nibwell_encode refuses it otherwise). */
typedef struct nibwell_encoder {
    int32_t kind;             /* NIBWELL_GREEDY .. NIBWELL_CLASSIC */
    int32_t survivors;        /* K of wide-fast, wide and mid, 1 .. 64; 0: their default */
    int64_t chunk;            /* beam4's chunk, >= 1; 0 means 1024 */
    const char *policy;       /* wide: a policy string; NULL means "cheapest". Not
                                 copied: it must outlive every use of the encoder */
    int32_t unchecked;        /* wide: 1 turns the search mirror's checks off */
    int32_t reserved;         /* 0 */
    nibwell_mid_settings mid; /* mid */
} nibwell_encoder;

/* Reads an encoder's text into *encoder. Returns NIBWELL_OK, or
 * NIBWELL_ERR_ARG with *reason (if not NULL) set to a static one-line cause
 * ("unknown encoder name", "K must lie in 1 .. 64", ...) and *encoder left
 * untouched. A wide encoder's policy points into `text` itself: the caller
 * keeps the text alive, unchanged, as long as it uses the encoder. */
NIBWELL_HOST_API int32_t nibwell_encoder_parse(const char *text, nibwell_encoder *encoder,
                                               const char **reason);

/* Bytes that hold the text of any encoder, its terminating NUL included. */
#define NIBWELL_ENCODER_TEXT_MAX 128

/* Writes the canonical text of a valid encoder into text[0 .. size - 1]: its
 * name, then every field that is not 0, in the order of the table above, so
 * that nibwell_encoder_parse gives back the same fields (and a policy string
 * equal to this one's). Returns the text's length without the NUL, or
 * NIBWELL_ERR_ARG for an encoder that nibwell_encode would refuse, or
 * NIBWELL_ERR_SPACE when size is too small (nothing written then). */
NIBWELL_HOST_API int32_t nibwell_encoder_format(const nibwell_encoder *encoder, char *text,
                                                size_t size);

/* NIBWELL_OK for an encoder that nibwell_encode accepts; NIBWELL_ERR_ARG
 * otherwise, with *reason (if not NULL) a static one-line cause. For a front
 * end that changes a parsed encoder (an override of K, say) before use. */
NIBWELL_HOST_API int32_t nibwell_encoder_check(const nibwell_encoder *encoder, const char **reason);

/* Policy strings of the wide search: a name and its parameters separated by
 * ':' ("cheapest", "diverse:2", "lookahead:2:2"). Returns NIBWELL_OK for a
 * string that nibwell_encode accepts, NIBWELL_ERR_ARG otherwise. Parameters
 * left out take the defaults in brackets; ties go to the lower index of the
 * cost list.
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
 * wide search and the middle search, ignored by the others) and codes hold
 * count elements; state_out receives the final predictor and step index,
 * which continue the stream in the next call like the module's encoders.
 * Returns NIBWELL_OK; NIBWELL_ERR_ARG for an encoder that
 * nibwell_encoder_check refuses or a step index outside 0 .. 88;
 * NIBWELL_ERR_NOMEM; NIBWELL_ERR_MIRROR when a check of the mirror failed.
 * Codes and state are written only on NIBWELL_OK. Thread-safe, and a policy
 * may itself call nibwell_encode (each call keeps its own context). */
NIBWELL_HOST_API int32_t nibwell_encode(const nibwell_encoder *encoder, const int32_t *samples,
                                        const double *weights, int64_t count, int32_t predictor,
                                        int32_t step_index, uint8_t *codes, int32_t *state_out,
                                        nibwell_stats *stats);

/* Decodes one channel of codes (one per byte, as nibwell_encode writes them;
 * bits above the fourth are ignored) from (predictor, step_index): out
 * receives count samples and state_out the final predictor and step index,
 * which continue the stream in the next call. Returns NIBWELL_OK, or
 * NIBWELL_ERR_ARG (nothing written) for a predictor outside
 * -32768 .. 32767 or a step index outside 0 .. 88. */
NIBWELL_HOST_API int32_t nibwell_decode(const uint8_t *codes, int64_t count, int32_t predictor,
                                        int32_t step_index, int16_t *out, int32_t *state_out);

/* The presets, as the table above lists them. */
#define NIBWELL_LEVEL_MAX 9

/* The level front ends use when none is given: the highest that encodes
 * 44.1 kHz stereo at least ten times faster than real time on one core. */
#define NIBWELL_LEVEL_DEFAULT 4

/* The same two numbers, for a binding that cannot read the macros. */
NIBWELL_HOST_API int32_t nibwell_level_max(void);
NIBWELL_HOST_API int32_t nibwell_level_default(void);

/* A level's text (static), or NULL for a level outside 0 .. NIBWELL_LEVEL_MAX. */
NIBWELL_HOST_API const char *nibwell_preset_text(int32_t level);

/* Fills *encoder with the level's preset, exactly as parsing its text does,
 * and returns NIBWELL_OK; NIBWELL_ERR_ARG for another level. */
NIBWELL_HOST_API int32_t nibwell_preset(int32_t level, nibwell_encoder *encoder);

/* ------------------------------------------------------------------------
 * Stored forms
 * ------------------------------------------------------------------------ */

#define NIBWELL_FORM_IMA_WAV 1  /* WAV format 0x0011, IMA ADPCM blocks */
#define NIBWELL_FORM_XBOX_WAV 2 /* WAV format 0x0069, 36-byte blocks per channel */
#define NIBWELL_FORM_RAW 3      /* headerless nibble stream, each channel from a start state */
/* Apple IMA4: per channel 34-byte packets of 64 samples, each with a header
 * that restarts the state; the same packets in either container. */
#define NIBWELL_FORM_IMA4_CAF 4  /* CAF: desc, chan, pakt and data chunks */
#define NIBWELL_FORM_IMA4_AIFF 5 /* AIFF-C: FVER, COMM ('ima4') and SSND chunks */

/* The order of the two codes in a byte of a headerless stream: where the
 * earlier code (in stereo, channel 0's) sits. Low is ima_pc_decode's order;
 * high is the older DVI order, which Python's audioop writes. */
#define NIBWELL_NIBBLES_LOW 0  /* bits 0 .. 3 */
#define NIBWELL_NIBBLES_HIGH 1 /* bits 4 .. 7 */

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

/* Geometry of a stored stream. Zero-initialise, then set what applies. */
typedef struct nibwell_layout {
    int32_t form;            /* NIBWELL_FORM_* */
    int32_t channels;        /* 1 .. 8 (Xbox, IMA4), 1 .. 2 (raw), 1 .. 255 (IMA WAV) */
    int32_t rate;            /* frames per second, 1 .. 2^31 - 1; unused by raw */
    int32_t block_align;     /* IMA WAV: bytes per block, all channels; 0 picks the
                                default (256 per channel per 11 kHz, a power of two) */
    int32_t pad_last;        /* IMA WAV: 1 pads the last block to full size by
                                repeating the last sample; 0 writes it short */
    int32_t nibbles;         /* raw: NIBWELL_NIBBLES_LOW or NIBWELL_NIBBLES_HIGH */
    int32_t start_predictor; /* raw: the state every channel starts from, which
                                the decoder must be given too: a predictor in */
    int32_t start_index;     /* -32768 .. 32767 and a step index in 0 .. 88;
                                0, 0 is ima_pc_decode's */
    int32_t planar;          /* raw stereo: 0 interleaves (a byte holds one code of
                                each channel, channel 0's where `nibbles` says); 1
                                stores two halves, each channel packed as a mono
                                stream of (frames + 1) / 2 bytes, channel 0 first.
                                Planar needs the whole stream at once: the streaming
                                objects refuse it, the file calls take it */
    int32_t reserved[3];     /* 0: room for layouts to come */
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
 * IMA4 the CAF or AIFF-C header that nibwell_ima4_writer_open writes with
 * the length given, then the packets; for raw only the stream, coded in
 * pieces as NIBWELL_STREAM_RAW_PIECE says (planar halves: each channel's as
 * its own mono stream, one after the other, so each half is what a mono
 * encode of that channel gives).
 * out holds capacity bytes; *written receives the size. Returns NIBWELL_OK;
 * NIBWELL_ERR_ARG (layout or options); NIBWELL_ERR_SPACE; NIBWELL_ERR_NOMEM;
 * NIBWELL_ERR_MIRROR. Output is the same for every thread count, and is
 * what a streaming encoder and the WAV writer give with the length known. */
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
    int64_t frames;      /* exact length: the fact chunk's (or ds64's), else from the data */
    int64_t blocks;      /* whole and short blocks in the data chunk */
    int64_t data_offset; /* of the data chunk's first byte in the file */
    int64_t data_length; /* bytes of the data chunk present in the file */
} nibwell_wav_info;

/* Parses a WAV file held in memory by nibwell_wav_reader's rules (sizes of 0
 * or 0xFFFFFFFF and sizes past the end read to the end, RF64). Returns
 * NIBWELL_OK with *reason (if not NULL) NULL or the reader's first warning (held
 * per thread until its next call); NIBWELL_ERR_FORMAT with *reason a static
 * one-line cause ("truncated RIFF header", "no data chunk", ...); or
 * NIBWELL_ERR_NOMEM. Never reads outside file[0 .. size - 1]. */
NIBWELL_HOST_API int32_t nibwell_wav_parse(const uint8_t *file, int64_t size,
                                           nibwell_wav_info *info, const char **reason);

/* The Xbox decoder's stream counters (the module's record). */
typedef ima_xbox_stats nibwell_xbox_stats;

/* Decodes an IMA WAV or Xbox WAV file (parsed by nibwell_wav_parse) into
 * interleaved 16-bit PCM of exactly info->frames frames; out holds capacity
 * frames. Returns NIBWELL_OK, NIBWELL_ERR_FORMAT or NIBWELL_ERR_SPACE. */
NIBWELL_HOST_API int32_t nibwell_decode_file(const uint8_t *file, int64_t size,
                                             const nibwell_wav_info *info, int16_t *out,
                                             int64_t capacity);

/* The counters of an Xbox WAV file (parsed by nibwell_wav_parse): every
 * whole block of its data chunk decoded, samples not kept, and *stats
 * filled exactly as one ima_xbox_decode call over the whole chunk fills it.
 * Returns NIBWELL_OK, or NIBWELL_ERR_FORMAT for a file of another form. */
NIBWELL_HOST_API int32_t nibwell_xbox_file_stats(const uint8_t *file, int64_t size,
                                                 const nibwell_wav_info *info,
                                                 nibwell_xbox_stats *stats);

/* Frames that a headerless stream of `length` bytes laid out as *layout
 * decodes to (two a byte for one channel, one for two, interleaved or
 * planar), or a negative result code: NIBWELL_ERR_ARG for a layout that is
 * not raw and valid, NIBWELL_ERR_FORMAT for planar halves of an odd length. */
NIBWELL_HOST_API int64_t nibwell_raw_frames(const nibwell_layout *layout, int64_t length);

/* Decodes a headerless stream (form NIBWELL_FORM_RAW, 1 or 2 channels, the
 * layout's nibble order, start state and halves) into interleaved 16-bit
 * PCM of nibwell_raw_frames frames; out holds capacity frames. Every byte
 * decodes. Returns NIBWELL_OK, NIBWELL_ERR_ARG for a layout that is not raw
 * and valid, NIBWELL_ERR_FORMAT for planar halves of an odd length,
 * NIBWELL_ERR_SPACE, or NIBWELL_ERR_NOMEM. */
NIBWELL_HOST_API int32_t nibwell_raw_decode(const nibwell_layout *layout, const uint8_t *data,
                                            int64_t length, int16_t *out, int64_t capacity);

/* Decodes IMA WAV blocks (format 0x0011 data, block_align bytes each, the
 * last one possibly short) into interleaved PCM, each block from its header.
 * Writes at most max_frames frames and returns how many, or a negative
 * result code for a geometry the format cannot hold. */
NIBWELL_HOST_API int64_t nibwell_ima_wav_decode(const uint8_t *data, int64_t length,
                                                int32_t channels, int32_t block_align, int16_t *out,
                                                int64_t max_frames);

/* Packing helpers for programs that keep codes of their own (one code per
 * byte, as the encoders write them). */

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

/* ---- WAV files read and written in pieces ----
 * The reader pulls bytes through a read callback and the writer pushes them
 * through a write callback, so neither holds a whole file: a reader's memory
 * is about 130 KB plus the chunks it keeps (at most NIBWELL_WAV_KEEP_BYTES),
 * a writer's about 1.3 KB, at any length. Each object is the caller's, used
 * by one thread at a time, and freed by its own function; nothing it hands
 * out is to be freed by the caller. */

/* Sample encodings of a WAV data chunk. */
#define NIBWELL_WAV_OTHER 0 /* not read by the toolkit (A-law, mu-law, MS ADPCM, ...) */
#define NIBWELL_WAV_U8 1    /* 8-bit unsigned PCM */
#define NIBWELL_WAV_S16 2   /* 16-bit PCM */
#define NIBWELL_WAV_S24 3   /* 24-bit PCM */
#define NIBWELL_WAV_S32 4   /* 32-bit PCM */
#define NIBWELL_WAV_F32 5   /* 32-bit IEEE float */
#define NIBWELL_WAV_F64 6   /* 64-bit IEEE float */
#define NIBWELL_WAV_IMA 7   /* IMA ADPCM blocks, format 0x0011 */
#define NIBWELL_WAV_XBOX 8  /* Xbox ADPCM blocks, format 0x0069 */

/* What the reader keeps of the chunks that are neither the audio nor its
 * description (LIST, bext, cue , smpl, iXML, unknown ones): at most this
 * many bytes and chunks in all. A chunk that would pass either cap is read
 * and dropped, with a warning naming it. fmt , data, fact, ds64, JUNK, junk,
 * PAD , FLLR and PEAK are never kept. */
#define NIBWELL_WAV_KEEP_BYTES (8 << 20)
#define NIBWELL_WAV_KEEP_CHUNKS 1024

/* Where the reader reads. read returns the bytes it put in buf (1 .. n), 0
 * at the end, or a negative value on failure. seek (NULL for a pipe) moves
 * to offset bytes from the start and returns 0 on success; it is used only
 * when length is set. length is the input's size in bytes when known (a
 * regular file), or 0. */
typedef struct nibwell_wav_input {
    int64_t (*read)(void *user, uint8_t *buf, int64_t n);
    int32_t (*seek)(void *user, int64_t offset);
    void *user;
    int64_t length;
} nibwell_wav_input;

/* What a WAV file holds. With seek and length, everything is known once the
 * reader is open; otherwise `present` and `frames` are -1 until the end of
 * the data has been read (a read returning 0, or finish). */
typedef struct nibwell_wav_format {
    int32_t encoding;         /* NIBWELL_WAV_* */
    int32_t format_tag;       /* the fmt chunk's, 0xFFFE resolved to its subformat */
    int32_t channels;         /* 1 .. 65535 */
    int32_t rate;             /* 1 .. 2^31 - 1 */
    int32_t block_align;      /* bytes of a frame (PCM) or a block (ADPCM), all channels */
    int32_t bits_per_sample;  /* of the sample container */
    int32_t frames_per_block; /* ADPCM: samples per channel in a block; 1 otherwise */
    int32_t rf64;             /* 1 for an RF64 or BW64 file, sizes from its ds64 chunk */
    int64_t data_offset;      /* of the data's first byte, from the start of the input */
    int64_t declared;         /* bytes the data chunk declares; -1 for "to the end"
                                 (0xFFFFFFFF as streams write, or 0 where the
                                 RIFF size is 0 or 0xFFFFFFFF too) */
    int64_t present;          /* bytes of data the input holds */
    int64_t frames;           /* the exact length: an ADPCM file's fact chunk (before or
                                 after the data) or ds64, else what the data holds */
    int64_t header_frames;    /* the length the header promises before the data
                                 (fact, ds64 or the declared size), or -1: for
                                 progress, not to be trusted */
} nibwell_wav_format;

/* A chunk kept by the reader or given to the writer: its tag, whether it
 * comes after the data chunk, and its body (without the pad byte). A `cue `
 * chunk's points are held in frames: for each point whose chunk is 'data',
 * dwPosition and dwSampleOffset hold the frame and dwChunkStart and
 * dwBlockStart 0, as a PCM file holds them. The reader resolves them so from
 * the input's blocks; the writer rewrites dwBlockStart and dwSampleOffset for
 * its own (the byte offset of the block holding the frame, and the frame's
 * place in it). */
typedef struct nibwell_wav_chunk {
    char tag[4];
    int32_t after_data; /* 0: before the data chunk, 1: after it */
    int64_t size;       /* bytes of body */
    const uint8_t *body;
} nibwell_wav_chunk;

typedef struct nibwell_wav_reader nibwell_wav_reader;

/* Reads the header, up to the data's first byte (and with seek and length,
 * the chunks after the data too). Returns NIBWELL_OK with *reader set; or
 * NIBWELL_ERR_FORMAT with *reason (if not NULL) a static one-line cause,
 * NIBWELL_ERR_IO, NIBWELL_ERR_NOMEM or NIBWELL_ERR_ARG, with *reader NULL. A file the
 * reader opens may hold an encoding it does not convert (NIBWELL_WAV_OTHER). */
NIBWELL_HOST_API int32_t nibwell_wav_reader_open(const nibwell_wav_input *input,
                                                 nibwell_wav_reader **reader, const char **reason);
NIBWELL_HOST_API void nibwell_wav_reader_free(nibwell_wav_reader *reader);

/* The format, updated as the reader goes; valid until the reader is freed. */
NIBWELL_HOST_API const nibwell_wav_format *nibwell_wav_reader_format(
    const nibwell_wav_reader *reader);

/* Copies up to n bytes of the data chunk into buf, in order, and returns how
 * many: fewer than n only at the end of the data, 0 there (once the chunks
 * after the data have been read), or a negative result code (NIBWELL_ERR_IO). */
NIBWELL_HOST_API int64_t nibwell_wav_reader_read(nibwell_wav_reader *reader, uint8_t *buf,
                                                 int64_t n);

/* Reads up to `frames` whole frames of PCM data (NIBWELL_WAV_U8 .. F64) into
 * out as interleaved int16 by nibwell_wav_to_int16's rules, adding to
 * *clipped (if not NULL); returns the frames read (0 at the end) or a
 * negative result code (NIBWELL_ERR_ARG for an encoding that is not PCM). Bytes
 * of a last partial frame are dropped. Mixing with nibwell_wav_reader_read
 * is allowed at frame boundaries. */
NIBWELL_HOST_API int64_t nibwell_wav_reader_read_pcm16(nibwell_wav_reader *reader, int16_t *out,
                                                       int64_t frames, int64_t *clipped);

/* Skips what is left of the data (by seek when the input has one) and reads
 * the chunks after it: the format is final after it. NIBWELL_OK or NIBWELL_ERR_IO. */
NIBWELL_HOST_API int32_t nibwell_wav_reader_finish(nibwell_wav_reader *reader);

/* The kept chunks in file order; *chunks (if not NULL) receives an array of
 * the returned count, valid until the next call on the reader. Chunks after
 * the data are there once the end of the data has been read. */
NIBWELL_HOST_API int32_t nibwell_wav_reader_chunks(const nibwell_wav_reader *reader,
                                                   const nibwell_wav_chunk **chunks);

/* The i-th warning (0 first) about what the reader read past or dropped,
 * one line without a newline ("the data chunk declares 40000 bytes, 1200
 * present: read to the end"), or NULL past the last; valid until the reader
 * is freed. At most 8 are kept; a ninth line says how many were not. */
NIBWELL_HOST_API const char *nibwell_wav_reader_warning(const nibwell_wav_reader *reader,
                                                        int32_t i);

/* Converts `samples` samples of PCM data (NIBWELL_WAV_U8 .. F64, little-
 * endian) to int16. 8- and 16-bit samples are exact ((u8 - 128) * 256); the
 * others are scaled to full scale 32768 (x / 2^8 for 24 bits, x / 2^16 for
 * 32, x * 32768 for floats), rounded to nearest with ties to even and
 * clipped to 16 bits; *clipped (if not NULL) is increased by the samples
 * beyond full scale (a sample that only rounds up to 32768 is not counted),
 * and NaN gives 0. NIBWELL_OK, or NIBWELL_ERR_ARG for another encoding. */
NIBWELL_HOST_API int32_t nibwell_wav_to_int16(int32_t encoding, const uint8_t *bytes,
                                              int64_t samples, int16_t *out, int64_t *clipped);

/* A cue point or a loop of a `cue ` or `smpl` chunk, in frames. */
typedef struct nibwell_wav_marker {
    uint32_t id;   /* the cue point's name, or the loop's cue point */
    int32_t type;  /* -1: a cue point; a loop's type (0 forward, 1 alternating, 2 backward) */
    int64_t start; /* the frame of the cue point, or the loop's first frame */
    int64_t end;   /* a loop's first frame after it (exclusive: smpl stores the last
                      one played); a cue point's frame */
} nibwell_wav_marker;

/* The cue points of a `cue ` chunk (held in frames, as above) or the loops
 * of a `smpl` chunk: up to `capacity` written to out; returns how many the
 * chunk holds (0 for another chunk or a malformed one). */
NIBWELL_HOST_API int32_t nibwell_wav_markers(const nibwell_wav_chunk *chunk,
                                             nibwell_wav_marker *out, int32_t capacity);

/* The length to give nibwell_wav_settings.frames when it is not known. */
#define NIBWELL_WAV_UNKNOWN (-1)

/* Where the writer writes. write returns n when all n bytes are written,
 * anything else on failure; seek (NULL when the output cannot seek: a pipe)
 * moves to offset bytes from the start and returns 0 on success. */
typedef struct nibwell_wav_output {
    int64_t (*write)(void *user, const uint8_t *buf, int64_t n);
    int32_t (*seek)(void *user, int64_t offset);
    void *user;
} nibwell_wav_output;

/* What the writer writes. With a length given, the header is exact from the
 * first byte (for IMA and Xbox without chunks, the bytes nibwell_encode_file
 * writes). Without one: on an output that seeks, a JUNK chunk is reserved
 * and the sizes are patched at the end, JUNK turned into ds64 and the file
 * into RF64 when it passes 4 GiB; on one that does not, the RIFF and data
 * sizes are 0xFFFFFFFF ("to the end", as FFmpeg writes a pipe), an ADPCM
 * stream's exact length goes in a 12-byte fact chunk after the data, and the
 * chunks meant for after the data are dropped with a warning, since other
 * readers would take them for audio. This reader takes the fact chunk back.
 * Other readers take its 12 bytes for more codes of the last block: SoX and
 * FFmpeg decode up to 24 more samples per channel of IMA there (a short
 * burst at the very end; SoX warns of a premature end, FFmpeg of an invalid
 * packet), libsndfile ignores them, and FFmpeg drops them from Xbox data
 * (SoX and libsndfile read no Xbox ADPCM). 16-bit PCM streams are read
 * exactly by all three. Give the length whenever it is known. */
typedef struct nibwell_wav_settings {
    int32_t encoding;    /* NIBWELL_WAV_S16, NIBWELL_WAV_IMA or NIBWELL_WAV_XBOX */
    int32_t channels;    /* S16: 1 .. 32767; IMA: 1 .. 255; Xbox: 1 .. 8 */
    int32_t rate;        /* 1 .. 2^31 - 1 */
    int32_t block_align; /* IMA: bytes per block, 0 for nibwell_default_block_align's */
    int32_t pad_last;    /* IMA with a length given: 1 when the last block is full size */
    int32_t drop_chunks; /* 1: none of the chunks given is written */
    int64_t frames;      /* the length when known before the data, else NIBWELL_WAV_UNKNOWN */
} nibwell_wav_settings;

typedef struct nibwell_wav_writer nibwell_wav_writer;

/* Writes the header and the chunks of `chunks` that come before the data.
 * With a length given, the chunks after the data are counted in the RIFF
 * size: finish must then be given chunks of the same sizes. Returns NIBWELL_OK
 * with *writer set, NIBWELL_ERR_ARG (settings, a chunk over 4 GiB),
 * NIBWELL_ERR_IO or NIBWELL_ERR_NOMEM, with *writer NULL. */
NIBWELL_HOST_API int32_t nibwell_wav_writer_open(const nibwell_wav_settings *settings,
                                                 const nibwell_wav_output *output,
                                                 const nibwell_wav_chunk *chunks, int32_t count,
                                                 nibwell_wav_writer **writer);

/* Writes n bytes of the data chunk: little-endian samples, or whole ADPCM
 * blocks (the last may be short), in pieces of any size. NIBWELL_OK or
 * NIBWELL_ERR_IO; after a failure every call fails. */
NIBWELL_HOST_API int32_t nibwell_wav_writer_write(nibwell_wav_writer *writer, const uint8_t *data,
                                                  int64_t n);

/* Writes `frames` frames of interleaved int16 (NIBWELL_WAV_S16 only). */
NIBWELL_HOST_API int32_t nibwell_wav_writer_write_pcm16(nibwell_wav_writer *writer,
                                                        const int16_t *pcm, int64_t frames);

/* Ends the file: the pad byte, the chunks of `chunks` that come after the
 * data, the trailing fact chunk of a stream, and the sizes patched in where
 * the output seeks. `frames` is the exact length (ADPCM: at most what the
 * blocks hold, and in a stream of unknown length within the last block; -1
 * for all of it; PCM: ignored). Returns NIBWELL_OK; NIBWELL_ERR_IO; NIBWELL_ERR_ARG
 * for such a length (nothing written: finish may be called again), when a
 * length was given and the data or the chunks after it differ from it on an
 * output that cannot seek (the header then says otherwise), or when a
 * seekable file would pass 4 GiB without room for ds64. */
NIBWELL_HOST_API int32_t nibwell_wav_writer_finish(nibwell_wav_writer *writer, int64_t frames,
                                                   const nibwell_wav_chunk *chunks, int32_t count);

/* The i-th warning of the writer (chunks it dropped), or NULL past the last. */
NIBWELL_HOST_API const char *nibwell_wav_writer_warning(const nibwell_wav_writer *writer,
                                                        int32_t i);

/* Frees the writer; a file not finished is left as far as it was written. */
NIBWELL_HOST_API void nibwell_wav_writer_free(nibwell_wav_writer *writer);

/* ---- Apple IMA4 files (CAF and AIFF-C) read and written in pieces ----
 * The packets of NIBWELL_FORM_IMA4_CAF and NIBWELL_FORM_IMA4_AIFF are the
 * same; only the container differs. Its header has a fixed size (with the
 * loops given at open in it), so the writer puts it first and, on an
 * output that seeks, writes the exact one over it at the end; on one that
 * does not it says "to the end of the file": CAF's data size of -1 (the
 * exact length, in a pakt chunk, is then lost: a reader plays the last
 * packet's padding), AIFF-C's FORM and SSND sizes of 0xFFFFFFFE and a
 * packet count of 0, which FFmpeg and libsndfile read to the end. Loops go
 * into CAF's marker chunk (sustain loop start and end markers) and into
 * AIFF-C's MARK and INST chunks (INST holds two loops: the first two are
 * written). The reader and the writer are the caller's, used by one thread
 * at a time, and hold a few hundred bytes at any length. */

/* What an IMA4 file holds. On an input that seeks, everything is known once
 * the reader is open; otherwise `packets` and `frames` may be -1 until the
 * end of the data has been read. */
typedef struct nibwell_ima4_format {
    int32_t form;      /* NIBWELL_FORM_IMA4_CAF or NIBWELL_FORM_IMA4_AIFF */
    int32_t ima4;      /* 1: IMA4 packets; 0: another encoding, not read here */
    char format[4];    /* CAF's format ID or AIFF-C's compression ("NONE": AIFF) */
    int32_t channels;  /* 1 .. 8 for IMA4 */
    int32_t rate;      /* rounded to a whole rate */
    int32_t truncated; /* 1: the data chunk states more bytes than there are */
    int32_t reserved;
    int64_t data_offset; /* of the first packet's first byte */
    int64_t packets;     /* whole packets (34 bytes per channel), or -1 */
    int64_t priming;     /* frames decoded but not played at the start (CAF's pakt) */
    int64_t frames;      /* frames played after them, or -1: pakt's valid frames,
                            else all the packets hold */
    int64_t declared;    /* the length the header states (pakt's valid frames;
                            COMM's count, packets as Apple writes it), or -1 */
} nibwell_ima4_format;

typedef struct nibwell_ima4_reader nibwell_ima4_reader;

/* Reads a CAF or AIFF file's chunks up to its first packet (on an input
 * that seeks, those after the data too), through `input` as the WAV reader
 * takes it. Returns NIBWELL_OK with *reader set; NIBWELL_ERR_FORMAT with
 * *reason (if not NULL) a static one-line cause; NIBWELL_ERR_IO;
 * NIBWELL_ERR_NOMEM or NIBWELL_ERR_ARG, with *reader NULL. A file of
 * another encoding opens (format->ima4 0) as far as its geometry. */
NIBWELL_HOST_API int32_t nibwell_ima4_reader_open(const nibwell_wav_input *input,
                                                  nibwell_ima4_reader **reader,
                                                  const char **reason);
NIBWELL_HOST_API void nibwell_ima4_reader_free(nibwell_ima4_reader *reader);

/* The format, updated as the reader goes; valid until the reader is freed. */
NIBWELL_HOST_API const nibwell_ima4_format *nibwell_ima4_reader_format(
    const nibwell_ima4_reader *reader);

/* Copies up to n bytes of the packets into buf, in order, and returns how
 * many: 0 at the end of the data, or NIBWELL_ERR_IO. Data that run to the
 * end of a stream may end in part of a packet, which decodes to nothing. */
NIBWELL_HOST_API int64_t nibwell_ima4_reader_read(nibwell_ima4_reader *reader, uint8_t *buf,
                                                  int64_t n);

/* Skips what is left of the data and reads what follows it (a stream's
 * CAF pakt after the data): the format is final after it. NIBWELL_OK,
 * NIBWELL_ERR_IO, or NIBWELL_ERR_FORMAT for a malformed chunk there. */
NIBWELL_HOST_API int32_t nibwell_ima4_reader_finish(nibwell_ima4_reader *reader);

/* The loops of the file (INST's sustain and release loops through MARK's
 * markers; pairs of CAF loop markers), in frames from the first played
 * frame, end exclusive: up to `capacity` written to out; returns how many
 * there are. */
NIBWELL_HOST_API int32_t nibwell_ima4_reader_loops(const nibwell_ima4_reader *reader,
                                                   nibwell_wav_marker *out, int32_t capacity);

/* What the IMA4 writer writes. */
typedef struct nibwell_ima4_settings {
    int32_t form;                    /* NIBWELL_FORM_IMA4_CAF or NIBWELL_FORM_IMA4_AIFF */
    int32_t channels;                /* 1 .. 8 */
    int32_t rate;                    /* 1 .. 2^31 - 1 */
    int32_t loop_count;              /* loops in `loops`, 0 .. NIBWELL_IMA4_LOOPS_MAX */
    const nibwell_wav_marker *loops; /* start and end (exclusive) in frames; type
                                        0 forward, 1 alternating (AIFF-C) */
    int64_t frames; /* the length when known before the data, else NIBWELL_WAV_UNKNOWN */
} nibwell_ima4_settings;

/* Loops the writer keeps, at most. */
#define NIBWELL_IMA4_LOOPS_MAX 16

typedef struct nibwell_ima4_writer nibwell_ima4_writer;

/* Writes the header through `output` (as the WAV writer takes it). Returns
 * NIBWELL_OK with *writer set; NIBWELL_ERR_ARG (settings: a loop with
 * start >= end, or past what AIFF-C's 32-bit positions hold, a length the
 * container cannot hold); NIBWELL_ERR_IO; NIBWELL_ERR_NOMEM; *writer NULL on
 * failure. */
NIBWELL_HOST_API int32_t nibwell_ima4_writer_open(const nibwell_ima4_settings *settings,
                                                  const nibwell_wav_output *output,
                                                  nibwell_ima4_writer **writer);

/* Writes n bytes of packets, in pieces of any size. NIBWELL_OK or
 * NIBWELL_ERR_IO; after a failure every call fails. */
NIBWELL_HOST_API int32_t nibwell_ima4_writer_write(nibwell_ima4_writer *writer, const uint8_t *data,
                                                   int64_t n);

/* Ends the file with its exact length `frames` (at most what the packets
 * hold, more than what all but the last hold; -1 for all of it): the header
 * written again where the output seeks. Returns NIBWELL_OK; NIBWELL_ERR_IO;
 * NIBWELL_ERR_ARG, nothing written, for data that are not whole packets, a
 * length they do not hold, or one that differs from a length given at open
 * on an output that cannot seek. */
NIBWELL_HOST_API int32_t nibwell_ima4_writer_finish(nibwell_ima4_writer *writer, int64_t frames);

/* Frees the writer; a file not finished is left as far as it was written. */
NIBWELL_HOST_API void nibwell_ima4_writer_free(nibwell_ima4_writer *writer);

/* Bytes of the header nibwell_ima4_writer_open writes for these settings
 * (frames ignored: the same for every length), or a negative result code. */
NIBWELL_HOST_API int64_t nibwell_ima4_header_size(const nibwell_ima4_settings *settings);

/* Decodes a whole IMA4 file held in memory (CAF or AIFF-C, read by the
 * reader's rules) into interleaved 16-bit PCM: its played frames, every
 * packet decoded as FFmpeg decodes it (a header that names the step index
 * a channel holds and a predictor within 127 of its own keeps the running
 * state; files the toolkit writes decode the same by a decoder that
 * restarts from every header). *format (if not NULL) receives the format.
 * out holds capacity frames; *frames receives how many were written.
 * Returns NIBWELL_OK; NIBWELL_ERR_FORMAT with *reason (if not NULL) a
 * static cause; NIBWELL_ERR_SPACE (nothing written) when capacity is below
 * format->frames. */
NIBWELL_HOST_API int32_t nibwell_ima4_decode_file(const uint8_t *file, int64_t size, int16_t *out,
                                                  int64_t capacity, int64_t *frames,
                                                  nibwell_ima4_format *format, const char **reason);

/* ---- Streams coded and decoded in pieces ----
 * An encoder object takes interleaved 16-bit PCM in pieces of any size and
 * hands the finished data (the blocks of IMA WAV or Xbox WAV, the packets of
 * IMA4, the bytes of a headerless stream) to a callback, in order, as they
 * complete; a decoder object takes coded bytes in pieces of any size and
 * hands interleaved PCM to a callback. The container around the data is the
 * WAV writer's and reader's (the IMA4 writer's and reader's): give the
 * writer the encoder's bytes and frames, and the decoder the reader's
 * geometry and bytes.
 *
 * IMA4: each packet's header (a predictor's top 9 bits and a step index) is
 * a state to start from, not a sample, so the encoder chooses it per packet
 * by trial encodes over the predictors around the first sample and the step
 * indices a pre-pass ranks, and keeps greedy's packet where that costs less.
 * Decoders disagree on a header: FFmpeg keeps its own state when the header
 * names the step index it holds and a predictor within 127 of its own,
 * others restart from every header. Every header the encoder writes is one
 * that both read alike, given the state the packet before left (a step
 * index other than that state's, its predictor exactly, or a predictor
 * further away), so the samples are the same in every player. The last
 * packet is padded by repeating each channel's last sample.
 *
 * Memory: an encoder gathers its input in slots of whole blocks (about
 * 4,096 frames, or one longer block) or of one piece of
 * NIBWELL_STREAM_RAW_PIECE frames (a headerless stream): one slot on one
 * thread; with more, enough for 16 tasks of one channel of a slot per
 * thread (at least 3 slots; 3 for a headerless stream or a carried index,
 * which run one task per channel at a time). Beside them each thread has
 * work buffers of a block or a piece, and the encoder its own (the wide
 * search about 2 * K bytes a sample). A decoder holds one block twice and
 * 64 KiB of PCM (more for a block of more samples). None of it depends on
 * the length of the stream or on the size of the pieces given (a process
 * that streams 44.1 kHz stereo through them between the WAV reader and
 * writer peaks at about 3 MB at one thread and 6 MB at 15, for 5 seconds
 * as for 30 minutes).
 *
 * Output: the bytes of a stream are those nibwell_encode_file writes after
 * its header, for every split of the input and every thread count (the
 * whole-buffer calls are built on these objects).
 *
 * Ownership and threads: each object is the caller's, used by one thread at
 * a time, and freed by its own function; separate objects are independent.
 * An encoder of more than one thread runs workers of its own, which may go
 * on coding between calls; the callbacks are called only from the thread
 * inside a call of the object (write or finish), never from a worker, and
 * never after finish has returned. What a callback receives is valid only
 * during that callback. A form that needs the whole input before its first
 * byte (planar halves of a headerless stream) is refused by create: code
 * each channel as a mono stream of the same start state and nibble order
 * instead, and put the second after the first. */

/* Receives the next n (>= 1) bytes of coded data; returns 0 to go on, any
 * other value to stop (the object's call then returns NIBWELL_ERR_IO). */
typedef int32_t (*nibwell_bytes_fn)(void *user, const uint8_t *data, int64_t n);

/* Receives the next `frames` (>= 1) frames of interleaved 16-bit PCM;
 * returns as nibwell_bytes_fn. */
typedef int32_t (*nibwell_pcm_fn)(void *user, const int16_t *pcm, int64_t frames);

/* A headerless stream is coded in pieces of this many frames, each channel
 * going on from the state the last piece ended in. Greedy, classic and the
 * middle search give the codes of one call over the whole stream (the middle
 * search commits every 4,096 samples), and so does beam4 with a chunk up to
 * this size (its pieces then hold whole chunks: the multiple of the chunk
 * at or below this, made even for one channel). The wide search (wide,
 * wide-fast), which otherwise keeps two bytes per sample per survivor to the
 * end, and beam4 with a longer chunk commit at the end of every piece. */
#define NIBWELL_STREAM_RAW_PIECE 65536

typedef struct nibwell_stream_encoder nibwell_stream_encoder;

/* Creates an encoder for *layout (checked as nibwell_file_size checks it,
 * without its limit on the length) and *options (as nibwell_encode_file
 * takes them; both are copied, but the encoder's policy string must outlive
 * the object). A headerless stream starts from the layout's start state. `frames` is the input's
 * length when known, else NIBWELL_WAV_UNKNOWN; it is used only for progress. write (not NULL)
 * receives the data with `user`. options->progress, if set, is called from
 * the calling thread inside write and finish with the frames whose data have
 * been handed out and `frames`. Returns NIBWELL_OK with *encoder set;
 * NIBWELL_ERR_ARG (layout, options, or a layout that cannot be streamed);
 * NIBWELL_ERR_NOMEM; *encoder is NULL on failure. */
NIBWELL_HOST_API int32_t nibwell_stream_encoder_create(const nibwell_layout *layout,
                                                       const nibwell_options *options,
                                                       int64_t frames, nibwell_bytes_fn write,
                                                       void *user,
                                                       nibwell_stream_encoder **encoder);

/* Takes `frames` frames of interleaved PCM (copied; pcm may be reused at
 * once). Whatever the piece's size, the object codes and hands out blocks as
 * its ring fills, so the callback may be called any number of times.
 * Returns NIBWELL_OK; NIBWELL_ERR_ARG (frames < 0, pcm NULL, or after
 * finish: the object is unchanged); NIBWELL_ERR_IO when the callback
 * stopped; NIBWELL_ERR_NOMEM or NIBWELL_ERR_MIRROR when a block could not be
 * coded (the data before that block have been handed out, none after). A
 * failure is kept: every later write and finish returns it. */
NIBWELL_HOST_API int32_t nibwell_stream_encoder_write(nibwell_stream_encoder *encoder,
                                                      const int16_t *pcm, int64_t frames);

/* Codes what is left (the last block short, or padded as the layout says),
 * hands out every remaining byte and stops the workers. Returns as write;
 * NIBWELL_ERR_ARG when called twice. */
NIBWELL_HOST_API int32_t nibwell_stream_encoder_finish(nibwell_stream_encoder *encoder);

/* Frames taken by write so far: after finish, the length to give
 * nibwell_wav_writer_finish. */
NIBWELL_HOST_API int64_t nibwell_stream_encoder_frames(const nibwell_stream_encoder *encoder);

/* Frees the encoder (NULL is ignored), first waiting for its workers to
 * stop; data not yet handed out are dropped. */
NIBWELL_HOST_API void nibwell_stream_encoder_free(nibwell_stream_encoder *encoder);

/* Loops the stream is to play without a click, each from `start` to `end`
 * (exclusive, in frames; the type is not used), where a player decodes to
 * the loop's end and jumps back to its start's place in the data with the
 * state it has. Block forms need nothing for it: every block starts from
 * its header. IMA4: a loop whose start is a multiple of 64 frames starts a
 * packet, and the state after its last frame is made one that every decoder
 * restarts from the start packet's header (the code of that frame is
 * chosen so, where it would not be), so that each pass decodes as the
 * first; a loop starting inside a packet is not honoured (say so to the
 * user). Given before the first write; copied. Returns NIBWELL_OK;
 * NIBWELL_ERR_ARG for a headerless stream, a loop with start < 0 or
 * end <= start, count outside 0 .. NIBWELL_IMA4_LOOPS_MAX, or a call after
 * the first write; NIBWELL_ERR_NOMEM. */
NIBWELL_HOST_API int32_t nibwell_stream_encoder_loops(nibwell_stream_encoder *encoder,
                                                      const nibwell_wav_marker *loops,
                                                      int32_t count);

typedef struct nibwell_stream_decoder nibwell_stream_decoder;

/* Creates a decoder of *layout's form: IMA WAV (channels 1 .. 255 and the
 * data's block_align; 0 with a rate picks the default as the encoder does),
 * Xbox WAV (channels 1 .. 8), IMA4 (channels 1 .. 8; each packet decoded as
 * FFmpeg decodes it, see above; a CAF's priming frames are the caller's to
 * drop), or raw (1 or 2 channels interleaved, the nibble order and the start
 * state; planar halves are refused, as by the encoder: decode each half as a
 * mono stream).
 * rate and pad_last are not used otherwise. `frames` is the exact length
 * when known before the data (a fact chunk before it, or a file that
 * seeks), else NIBWELL_WAV_UNKNOWN. write receives the PCM with `user`; with
 * write NULL the PCM is dropped (for the Xbox counters, or to count frames).
 * Returns NIBWELL_OK with *decoder set, NIBWELL_ERR_ARG or NIBWELL_ERR_NOMEM
 * (*decoder NULL then). */
NIBWELL_HOST_API int32_t nibwell_stream_decoder_create(const nibwell_layout *layout, int64_t frames,
                                                       nibwell_pcm_fn write, void *user,
                                                       nibwell_stream_decoder **decoder);

/* Takes n bytes of the data (copied as needed). The frames of each block
 * are handed out once the block is whole, up to a length given at create.
 * Without one, the data's last decodable block (a whole block, or a short
 * IMA block of at least a header per channel) waits until bytes after it
 * show that it is not the last, or until finish: the exact length may come
 * only after the data (a stream's trailing fact chunk) and end inside that
 * block, as the WAV reader takes it. A raw stream's frames are handed out
 * as its bytes arrive. Returns NIBWELL_OK; NIBWELL_ERR_ARG (n < 0, data
 * NULL, or after finish); NIBWELL_ERR_IO when the callback stopped (kept,
 * as by the encoder). */
NIBWELL_HOST_API int32_t nibwell_stream_decoder_write(nibwell_stream_decoder *decoder,
                                                      const uint8_t *data, int64_t n);

/* Ends the data and hands out the frames held back. `frames` is the exact
 * length (the reader's final format.frames), or -1 for the length given at
 * create or, without one, every frame the data decode to: IMA WAV whole
 * blocks and a short last block's whole words of every channel, Xbox and
 * IMA4 whole blocks and packets (bytes after the last are counted for Xbox,
 * not decoded), raw every byte.
 * Returns NIBWELL_OK; NIBWELL_ERR_FORMAT when the data decode to fewer
 * frames than `frames` (those they hold have been handed out);
 * NIBWELL_ERR_IO; NIBWELL_ERR_ARG, with nothing done (finish may be called
 * again), for a length below the frames already handed out or above the one
 * given at create, or after finish. */
NIBWELL_HOST_API int32_t nibwell_stream_decoder_finish(nibwell_stream_decoder *decoder,
                                                       int64_t frames);

/* Frames handed out so far (also those dropped for a NULL write). */
NIBWELL_HOST_API int64_t nibwell_stream_decoder_frames(const nibwell_stream_decoder *decoder);

/* An Xbox decoder's counters: after finish, exactly as one ima_xbox_decode
 * call over all the bytes given fills them, however they were split (every
 * whole block is decoded for them, past the length too); before finish,
 * those of the blocks decoded so far. Returns NIBWELL_OK, or NIBWELL_ERR_ARG
 * for a decoder of another form (*stats untouched). */
NIBWELL_HOST_API int32_t nibwell_stream_decoder_xbox_stats(const nibwell_stream_decoder *decoder,
                                                           nibwell_xbox_stats *stats);

/* Frees the decoder; NULL is ignored. */
NIBWELL_HOST_API void nibwell_stream_decoder_free(nibwell_stream_decoder *decoder);

/* ---- Seamless loops in headerless streams ----
 * A player decodes to the loop end, jumps back to the loop start's place in
 * the stream and goes on with the decoder state it has, so every pass
 * sounds like the first when the state after sample loop_end - 1 equals
 * the state after sample loop_start - 1 (for loop_start 0, the stream's
 * start state). */

/* The shortest loop nibwell_encode_loop takes; every loop at least this
 * long closes, whatever the signal and the states. */
#define NIBWELL_LOOP_MIN 88

/* The longest run of codes nibwell_encode_loop re-chooses. */
#define NIBWELL_LOOP_RUN_MAX 2048

/* Flags of nibwell_encode_loop. NIBWELL_LOOP_FREE_START: a loop from
 * sample 0 may choose the stream's start state (report->start_state), for
 * a decoder that is given one with the data; a loop from later in the
 * stream keeps the start state given. */
#define NIBWELL_LOOP_FREE_START 1

/* Flag of nibwell_encode_loop: the runs re-chosen are never longer than 128
 * samples, even where a longer search would close the seam for less. */
#define NIBWELL_LOOP_SHORT_RUNS 2

/* What nibwell_encode_loop did. */
typedef struct nibwell_loop_report {
    int32_t loop_state[2];   /* predictor and step index at the loop start and its end */
    int32_t start_state[2];  /* the stream's start state: the one given, or the one chosen */
    int64_t changed[3][2];   /* first sample and length of each run of codes the search
                                re-chose, in stream order; unused runs have length 0 */
    double loop_error;       /* squared error of the loop's samples as every pass decodes them */
    double level_loop_error; /* the same for the encoder's own codes with no loop */
    double error;            /* squared error of samples 0 .. loop_end - 1 */
    double level_error;      /* the same for the encoder's own codes with no loop */
    const char *reason;      /* on NIBWELL_ERR_ARG, a static line saying why; else NULL */
} nibwell_loop_report;

/* Encodes one channel of a looping headerless stream from (predictor,
 * step_index): samples and codes hold count elements; the loop plays
 * samples loop_start .. loop_end - 1. Interleaved stereo codes each channel
 * with the same bounds. The codes are the encoder's for samples
 * 0 .. loop_end - 1 (one nibwell_encode call) except in at most three runs
 * of 128 samples (the report's `changed`; where closing the seam so costs
 * more than 0.05 dB of the loop's SNR, it is searched again with runs of
 * 512 and then 2048, NIBWELL_LOOP_RUN_MAX, and the best kept): for a loop from
 * inside the stream the last ones before it and the loop's first and last
 * ones, searched together as a player hears the jump back; for a loop from
 * sample 0 with its start state given, the loop's last ones alone. After
 * the loop end they are the encoder's from the loop state. state_out
 * receives the final state, as nibwell_encode's does. Needs 0 <= loop_start,
 * loop_start + NIBWELL_LOOP_MIN <= loop_end <= count, a predictor in 16
 * bits; a mono stream needs the even bounds nibwell_loop_align makes.
 * Returns NIBWELL_OK; NIBWELL_ERR_ARG for bad bounds, state, flags or
 * encoder (report->reason says which); NIBWELL_ERR_NOMEM;
 * NIBWELL_ERR_MIRROR. Codes, state and report are written only on
 * NIBWELL_OK (report->reason on NIBWELL_ERR_ARG too); report may be NULL. Thread-safe. Costs one
 * nibwell_encode call over the channel and a search of a few hundred
 * samples (tens of milliseconds, and up to about 12 MB of work memory),
 * and for a costly seam two longer ones (about half a plain call more on
 * the corpus). */
NIBWELL_HOST_API int32_t nibwell_encode_loop(const nibwell_encoder *encoder, const int32_t *samples,
                                             int64_t count, int32_t predictor, int32_t step_index,
                                             int64_t loop_start, int64_t loop_end, int32_t flags,
                                             uint8_t *codes, int32_t *state_out,
                                             nibwell_loop_report *report);

/* The byte rule of headerless streams: a player jumps to a byte. Mono
 * holds two codes a byte, so both bounds round down to even (the loop is
 * bytes loop_start / 2 .. loop_end / 2 - 1; it keeps its length when both
 * were odd, else gains or loses one sample); interleaved stereo holds one
 * frame a byte and keeps any bounds. Returns 1 when a bound moved, 0 when
 * none did, NIBWELL_ERR_ARG for channels other than 1 or 2 or a null
 * pointer. */
NIBWELL_HOST_API int32_t nibwell_loop_align(int32_t channels, int64_t *loop_start,
                                            int64_t *loop_end);

/* ---- Loop points in containers ----
 * The chunk bodies that carry one forward loop over frames loop_start ..
 * loop_end - 1, for the container's writer to place (the tag and size
 * header is the writer's; the body's length is even, so no pad byte). */
#define NIBWELL_LOOP_WAV_CUE 1   /* `cue `: point 1 at the loop start, as a PCM file holds it */
#define NIBWELL_LOOP_WAV_SMPL 2  /* `smpl`: one forward loop of cue point 1 (its end inclusive) */
#define NIBWELL_LOOP_AIFF_MARK 3 /* `MARK`: markers 1 and 2 between the frames at both bounds */
#define NIBWELL_LOOP_AIFF_INST 4 /* `INST`: the sustain loop from marker 1 to marker 2 */
#define NIBWELL_LOOP_CAF_MARK 5  /* CAF `mark`: sustain-loop start and end at both bounds */

/* Writes the body of `kind` into body (capacity bytes) when it fits and
 * returns its length in bytes (at most 64), so a call with capacity 0
 * sizes it. rate (1 .. 2^31 - 1) fills the smpl chunk's sample period.
 * Needs 0 <= loop_start < loop_end, with loop_end <= 2^32 - 1 for the WAV
 * and AIFF forms (their fields hold 32 bits). Returns NIBWELL_ERR_ARG for
 * a bad kind, rate or bounds, or a null body with capacity above 0. */
NIBWELL_HOST_API int64_t nibwell_loop_chunk(int32_t kind, int32_t rate, int64_t loop_start,
                                            int64_t loop_end, uint8_t *body, int64_t capacity);

/* Reads a loop back from a container's chunk bodies: kind NIBWELL_LOOP_WAV_SMPL
 * the first loop of an smpl body; NIBWELL_LOOP_AIFF_INST the sustain loop of
 * an INST body, between the markers that `other` (the MARK body) places;
 * NIBWELL_LOOP_CAF_MARK the first sustain-loop start and end of a CAF mark
 * body. other is used by the AIFF kind only. Returns 1 with the loop in
 * frames (*loop_end exclusive, past *loop_start), 0 when the bodies hold none
 * or are malformed (never reading outside them), or NIBWELL_ERR_ARG for
 * another kind or a null pointer. */
NIBWELL_HOST_API int32_t nibwell_loop_read(int32_t kind, const uint8_t *body, int64_t size,
                                           const uint8_t *other, int64_t other_size,
                                           int64_t *loop_start, int64_t *loop_end);

#ifdef __cplusplus
}
#endif

#endif /* NIBWELL_HOST_H */
