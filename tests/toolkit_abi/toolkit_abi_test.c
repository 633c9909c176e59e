/* The toolkit's shared module loaded by file name, as another program loads
 * it: encoders given by their text, each stored form encoded and decoded
 * through it. Plain C; builds for Linux and, with mingw-w64, for Windows
 * (run under Wine against the DLL, which must find the module's DLL beside it). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "load_module.h"
#include "nibwell_host.h"

/* These types repeat the header's declarations by hand. Functions found by name carry no type, so
   a signature changed in the header must be changed here too, or the call passes wrong arguments
   without a compile error. */
typedef const char *(*strerror_fn)(int32_t);
typedef int64_t (*file_size_fn)(const nibwell_layout *, int64_t);
typedef int32_t (*encode_file_fn)(const nibwell_layout *, const nibwell_options *, const int16_t *,
                                  int64_t, uint8_t *, int64_t, int64_t *);
typedef int32_t (*wav_parse_fn)(const uint8_t *, int64_t, nibwell_wav_info *, const char **);
typedef int32_t (*decode_file_fn)(const uint8_t *, int64_t, const nibwell_wav_info *, int16_t *,
                                  int64_t);
typedef void (*pack_mono_fn)(const uint8_t *, int64_t, uint8_t *);
typedef int32_t (*version_fn)(void);
typedef int32_t (*parse_fn)(const char *, nibwell_encoder *, const char **);
typedef int32_t (*format_fn)(const nibwell_encoder *, char *, size_t);
typedef int32_t (*raw_decode_fn)(const nibwell_layout *, const uint8_t *, int64_t, int16_t *,
                                 int64_t);

static int passed, failed;

/* A failure is counted and printed but does not stop the run, so the checks after it still
   execute; main turns the count into the exit code. */
static void check(int ok, const char *what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL: %s\n", what);
    }
}

/* Filled once by main before any test runs. The test functions call through it without testing for
   null, which holds because main returns early when a lookup fails. */
static struct {
    strerror_fn strerror_;
    file_size_fn file_size;
    encode_file_fn encode_file;
    wav_parse_fn wav_parse;
    decode_file_fn decode_file;
    pack_mono_fn pack_mono;
    version_fn version;
    parse_fn parse;
    format_fn format;
    raw_decode_fn raw_decode;
} api;

#define FRAMES 3000

/* Interleaved tones, one per channel. */
static void make_pcm(int16_t *pcm, int channels) {
    /* The peak of 9000 keeps the tones well inside 16 bits. Each channel has its own frequency and
       phase, so swapped or mixed channels would ruin the signal-to-noise ratio instead of going
       unnoticed. */
    int t, j;
    for (t = 0; t < FRAMES; ++t)
        for (j = 0; j < channels; ++j)
            pcm[t * channels + j] = (int16_t)lround(9000.0 * sin(0.02 * (j + 1) * t + j));
}

/* n counts samples over all channels, not frames. Identical signals would divide by zero, so they
   return 999, which passes the threshold. */
static double snr_db(const int16_t *a, const int16_t *b, int n) {
    double s = 0, e = 0;
    int k;
    for (k = 0; k < n; ++k) {
        s += (double)a[k] * a[k];
        e += ((double)a[k] - b[k]) * ((double)a[k] - b[k]);
    }
    return e == 0 ? 999.0 : 10.0 * log10(s / e);
}

/* Encodes with two thread counts (the bytes must agree), decodes, and asks
 * for a faithful copy of the tones. The encoder is given by its text, so
 * the record the toolkit fills must be the one this header describes. */
static void round_trip(const char *name, int form, int channels, const char *encoder) {
    /* The buffers hold two channels at most. out has room for one extra frame because the raw
       decoder is called with FRAMES + 1. Being static, out keeps the samples of the previous call,
       so a comparison means something only after a successful decode. */
    static int16_t pcm[FRAMES * 2], out[FRAMES * 2 + 2];
    nibwell_layout l;
    nibwell_options o;
    nibwell_wav_info info;
    const char *why = NULL;
    char text[NIBWELL_ENCODER_TEXT_MAX];
    int64_t size, written = 0, written3 = 0;
    uint8_t *file, *file3;
    char what[200];
    int32_t r;
    /* Zeroing first leaves every field not set below, the block size among them, at zero. */
    memset(&l, 0, sizeof l);
    memset(&o, 0, sizeof o);
    l.form = form;
    l.channels = channels;
    l.rate = 44100;
    r = api.parse(encoder, &o.encoder, &why);
    snprintf(what, sizeof what, "%s: parse %s (%s)", name, encoder, r == NIBWELL_OK ? "ok" : why);
    check(r == NIBWELL_OK, what);
    /* The text must come back letter for letter, so the encoder strings in main have to be written
       exactly as the toolkit formats them. */
    r = api.format(&o.encoder, text, sizeof text);
    snprintf(what, sizeof what, "%s: format gives the text back", name);
    check(r > 0 && strcmp(text, encoder) == 0, what);
    o.threads = 1;
    make_pcm(pcm, channels);
    /* The computed size serves as the buffer capacity and as the expected result: both encodes
       must report exactly this many bytes. */
    size = api.file_size(&l, FRAMES);
    snprintf(what, sizeof what, "%s: file size", name);
    check(size > 0, what);
    if (size <= 0) return;
    file = (uint8_t *)malloc((size_t)size);
    file3 = (uint8_t *)malloc((size_t)size);
    r = api.encode_file(&l, &o, pcm, FRAMES, file, size, &written);
    snprintf(what, sizeof what, "%s: encode (%s)", name, api.strerror_(r));
    check(r == NIBWELL_OK && written == size, what);
    o.threads = 3;
    r = api.encode_file(&l, &o, pcm, FRAMES, file3, size, &written3);
    snprintf(what, sizeof what, "%s: same bytes on 3 threads", name);
    check(r == NIBWELL_OK && written3 == size && memcmp(file, file3, (size_t)size) == 0, what);
    /* The raw form has no header to parse, so the decoder needs the layout again. For a WAV file a
       failed parse skips the decode, and r carries its error into the checks below. */
    if (form == NIBWELL_FORM_RAW) {
        r = api.raw_decode(&l, file, size, out, FRAMES + 1);
    } else {
        r = api.wav_parse(file, size, &info, &why);
        snprintf(what, sizeof what, "%s: parse (%s)", name, why ? why : "ok");
        check(r == NIBWELL_OK && info.frames == FRAMES && info.channels == channels, what);
        if (r == NIBWELL_OK) r = api.decode_file(file, size, &info, out, FRAMES);
    }
    snprintf(what, sizeof what, "%s: decode", name);
    check(r == NIBWELL_OK, what);
    snprintf(what, sizeof what, "%s: SNR %.1f dB", name, snr_db(pcm, out, FRAMES * channels));
    /* 25 dB means that the signal has about 316 times the power of the error. Testing r first
       keeps samples left from an earlier call from passing as a good decode. */
    check(r == NIBWELL_OK && snr_db(pcm, out, FRAMES * channels) > 25.0, what);
    free(file);
    free(file3);
}

typedef int32_t (*writer_open_fn)(const nibwell_wav_settings *, const nibwell_wav_output *,
                                  const nibwell_wav_chunk *, int32_t, nibwell_wav_writer **);
typedef int32_t (*writer_pcm16_fn)(nibwell_wav_writer *, const int16_t *, int64_t);
typedef int32_t (*writer_finish_fn)(nibwell_wav_writer *, int64_t, const nibwell_wav_chunk *,
                                    int32_t);
typedef void (*writer_free_fn)(nibwell_wav_writer *);

/* Room for 12256 bytes, about twice the 6044 that the test writes. */
struct memory_out {
    uint8_t bytes[FRAMES * 4 + 256];
    int64_t at;
};

static int64_t write_memory(void *user, const uint8_t *buf, int64_t n) {
    struct memory_out *m = (struct memory_out *)user;
    /* A piece that does not fit is refused whole with -1, before anything is copied; otherwise the
       full count is returned. */
    if (m->at + n > (int64_t)sizeof m->bytes) return -1;
    memcpy(m->bytes + m->at, buf, (size_t)n);
    m->at += n;
    return n;
}

/* A PCM file written by the streaming writer to a pipe, cut short, and
 * parsed: the parser's warning names both lengths, as printed by this build's
 * C library. */
static void streamed_pcm(module_t toolkit) {
    static int16_t pcm[FRAMES];
    /* Zeroed because it is static, and at is not set back afterwards, so this function works for
       one call per run: a second would append and miss the expected length. */
    static struct memory_out out;
    writer_open_fn open_ = (writer_open_fn)(uintptr_t)find(toolkit, "nibwell_wav_writer_open");
    writer_pcm16_fn pcm16 =
        (writer_pcm16_fn)(uintptr_t)find(toolkit, "nibwell_wav_writer_write_pcm16");
    writer_finish_fn finish =
        (writer_finish_fn)(uintptr_t)find(toolkit, "nibwell_wav_writer_finish");
    writer_free_fn free_ = (writer_free_fn)(uintptr_t)find(toolkit, "nibwell_wav_writer_free");
    nibwell_wav_settings s;
    /* The null in the seek slot makes the output a pipe. The header must then be right from the
       start, which is why s.frames is set below. */
    nibwell_wav_output o = {write_memory, NULL, &out};
    nibwell_wav_writer *w = NULL;
    nibwell_wav_info info;
    const char *why = NULL;
    int32_t r;
    check(open_ && pcm16 && finish && free_, "the streaming writer's functions are found");
    if (!open_ || !pcm16 || !finish || !free_) return;
    make_pcm(pcm, 1);
    memset(&s, 0, sizeof s);
    s.encoding = NIBWELL_WAV_S16;
    s.channels = 1;
    s.rate = 8000;
    s.frames = FRAMES;
    r = open_(&s, &o, NULL, 0, &w);
    if (r == NIBWELL_OK) r = pcm16(w, pcm, FRAMES);
    if (r == NIBWELL_OK) r = finish(w, FRAMES, NULL, 0);
    free_(w);
    check(r == NIBWELL_OK && out.at == 44 + 2 * FRAMES, "streaming writer: a PCM file");
    /* Leaving off the last 100 bytes removes 50 mono frames of two bytes, so the parser should
       find 2950 frames and 5900 of the 6000 declared bytes. */
    r = api.wav_parse(out.bytes, out.at - 100, &info, &why);
    check(r == NIBWELL_OK && info.frames == FRAMES - 50 && why &&
              strcmp(why, "the data chunk declares 6000 bytes, 5900 present: read to the end") == 0,
          why ? why : "no warning for a file cut short");
}

/* Returns 2 for wrong usage, 1 when the module does not load or a check fails, and 0 when all
   checks pass. */
int main(int argc, char **argv) {
    module_t toolkit;
    if (argc != 2) {
        fprintf(stderr, "usage: %s TOOLKIT_MODULE\n", argv[0]);
        return 2;
    }
    /* The toolkit finds the codec module beside itself. */
    toolkit = open_module(argv[1]);
    if (!toolkit) {
        printf("FAIL: cannot load %s\n", argv[1]);
        return 1;
    }
    /* The cast through uintptr_t removes any type checking, so each name must be paired with its
       own function type by hand; a wrong pair would compile and go wrong only when called. */
    api.strerror_ = (strerror_fn)(uintptr_t)find(toolkit, "nibwell_strerror");
    api.file_size = (file_size_fn)(uintptr_t)find(toolkit, "nibwell_file_size");
    api.encode_file = (encode_file_fn)(uintptr_t)find(toolkit, "nibwell_encode_file");
    api.wav_parse = (wav_parse_fn)(uintptr_t)find(toolkit, "nibwell_wav_parse");
    api.decode_file = (decode_file_fn)(uintptr_t)find(toolkit, "nibwell_decode_file");
    api.pack_mono = (pack_mono_fn)(uintptr_t)find(toolkit, "nibwell_pack_mono");
    api.version = (version_fn)(uintptr_t)find(toolkit, "nibwell_host_version");
    api.parse = (parse_fn)(uintptr_t)find(toolkit, "nibwell_encoder_parse");
    api.format = (format_fn)(uintptr_t)find(toolkit, "nibwell_encoder_format");
    api.raw_decode = (raw_decode_fn)(uintptr_t)find(toolkit, "nibwell_raw_decode");
    check(api.strerror_ && api.file_size && api.encode_file && api.wav_parse && api.decode_file &&
              api.pack_mono && api.version && api.parse && api.format && api.raw_decode,
          "the toolkit's functions are found by name");
    /* Going on would call through a null pointer. */
    if (failed) return 1;
    /* Checked before any structure is passed, since the calls below rely on the library and this
       header agreeing on their layout. */
    check(api.version() == NIBWELL_HOST_VERSION_NUMBER, "the library is this header's version");
    {
        const uint8_t codes[3] = {1, 2, 3};
        /* Three 4-bit codes pack into two bytes, the earlier code in the low half: 1 and 2 give
           0x21, and 3 alone gives 0x03 with a zero upper half. The third byte is a guard that must
           keep its 0xEE. */
        uint8_t packed[3] = {0, 0, 0xEE};
        api.pack_mono(codes, 3, packed);
        check(packed[0] == 0x21 && packed[1] == 0x03 && packed[2] == 0xEE, "pack_mono");
    }
    /* Between them the calls cover the three stored forms, each in mono and stereo, with a
       different encoder text each time. */
    round_trip("ima stereo greedy", NIBWELL_FORM_IMA_WAV, 2, "greedy");
    round_trip("ima mono wide", NIBWELL_FORM_IMA_WAV, 1, "wide:K=8:lookahead:2:2");
    round_trip("ima stereo mid", NIBWELL_FORM_IMA_WAV, 2,
               "mid:K=2:look=3:fork=1:cap=1:near=3:ends=2");
    round_trip("xbox stereo wide fast", NIBWELL_FORM_XBOX_WAV, 2, "wide-fast:K=8");
    round_trip("xbox mono beam4", NIBWELL_FORM_XBOX_WAV, 1, "beam4:chunk=64");
    round_trip("raw mono classic", NIBWELL_FORM_RAW, 1, "classic");
    round_trip("raw stereo wide", NIBWELL_FORM_RAW, 2, "wide:K=8:unchecked");
    streamed_pcm(toolkit);
    printf("%d passed, %d failed\n", passed, failed);
    return failed != 0;
}
