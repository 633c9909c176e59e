// The streaming WAV writer: the whole-buffer encoder's exact bytes, each way
// of settling the sizes read back by the reader, RF64 past 4 GiB, chunks
// and cue points carried over, and the caller's mistakes refused.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blocks_support.h"
#include "nibwell_host.h"
#include "wav_fixtures.h"

namespace {

using namespace wavfix;

// The rate is fixed at 22050, and fields not named here, such as drop_chunks, stay zero through
// s{}. A frames value of NIBWELL_WAV_UNKNOWN says that the length is not known when the writer
// opens.
nibwell_wav_settings settings(int32_t encoding, int32_t channels, int64_t frames,
                              int32_t block_align = 0, int32_t pad_last = 0) {
    nibwell_wav_settings s{};
    s.encoding = encoding;
    s.channels = channels;
    s.rate = 22050;
    s.block_align = block_align;
    s.pad_last = pad_last;
    s.frames = frames;
    return s;
}

// The chunk borrows the body's bytes instead of copying them, so the vector must outlive every use
// of the returned value. The tag is four bytes without a terminator, hence memcpy rather than a
// string copy.
nibwell_wav_chunk view(const char *tag, const bytes &body, int32_t after) {
    nibwell_wav_chunk c;
    std::memcpy(c.tag, tag, 4);
    c.after_data = after;
    c.size = (int64_t)body.size();
    c.body = body.data();
    return c;
}

// Writes data in random pieces and finishes; the result code of the first
// call that fails, or of finish.
int32_t write_file(const nibwell_wav_settings &s, sink &out, const bytes &data, int64_t frames,
                   const std::vector<nibwell_wav_chunk> &chunks, uint32_t seed = 1,
                   std::vector<std::string> *warnings = nullptr) {
    // The same chunk list goes to open and to finish: open may already have to count the chunks
    // that follow the data, and finish writes after the last block.
    nibwell_wav_output o = out.output();
    nibwell_wav_writer *w = nullptr;
    int32_t r = nibwell_wav_writer_open(&s, &o, chunks.data(), (int32_t)chunks.size(), &w);
    // A failed open hands back no writer, so there is nothing to free on this path.
    if (r != NIBWELL_OK) return r;
    std::mt19937 rng(seed);
    for (size_t at = 0; at < data.size() && r == NIBWELL_OK;) {
        // Pieces run from 1 to 700 bytes and ignore block and frame boundaries, so the writer has
        // to cope with a block split over several calls. The min cuts the last piece to what is
        // left.
        const size_t k = std::min<size_t>(data.size() - at, 1 + rng() % 700);
        r = nibwell_wav_writer_write(w, data.data() + at, (int64_t)k);
        at += k;
    }
    if (r == NIBWELL_OK)
        r = nibwell_wav_writer_finish(w, frames, chunks.data(), (int32_t)chunks.size());
    // Warnings are indexed from 0 until the first null. They are copied into strings here because
    // the writer is freed just below, and they are gathered after a failure too.
    for (int32_t i = 0; warnings && nibwell_wav_writer_warning(w, i); ++i)
        warnings->push_back(nibwell_wav_writer_warning(w, i));
    nibwell_wav_writer_free(w);
    return r;
}

// With the length given, the writer's header is the whole-buffer encoder's,
// byte for byte, whether the output seeks or not.
TEST(WavWriter, LengthGivenWritesTheBytesOfEncodeFile) {
    struct form_case {
        int32_t form, channels, block_align, pad_last;
        int64_t frames;
    };
    // The two stereo cases of 1000 frames differ only in pad_last. A 512-byte stereo block holds
    // (512 / 2 - 4) * 2 + 1 = 505 frames, so 1000 frames leave 495 for a second block that is not
    // full, the one place where pad_last matters.
    const form_case cases[] = {{NIBWELL_FORM_IMA_WAV, 1, 0, 0, 3001},
                               {NIBWELL_FORM_IMA_WAV, 2, 512, 0, 1000},
                               {NIBWELL_FORM_IMA_WAV, 2, 512, 1, 1000},
                               {NIBWELL_FORM_XBOX_WAV, 3, 0, 0, 777},
                               {NIBWELL_FORM_IMA_WAV, 1, 0, 0, 0}};
    for (const form_case &c : cases) {
        const nibwell_layout l =
            blocktest::layout(c.form, c.channels, c.block_align, c.pad_last, 22050);
        const std::vector<int16_t> pcm = blocktest::make_pcm(c.frames, c.channels, 3);
        const bytes whole = blocktest::encode(l, blocktest::options(), pcm);
        ASSERT_FALSE(whole.empty() && c.frames > 0);
        // The header of these ADPCM files is 12 bytes of RIFF, 28 of fmt, 12 of fact and 8 of data
        // chunk header, 60 in all; the data size is the last four of them, at 56. Only the blocks
        // are cut out, so that the writer has to build the header itself.
        const int64_t data_at = 60, data_bytes = get32(whole.data() + 56);
        const bytes blocks(whole.begin() + data_at, whole.begin() + data_at + data_bytes);
        const nibwell_wav_settings s =
            settings(c.form == NIBWELL_FORM_XBOX_WAV ? NIBWELL_WAV_XBOX : NIBWELL_WAV_IMA,
                     c.channels, c.frames, c.block_align, c.pad_last);
        for (bool seekable : {true, false}) {
            sink out;
            out.seekable = seekable;
            ASSERT_EQ(write_file(s, out, blocks, c.frames, {}), NIBWELL_OK);
            EXPECT_TRUE(out.file == whole) << c.form << " " << c.channels << " " << seekable;
        }
    }
}

struct size_mode {
    const char *name;
    bool length_given, seekable;
};

// Each way of settling the sizes gives a file the reader reads back with
// the same data, length and chunks; only a stream of unknown length cannot
// carry the chunks after its data (dropped, with a warning).
TEST(WavWriter, EverySizeModeReadsBack) {
    // The two flags span all four combinations. Without a given length the sizes can be settled
    // only by seeking back; without seeking they must be right when the header goes out.
    const size_mode modes[] = {{"length given, seekable", true, true},
                               {"length given, pipe", true, false},
                               {"patched at the end", false, true},
                               {"stream of unknown length", false, false}};
    // An INFO list with one INAM entry: 4 + 8 + 3 = 15 bytes. Like the 7 bytes of note, the length
    // is odd, so RIFF needs a pad byte after the chunk, and the pad must not turn up in the body
    // read back.
    const bytes list = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0};
    const bytes note = pattern(7, 9), smpl = smpl_body({{10, 99}});
    const std::vector<nibwell_wav_chunk> chunks = {view("LIST", list, 0), view("note", note, 1),
                                                   view("smpl", smpl, 1)};
    struct form {
        int32_t encoding, channels, block_align;
        int64_t frames, data_bytes;
    };
    // The data sizes are worked out by hand. Stereo IMA blocks of 256 bytes hold 249 frames, so
    // 510 frames fill two and leave 12: an 8-byte header carries the first, two 8-byte groups the
    // other 11, giving 8 * 3. Xbox blocks hold 64 frames in 36 bytes, so 200 frames take four.
    const form forms[] = {{NIBWELL_WAV_S16, 2, 0, 1001, 4004},
                          {NIBWELL_WAV_IMA, 2, 256, 510, 256 * 2 + 8 * 3},
                          {NIBWELL_WAV_XBOX, 1, 0, 200, 36 * 4}};
    for (const form &f : forms) {
        const bytes data = pattern((size_t)f.data_bytes, 4);
        for (const size_mode &m : modes) {
            const std::string where = std::to_string(f.encoding) + " / " + m.name;
            sink out;
            out.seekable = m.seekable;
            std::vector<std::string> warnings;
            const nibwell_wav_settings s =
                settings(f.encoding, f.channels, m.length_given ? f.frames : NIBWELL_WAV_UNKNOWN,
                         f.block_align);
            ASSERT_EQ(write_file(s, out, data, f.frames, chunks, 2, &warnings), NIBWELL_OK)
                << where;
            // The one mode in which the header can neither be right at the start nor be put right
            // later. Its RIFF size stays 0xFFFFFFFF and the reader reports a declared length of
            // -1.
            const bool streamed = !m.length_given && !m.seekable;
            EXPECT_EQ(get32(out.file.data() + 4) == 0xFFFFFFFFu, streamed) << where;
            // A JUNK chunk straight after the 12-byte RIFF header is room kept for later patching,
            // so it must appear in the patched mode and in no other; with a known length it would
            // break equality with the whole-buffer encoder.
            EXPECT_EQ(std::memcmp(out.file.data() + 12, "JUNK", 4) == 0,
                      !m.length_given && m.seekable)
                << where;
            // Each file is read both with and without random access, in pieces of at most 33
            // bytes, so chunk headers and blocks also straddle the reader's input calls.
            for (bool random_access : {true, false}) {
                source src;
                src.file = out.file;
                src.random_access = random_access;
                src.max_piece = 33;
                const read_result r = read_all(src);
                ASSERT_EQ(r.open, NIBWELL_OK) << where << ": " << r.reason;
                EXPECT_EQ(r.format.encoding, f.encoding) << where;
                EXPECT_EQ(r.format.channels, f.channels) << where;
                EXPECT_EQ(r.format.frames, f.frames) << where;
                EXPECT_EQ(r.format.declared, streamed ? -1 : f.data_bytes) << where;
                EXPECT_TRUE(r.data == data) << where;
                // Indexing warnings[0] is fine although the list is normally empty: GoogleTest
                // evaluates the streamed message only when the expectation fails.
                EXPECT_TRUE(r.warnings.empty()) << where << ": " << r.warnings[0];
                // LIST stands before the data and survives in every mode; note and smpl follow it
                // and are lost in the stream of unknown length.
                ASSERT_EQ(r.chunks.size(), streamed ? 1u : 3u) << where;
                EXPECT_TRUE((r.chunks[0] == kept{"LIST", 0, list})) << where;
                if (!streamed) {
                    EXPECT_TRUE((r.chunks[1] == kept{"note", 1, note})) << where;
                    EXPECT_TRUE((r.chunks[2] == kept{"smpl", 1, smpl})) << where;
                }
            }
            ASSERT_EQ(warnings.size(), streamed ? 1u : 0u) << where;
            if (streamed) {
                EXPECT_EQ(warnings[0].find("2 chunks after the data dropped"), 0u);
            }
        }
    }
}

// An output that only counts what passes and keeps the first bytes, with
// the patches applied to them: a file past 4 GiB without the memory.
struct counting_sink {
    bytes head = bytes(4096);
    int64_t at = 0, size = 0;
    static int64_t write(void *user, const uint8_t *buf, int64_t n) {
        // Bytes beyond the 4096 kept are counted but not stored. A patch seeks back and overwrites
        // part of the head, so size is the furthest position reached, not the sum of the writes.
        counting_sink *s = static_cast<counting_sink *>(user);
        for (int64_t i = 0; i < n && s->at + i < (int64_t)s->head.size(); ++i)
            s->head[(size_t)(s->at + i)] = buf[i];
        s->at += n;
        if (s->at > s->size) s->size = s->at;
        return n;
    }
    static int32_t seek(void *user, int64_t offset) {
        static_cast<counting_sink *>(user)->at = offset;
        return 0;
    }
};

// Its bytes read back: the kept head, then anything for the data.
struct counted_source {
    const counting_sink *file;
    int64_t at = 0;
    static int64_t read(void *user, uint8_t *buf, int64_t n) {
        counted_source *s = static_cast<counted_source *>(user);
        // At the end of the file k is 0, which the caller sees as end of input. For positions past
        // the kept head buf is left untouched while k is still returned, so a test may check
        // headers and sizes through this source but not data.
        const int64_t k = std::min<int64_t>(n, s->file->size - s->at);
        for (int64_t i = 0; i < k && s->at + i < (int64_t)s->file->head.size(); ++i)
            buf[i] = s->file->head[(size_t)(s->at + i)];
        s->at += k;
        return k;
    }
    static int32_t seek(void *user, int64_t offset) {
        static_cast<counted_source *>(user)->at = offset;
        return 0;
    }
};

// Past 4 GiB the file becomes RF64: its reserved JUNK chunk turned into ds64
// (patched), or ds64 from the start (length given); the reader takes the
// 64-bit sizes back, and an ADPCM length past 32 bits from ds64.
TEST(WavWriter, PastFourGiBTheFileBecomesRf64) {
    const int64_t piece = 1 << 20;
    const bytes block = pattern((size_t)piece);
    struct big_case {
        const char *name;
        int32_t encoding, channels;
        int64_t data_bytes, frames;
        bool length_given;
    };
    const int64_t gib4 = int64_t(1) << 32;
    // The Xbox size is a whole number of blocks: 2^32 / 36 rounds down to 119304647, and 1000 more
    // give 4295003292 bytes, just past 4 GiB. At 64 frames a block that is 7635561408 frames,
    // which no 32-bit field can hold.
    const big_case cases[] = {
        {"PCM, patched", NIBWELL_WAV_S16, 2, gib4 + 4 * piece, (gib4 + 4 * piece) / 4, false},
        {"Xbox, length given", NIBWELL_WAV_XBOX, 1, (gib4 / 36 + 1000) * 36,
         (gib4 / 36 + 1000) * 64, true},
    };
    for (const big_case &c : cases) {
        counting_sink out;
        nibwell_wav_output o{counting_sink::write, counting_sink::seek, &out};
        const nibwell_wav_settings s =
            settings(c.encoding, c.channels, c.length_given ? c.frames : NIBWELL_WAV_UNKNOWN);
        nibwell_wav_writer *w = nullptr;
        ASSERT_EQ(nibwell_wav_writer_open(&s, &o, nullptr, 0, &w), NIBWELL_OK);
        // One buffer of 1 MiB is written again and again. The Xbox case ends with a short piece of
        // 35996 bytes, and since 36 does not divide 1 MiB its pieces also cut through blocks.
        for (int64_t done = 0; done < c.data_bytes; done += piece)
            ASSERT_EQ(nibwell_wav_writer_write(w, block.data(),
                                               std::min<int64_t>(piece, c.data_bytes - done)),
                      NIBWELL_OK);
        ASSERT_EQ(nibwell_wav_writer_finish(w, c.frames, nullptr, 0), NIBWELL_OK) << c.name;
        nibwell_wav_writer_free(w);
        EXPECT_EQ(std::string((const char *)out.head.data(), 4), "RF64") << c.name;
        EXPECT_EQ(get32(out.head.data() + 4), 0xFFFFFFFFu);
        EXPECT_EQ(std::string((const char *)out.head.data() + 12, 4), "ds64") << c.name;
        // The ds64 body starts at byte 20 with the 64-bit RIFF size, low half first. It leaves out
        // the 8 bytes of tag and size at the front of the file. The cast comes before the shift
        // because a 32-bit value cannot be shifted by 32.
        EXPECT_EQ(get32(out.head.data() + 20) | (uint64_t)get32(out.head.data() + 24) << 32,
                  (uint64_t)out.size - 8);

        counted_source in_file{&out};
        nibwell_wav_input in{counted_source::read, counted_source::seek, &in_file, out.size};
        nibwell_wav_reader *r = nullptr;
        ASSERT_EQ(nibwell_wav_reader_open(&in, &r, nullptr), NIBWELL_OK) << c.name;
        const nibwell_wav_format &f = *nibwell_wav_reader_format(r);
        EXPECT_EQ(f.rf64, 1);
        EXPECT_EQ(f.declared, c.data_bytes) << c.name;
        EXPECT_EQ(f.present, c.data_bytes) << c.name;
        EXPECT_EQ(f.frames, c.frames) << c.name;
        EXPECT_EQ(nibwell_wav_reader_warning(r, 0), nullptr);
        // The data is skipped between open and finish; the sizes are checked from the headers
        // alone.
        EXPECT_EQ(nibwell_wav_reader_finish(r), NIBWELL_OK);
        nibwell_wav_reader_free(r);
    }
}

// Cue points travel in frames: an IMA file holds each at its block's byte
// offset and its place in the block, and a PCM file written from that IMA
// file holds the very points the first PCM file held.
TEST(WavWriter, CuePointsRewrittenForTheBlocksOfTheOutput) {
    // With 505 frames to a block, 504 is the last frame of block 0 and 505 the first of block 1.
    // Frame 12345 lies in block 24, at byte 24 * 512 = 12288, with offset 12345 - 24 * 505 = 225.
    const std::vector<uint32_t> frames = {0, 504, 505, 1000, 12345};
    const bytes cue = cue_body(frames);
    const nibwell_wav_settings ima = settings(NIBWELL_WAV_IMA, 2, 13000, 512);
    sink out;
    // 13000 frames need 26 blocks, since 25 hold only 12625.
    const bytes blocks = pattern(26 * 512, 6);
    ASSERT_EQ(write_file(ima, out, blocks, 13000, {view("cue ", cue, 0)}), NIBWELL_OK);
    source src;
    src.file = out.file;
    const read_result r = read_all(src);
    ASSERT_EQ(r.open, NIBWELL_OK) << r.reason;
    ASSERT_EQ(r.chunks.size(), 1u);
    // In the IMA file itself: dwBlockStart and dwSampleOffset by its blocks.
    const uint8_t *raw = out.file.data() + 12 + 28 + 12 + 8;
    ASSERT_EQ(std::string((const char *)raw - 8, 4), "cue ");
    for (size_t i = 0; i < frames.size(); ++i) {
        // The body is a 4-byte count followed by records of 24 bytes. Position at byte 4 stays in
        // frames, while the fields at 16 and 20 depend on the block size of the output.
        const uint8_t *p = raw + 4 + 24 * i;
        EXPECT_EQ(get32(p + 4), frames[i]);
        EXPECT_EQ(get32(p + 16), frames[i] / 505 * 512) << i;
        EXPECT_EQ(get32(p + 20), frames[i] % 505) << i;
    }
    // Read back in frames, and written as PCM: the first file's very points.
    EXPECT_TRUE(r.chunks[0].body == cue);
    const nibwell_wav_chunk back = view("cue ", r.chunks[0].body, 0);
    nibwell_wav_marker m[8];
    ASSERT_EQ(nibwell_wav_markers(&back, m, 8), (int32_t)frames.size());
    EXPECT_EQ(m[4].start, 12345);
    sink pcm;
    // The length is unknown at open and finish gets -1 as well, so the file must come out right
    // from the 52000 bytes written.
    ASSERT_EQ(write_file(settings(NIBWELL_WAV_S16, 2, NIBWELL_WAV_UNKNOWN), pcm,
                         pattern(13000 * 4, 7), -1, {back}),
              NIBWELL_OK);
    // This file starts with 12 bytes of RIFF, the 36-byte JUNK chunk reserved for patching and a
    // 24-byte PCM fmt chunk without a fact chunk, so the cue chunk begins at 72.
    const uint8_t *found = pcm.file.data() + 12 + 36 + 24;
    ASSERT_EQ(std::string((const char *)found, 4), "cue ");
    EXPECT_TRUE(bytes(found + 8, found + 8 + cue.size()) == cue);
}

TEST(WavWriter, DropChunksWritesNone) {
    const bytes list = pattern(10);
    nibwell_wav_settings s = settings(NIBWELL_WAV_S16, 1, 10);
    s.drop_chunks = 1;
    sink out;
    ASSERT_EQ(write_file(s, out, pattern(20), 10, {view("LIST", list, 0), view("LIST", list, 1)}),
              NIBWELL_OK);
    // 44 is the plain PCM header, 12 + 24 + 8, and 20 is ten mono frames of two bytes: neither the
    // chunk before the data nor the one after it left a trace.
    EXPECT_EQ(out.file.size(), 44u + 20u);
}

// What the caller gets wrong is refused, not written as a file whose header
// says otherwise; a failing output fails every call after it.
TEST(WavWriter, RefusesMismatchesAndFailsOnAFailingOutput) {
    const bytes data = pattern(400);
    const nibwell_wav_settings pcm = settings(NIBWELL_WAV_S16, 2, 100);
    // Each entry spoils settings that are otherwise valid and match the 400 bytes of data, so the
    // refusal can come only from that change. A block_align of 130, for instance, does not divide
    // into the 8-byte groups of stereo IMA.
    void (*const spoil[])(nibwell_wav_settings &) = {
        [](nibwell_wav_settings &s) { s.encoding = NIBWELL_WAV_S24; },
        [](nibwell_wav_settings &s) { s.channels = 0; },
        [](nibwell_wav_settings &s) { s.rate = 0; },
        [](nibwell_wav_settings &s) { s.encoding = NIBWELL_WAV_IMA, s.block_align = 130; },
        [](nibwell_wav_settings &s) { s.encoding = NIBWELL_WAV_XBOX, s.channels = 9; },
        [](nibwell_wav_settings &s) { s.frames = -2; },
        [](nibwell_wav_settings &s) { s.pad_last = 2; },
    };
    for (size_t k = 0; k < sizeof spoil / sizeof spoil[0]; ++k) {
        nibwell_wav_settings s = pcm;
        spoil[k](s);
        sink out;
        EXPECT_EQ(write_file(s, out, data, 100, {}), NIBWELL_ERR_ARG) << k;
        // An empty file shows that the refusal comes before the first byte is written.
        EXPECT_TRUE(out.file.empty()) << k;
    }
    sink pipe;
    pipe.seekable = false;
    // The header has already promised 100 frames and a pipe cannot take it back, so 396 bytes, or
    // 99 frames, must end in an error.
    EXPECT_EQ(write_file(pcm, pipe, pattern(396), 99, {}), NIBWELL_ERR_ARG);  // fewer than given
    const bytes note = pattern(4);
    sink pipe2;
    pipe2.seekable = false;
    nibwell_wav_output o = pipe2.output();
    nibwell_wav_writer *w = nullptr;
    const nibwell_wav_chunk counted = view("note", note, 1), other = view("note", pattern(6), 1);
    // The chunk list given at open is counted in the header already sent down the pipe, so finish
    // must refuse a chunk of another size under the same tag.
    ASSERT_EQ(nibwell_wav_writer_open(&pcm, &o, &counted, 1, &w), NIBWELL_OK);
    ASSERT_EQ(nibwell_wav_writer_write(w, data.data(), 400), NIBWELL_OK);
    EXPECT_EQ(nibwell_wav_writer_finish(w, 100, &other, 1), NIBWELL_ERR_ARG);
    nibwell_wav_writer_free(w);
    // An ADPCM length past what the blocks hold.
    sink out;
    // 72 bytes are two mono Xbox blocks, which hold 128 frames; 129 is one too many.
    EXPECT_EQ(
        write_file(settings(NIBWELL_WAV_XBOX, 1, NIBWELL_WAV_UNKNOWN), out, pattern(72), 129, {}),
        NIBWELL_ERR_ARG);
    // Byte 10 falls inside the 44-byte header, so open itself fails and leaves the pointer null.
    // Bytes 50 and 300 fall in the data, so open succeeds and the first write reports the error.
    for (int64_t fail_at : {int64_t(10), int64_t(50), int64_t(300)}) {
        sink failing;
        failing.fail_at = fail_at;
        nibwell_wav_output fo = failing.output();
        nibwell_wav_writer *fw = nullptr;
        int32_t r = nibwell_wav_writer_open(&pcm, &fo, nullptr, 0, &fw);
        if (fail_at < 44) {
            EXPECT_EQ(r, NIBWELL_ERR_IO);
            EXPECT_EQ(fw, nullptr);
            continue;
        }
        ASSERT_EQ(r, NIBWELL_OK);
        EXPECT_EQ(nibwell_wav_writer_write(fw, data.data(), 400), NIBWELL_ERR_IO);
        // Even a one-byte write and the finish must repeat the error, so that a caller who checks
        // only the last result still learns that the file is broken.
        EXPECT_EQ(nibwell_wav_writer_write(fw, data.data(), 1), NIBWELL_ERR_IO);
        EXPECT_EQ(nibwell_wav_writer_finish(fw, 100, nullptr, 0), NIBWELL_ERR_IO);
        nibwell_wav_writer_free(fw);
    }
}

}  // namespace
