/* A whole-process driver of the toolkit's encode and decode paths, to be
 * timed from outside (time, peak memory): a WAV file through the streaming
 * objects between the WAV reader and writer, or through the whole-buffer
 * calls with the file held in memory. It builds against any toolkit; the
 * streaming path only where the header declares it.
 *
 *   nibwell_stream_bench encode FORM [--whole] [-j N] [-L LEVEL] IN OUT
 *   nibwell_stream_bench decode FORM [--whole] IN OUT
 *
 * FORM is ima, xbox or raw (decode: raw1 or raw2, the channel count). IN
 * for encode is a 16-bit PCM WAV file; OUT for decode is one. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nibwell_host.h"

/* Drives the toolkit from main, which parses the arguments, opens both files and picks a streaming
   or a whole-buffer function for the chosen mode. The small callbacks at the top adapt stdio to
   the toolkit's reader and writer objects, with the FILE pointer travelling as the user argument.
   In the streaming functions the main loop pulls pieces from the input and pushes them into an
   encoder or decoder, which hands its output to a sink callback. Objects are finished from the
   source end to the output end, because finishing the codec may still deliver data to the writer.
   Errors travel as toolkit codes until fail turns them into a message and exit status 1. */
static int64_t file_read(void *user, uint8_t *buf, int64_t n) {
    const size_t got = fread(buf, 1, (size_t)n, (FILE *)user);
    return got > 0 ? (int64_t)got : (ferror((FILE *)user) ? -1 : 0);
}

static int32_t file_seek(void *user, int64_t offset) {
    return fseeko((FILE *)user, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

/* All or nothing: a short write counts as a failure, so callers need only compare the result with
   n. */
static int64_t file_write(void *user, const uint8_t *buf, int64_t n) {
    return fwrite(buf, 1, (size_t)n, (FILE *)user) == (size_t)n ? n : -1;
}

/* Leaves the position at the start of the file, and callers rely on that: decode_whole and the raw
   branch of decode_stream read from there straight afterwards. */
static int64_t file_length(FILE *f) {
    fseeko(f, 0, SEEK_END);
    const int64_t n = (int64_t)ftello(f);
    fseeko(f, 0, SEEK_SET);
    return n;
}

/* Returns 1 so that a caller can report and leave in one statement, the value serving as the
   process exit status. */
static int fail(const char *what) {
    fprintf(stderr, "nibwell_stream_bench: %s\n", what);
    return 1;
}

/* Prints its own message on failure, so callers that get NULL just return 1. The length is
   measured while the input struct is filled, which also rewinds the file before the reader sees
   it. */
static nibwell_wav_reader *open_reader(FILE *f) {
    nibwell_wav_input in = {file_read, file_seek, f, file_length(f)};
    nibwell_wav_reader *r = NULL;
    const char *why = NULL;
    if (nibwell_wav_reader_open(&in, &r, &why) != NIBWELL_OK) {
        fprintf(stderr, "nibwell_stream_bench: %s\n", why ? why : "cannot read the input");
        return NULL;
    }
    return r;
}

/* Zeroes the settings first so that fields not set here have a defined value. Returns NULL on
   failure without printing; the caller chooses the message or error code. */
static nibwell_wav_writer *open_writer(int32_t encoding, int32_t channels, int32_t rate,
                                       int32_t block_align, int64_t frames, FILE *out) {
    nibwell_wav_settings s;
    memset(&s, 0, sizeof s);
    s.encoding = encoding;
    s.channels = channels;
    s.rate = rate;
    s.block_align = block_align;
    s.frames = frames;
    nibwell_wav_output o = {file_write, file_seek, out};
    nibwell_wav_writer *w = NULL;
    return nibwell_wav_writer_open(&s, &o, NULL, 0, &w) == NIBWELL_OK ? w : NULL;
}

/* Returns 0 for an unknown name, which main rejects. The channel count is set for raw names only:
   "raw2" gives 2, while "raw" and "raw1" give 1, since name[3] of plain "raw" is its terminating
   zero. */
static int32_t form_of(const char *name, int32_t *channels) {
    *channels = 0;
    if (strcmp(name, "ima") == 0) return NIBWELL_FORM_IMA_WAV;
    if (strcmp(name, "xbox") == 0) return NIBWELL_FORM_XBOX_WAV;
    if (strncmp(name, "raw", 3) == 0) {
        *channels = name[3] == '2' ? 2 : 1;
        return NIBWELL_FORM_RAW;
    }
    return 0;
}

#if defined(NIBWELL_STREAM_RAW_PIECE)
static int32_t to_writer(void *user, const uint8_t *data, int64_t n) {
    return nibwell_wav_writer_write((nibwell_wav_writer *)user, data, n);
}

/* Turns file_write's byte count into the sink's convention, where 0 is success. */
static int32_t to_file(void *user, const uint8_t *data, int64_t n) {
    return file_write(user, data, n) == n ? 0 : 1;
}

static int32_t pcm_to_writer(void *user, const int16_t *pcm, int64_t frames) {
    return nibwell_wav_writer_write_pcm16((nibwell_wav_writer *)user, pcm, frames);
}

enum { kPieceFrames = 4096, kPieceBytes = 65536 };

/* Encodes in pieces of at most 4,096 frames, so the PCM buffer stays the same size however long
   the input is. */
static int encode_stream(nibwell_wav_reader *r, const nibwell_layout *l, const nibwell_options *o,
                         FILE *out) {
    const nibwell_wav_format *f = nibwell_wav_reader_format(r);
    nibwell_wav_writer *w = NULL;
    /* Raw output has no header, so w stays NULL and the encoder's bytes go straight to the file
       through to_file; the other forms pass through the WAV writer. */
    if (l->form != NIBWELL_FORM_RAW) {
        w = open_writer(l->form == NIBWELL_FORM_IMA_WAV ? NIBWELL_WAV_IMA : NIBWELL_WAV_XBOX,
                        f->channels, f->rate, 0, f->frames, out);
        if (!w) return fail("cannot open the writer");
    }
    nibwell_stream_encoder *e = NULL;
    if (nibwell_stream_encoder_create(l, o, f->frames, w ? to_writer : to_file, w ? (void *)w : out,
                                      &e) != NIBWELL_OK)
        return fail("cannot create the encoder");
    /* Room for 4,096 frames of up to 8 channels, 32,768 samples; static keeps it off the stack. */
    static int16_t pcm[kPieceFrames * 8];
    int32_t rc = NIBWELL_OK;
    for (;;) {
        const int64_t got = nibwell_wav_reader_read_pcm16(r, pcm, kPieceFrames, NULL);
        if (got <= 0) break;
        rc = nibwell_stream_encoder_write(e, pcm, got);
        if (rc != NIBWELL_OK) break;
    }
    if (rc == NIBWELL_OK) rc = nibwell_stream_encoder_finish(e);
    /* The count must be taken before the encoder is freed, and after finish, as the writer is
       closed with it. */
    const int64_t frames = nibwell_stream_encoder_frames(e);
    nibwell_stream_encoder_free(e);
    if (rc == NIBWELL_OK && w) rc = nibwell_wav_writer_finish(w, frames, NULL, 0);
    nibwell_wav_writer_free(w);
    return rc == NIBWELL_OK ? 0 : fail(nibwell_strerror(rc));
}

static int decode_stream(FILE *in, int32_t form, int32_t raw_channels, FILE *out) {
    nibwell_layout l;
    memset(&l, 0, sizeof l);
    l.form = form;
    nibwell_wav_reader *r = NULL;
    int64_t frames;
    int32_t rate = 44100;
    /* Raw data carries no header, so the channel count comes from the form name, the frame count
       from the file length, and the rate stays at 44100. */
    if (form == NIBWELL_FORM_RAW) {
        l.channels = raw_channels;
        frames = nibwell_raw_frames(&l, file_length(in));
    } else {
        r = open_reader(in);
        if (!r) return 1;
        const nibwell_wav_format *f = nibwell_wav_reader_format(r);
        l.channels = f->channels;
        l.rate = rate = f->rate;
        l.block_align = form == NIBWELL_FORM_IMA_WAV ? f->block_align : 0;
        frames = f->frames;
    }
    nibwell_wav_writer *w = open_writer(NIBWELL_WAV_S16, l.channels, rate, 0, frames, out);
    nibwell_stream_decoder *d = NULL;
    if (!w || nibwell_stream_decoder_create(&l, frames, pcm_to_writer, w, &d) != NIBWELL_OK)
        return fail("cannot create the decoder");
    static uint8_t buf[kPieceBytes];
    int32_t rc = NIBWELL_OK;
    for (;;) {
        /* r is NULL for raw input, whose bytes come directly from the file; for WAV forms the
           reader supplies them. */
        const int64_t got = r ? nibwell_wav_reader_read(r, buf, kPieceBytes)
                              : (int64_t)fread(buf, 1, kPieceBytes, in);
        if (got <= 0) break;
        rc = nibwell_stream_decoder_write(d, buf, got);
        if (rc != NIBWELL_OK) break;
    }
    if (rc == NIBWELL_OK) rc = nibwell_stream_decoder_finish(d, frames);
    nibwell_stream_decoder_free(d);
    if (rc == NIBWELL_OK) rc = nibwell_wav_writer_finish(w, -1, NULL, 0);
    nibwell_wav_writer_free(w);
    nibwell_wav_reader_free(r);
    return rc == NIBWELL_OK ? 0 : fail(nibwell_strerror(rc));
}
#endif

static int encode_whole(nibwell_wav_reader *r, const nibwell_layout *l, const nibwell_options *o,
                        FILE *out) {
    const nibwell_wav_format *f = nibwell_wav_reader_format(r);
    /* The extra element here and the extra byte below keep the request above zero for empty audio:
       malloc(0) may return NULL, which would look like lack of memory. */
    int16_t *pcm = (int16_t *)malloc((size_t)(f->frames * f->channels + 1) * sizeof(int16_t));
    const int64_t size = nibwell_file_size(l, f->frames);
    uint8_t *file = (uint8_t *)malloc((size_t)size + 1);
    int64_t written = 0;
    /* The order of the tests matters: buffers are checked before use, the PCM must be read in full
       before encoding, and written is set by the encoder before the file write uses it. */
    if (!pcm || !file || nibwell_wav_reader_read_pcm16(r, pcm, f->frames, NULL) != f->frames ||
        nibwell_encode_file(l, o, pcm, f->frames, file, size, &written) != NIBWELL_OK ||
        file_write(out, file, written) != written)
        return fail("cannot encode");
    free(pcm);
    free(file);
    return 0;
}

/* Holds the input and the decoded PCM in memory together. rc carries the first error through the
   steps below, each of which runs only while it is still NIBWELL_OK. */
static int decode_whole(FILE *in, int32_t form, int32_t raw_channels, FILE *out) {
    const int64_t size = file_length(in);
    uint8_t *file = (uint8_t *)malloc((size_t)size + 1);
    if (!file || file_read(in, file, size) != size) return fail("cannot read the input");
    int64_t frames;
    int32_t channels, rate = 44100, rc;
    int16_t *pcm;
    if (form == NIBWELL_FORM_RAW) {
        nibwell_layout l;
        memset(&l, 0, sizeof l);
        l.form = form;
        l.channels = channels = raw_channels;
        frames = nibwell_raw_frames(&l, size);
        pcm = (int16_t *)malloc((size_t)(frames * channels + 1) * sizeof(int16_t));
        rc = pcm ? nibwell_raw_decode(&l, file, size, pcm, frames) : NIBWELL_ERR_NOMEM;
    } else {
        nibwell_wav_info info;
        if (nibwell_wav_parse(file, size, &info, NULL) != NIBWELL_OK) return fail("not a WAV file");
        frames = info.frames;
        channels = info.channels;
        rate = info.rate;
        pcm = (int16_t *)malloc((size_t)(frames * channels + 1) * sizeof(int16_t));
        rc = pcm ? nibwell_decode_file(file, size, &info, pcm, frames) : NIBWELL_ERR_NOMEM;
    }
    nibwell_wav_writer *w = open_writer(NIBWELL_WAV_S16, channels, rate, 0, frames, out);
    /* A decoding error already in rc is kept, so the message names the earlier cause instead of
       the writer. */
    if (rc == NIBWELL_OK && !w) rc = NIBWELL_ERR_IO;
    if (rc == NIBWELL_OK) rc = nibwell_wav_writer_write_pcm16(w, pcm, frames);
    if (rc == NIBWELL_OK) rc = nibwell_wav_writer_finish(w, -1, NULL, 0);
    nibwell_wav_writer_free(w);
    free(pcm);
    free(file);
    return rc == NIBWELL_OK ? 0 : fail(nibwell_strerror(rc));
}

int main(int argc, char **argv) {
    int whole = 0, threads = 0, level = NIBWELL_LEVEL_DEFAULT, k = 1;
    /* k always points at the next unread argument. A missing mode or form becomes an empty string,
       which the usage check refuses. */
    const char *mode = k < argc ? argv[k++] : "";
    const char *form_name = k < argc ? argv[k++] : "";
    /* Options stand between the form and the paths. A lone "-" ends the loop and counts as a path,
       and -j or -L as the last argument falls through to the unknown option message. For "encode
       ima -j 4 IN OUT", argc is 7 and the loop ends with k at 5, leaving exactly the two paths. */
    for (; k < argc && argv[k][0] == '-' && argv[k][1]; ++k) {
        if (strcmp(argv[k], "--whole") == 0) {
            whole = 1;
        } else if (strcmp(argv[k], "-j") == 0 && k + 1 < argc) {
            threads = atoi(argv[++k]);
        } else if (strcmp(argv[k], "-L") == 0 && k + 1 < argc) {
            level = atoi(argv[++k]);
        } else {
            return fail("unknown option");
        }
    }
    int32_t raw_channels;
    const int32_t form = form_of(form_name, &raw_channels);
    if (k + 2 != argc || form == 0 || (strcmp(mode, "encode") && strcmp(mode, "decode")))
        return fail("usage: encode|decode ima|xbox|raw|raw1|raw2 [--whole] [-j N] [-L L] IN OUT");
    /* Opening with "wb" empties an existing output, so this comes after the usage check. */
    FILE *in = fopen(argv[k], "rb"), *out = fopen(argv[k + 1], "wb");
    if (!in || !out) return fail("cannot open a file");
    int rc;
    if (strcmp(mode, "encode") == 0) {
        nibwell_wav_reader *r = open_reader(in);
        if (!r) return 1;
        nibwell_layout l;
        memset(&l, 0, sizeof l);
        l.form = form;
        /* Encoding takes the channel count from the WAV header, so the digit of raw1 or raw2
           affects decoding only. */
        l.channels = nibwell_wav_reader_format(r)->channels;
        l.rate = nibwell_wav_reader_format(r)->rate;
        nibwell_options o;
        memset(&o, 0, sizeof o);
        o.threads = threads;
        if (nibwell_preset(level, &o.encoder) != NIBWELL_OK) return fail("no such level");
#if defined(NIBWELL_STREAM_RAW_PIECE)
        rc = whole ? encode_whole(r, &l, &o, out) : encode_stream(r, &l, &o, out);
#else
        rc = whole ? encode_whole(r, &l, &o, out) : fail("no streaming objects in this toolkit");
#endif
        nibwell_wav_reader_free(r);
    } else {
#if defined(NIBWELL_STREAM_RAW_PIECE)
        rc = whole ? decode_whole(in, form, raw_channels, out)
                   : decode_stream(in, form, raw_channels, out);
#else
        rc = whole ? decode_whole(in, form, raw_channels, out)
                   : fail("no streaming objects in this toolkit");
#endif
    }
    fclose(in);
    /* stdio may hold the last bytes until the close, so a full disk can show up only here; the
       check keeps that from passing as success. */
    if (fclose(out) != 0) return fail("cannot write the output");
    return rc;
}
