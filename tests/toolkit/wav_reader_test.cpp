// The streaming WAV reader: each header oddity read the same way from a
// seekable file and from a pipe in pieces of any size, the chunks it keeps,
// its caps, its failures, and the PCM conversion rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nibwell_host.h"
#include "wav_fixtures.h"

namespace {

using namespace wavfix;

// One row of the table: a file, and what the reader must report for it. The row's expectations
// hold for all the read modes, except where pipe_refused is set.
struct oddity {
    const char *name;
    bytes file;
    int32_t encoding;
    // declared is the data size as the header gives it, or -1 when the header leaves the length
    // open. It can differ from data.size(), which the test compares with present: the row cut
    // inside a frame declares 403 and holds 400.
    int64_t declared, frames;
    bytes data;           // what the reader must hand out
    const char *warning;  // a part of the first warning; "" for none
    // Set to 1 for the RF64 and the BW64 rows alike; plain RIFF rows leave it 0.
    int32_t rf64 = 0;
    bool pipe_refused = false;  // a pipe cannot read it (the fmt after the data)
};

// Takes a by value, so a pattern passed in, such as ima, stays intact for the rows after it. Bytes
// joined to a finished riff() are not counted in its size field.
bytes concat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 12 bytes of a fact chunk, to be appended behind a finished file: tag, a body size of 4, then
// the frame count.
bytes raw_fact(uint32_t frames) {
    bytes b = {'f', 'a', 'c', 't'};
    put32(b, 4);
    put32(b, frames);
    return b;
}

std::vector<oddity> oddities() {
    // With the stereo 16-bit format below, a frame is 4 bytes, so these 400 bytes are the 100
    // frames that most PCM rows expect.
    const bytes p = pattern(400);
    const chunk s16 = pcm_fmt(2, 16);
    const chunk list{"LIST", {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 2, 0, 0, 0, 'x', 0}};
    // The IMA data is two blocks of 128 bytes. A stereo block holds 121 frames, so the data has
    // room for 242, and a fact of 200 ends inside the second block.
    const bytes ima = pattern(256, 3), xbox = pattern(216, 5);
    std::vector<oddity> v;
    v.push_back({"plain", riff({s16, data_chunk(p)}), NIBWELL_WAV_S16, 400, 100, p, ""});
    v.push_back({"RIFF size 0", riff({s16, data_chunk(p)}, 0, "RIFF", true, 0), NIBWELL_WAV_S16,
                 400, 100, p, ""});
    // Both sizes are placeholders, so the length is open: declared is -1, and the data runs to the
    // end of the input without a warning.
    v.push_back({"RIFF and data 0xFFFFFFFF, as FFmpeg writes a pipe",
                 riff({s16, list, sized(data_chunk(p), 0xFFFFFFFF)}, 0, "RIFF", true, 0xFFFFFFFF),
                 NIBWELL_WAV_S16, -1, 100, p, ""});
    // A data size of 0 means an open length only because the RIFF size is a placeholder too. The
    // row with a real RIFF size further down takes the same 0 literally.
    v.push_back({"data 0, RIFF 0xFFFFFFFF",
                 riff({s16, sized(data_chunk(p), 0)}, 0, "RIFF", true, ~0u), NIBWELL_WAV_S16, -1,
                 100, p, ""});
    // The ten 0xEE bytes lie outside the RIFF size. Reading to the end of the file would hand out
    // 410 bytes instead of 400.
    v.push_back({"data 0xFFFFFFFF, bounded by the RIFF size",
                 concat(riff({s16, sized(data_chunk(p), ~0u)}), bytes(10, 0xEE)), NIBWELL_WAV_S16,
                 -1, 100, p, ""});
    v.push_back({"data 0 under a real RIFF size: empty, chunks after it",
                 riff({s16, data_chunk({}), list}),
                 NIBWELL_WAV_S16,
                 0,
                 0,
                 {},
                 ""});
    // Unlike 0xFFFFFFFF, 0x7FFFF000 counts as a real size: it is reported as declared (2147479552)
    // and draws a warning. The RIFF size is too large as well, but the warning about the data must
    // come first.
    v.push_back({"sizes past the end, as SoX writes a pipe",
                 riff({s16, sized(data_chunk(p), 0x7FFFF000)}, 0, "RIFF", true, 0x7FFFF024),
                 NIBWELL_WAV_S16, 0x7FFFF000, 100, p,
                 "the data chunk declares 2147479552 bytes, 400 present: read to the end"});
    v.push_back({"data cut inside a frame", riff({s16, sized(data_chunk(p), 403)}), NIBWELL_WAV_S16,
                 403, 100, p, "declares 403 bytes, 400 present"});
    // The real content is 4 + 24 + 8 + 400 = 436 bytes, and the extra 100 makes the header say
    // 536. The data chunk's own size is right, so declared stays 400.
    v.push_back({"RIFF size past the end", riff({s16, data_chunk(p)}, 100), NIBWELL_WAV_S16, 400,
                 100, p, "the RIFF size declares 536 bytes, 436 present"});
    // A RIFF of 20 bytes ends at offset 28, inside the fmt chunk, while the data starts at 44.
    // Such a size cannot bound the data, so the data chunk's 400 is used and a warning given.
    v.push_back({"RIFF size ending before the data",
                 riff({s16, data_chunk(p)}, 0, "RIFF", true, 20), NIBWELL_WAV_S16, 400, 100, p,
                 "the RIFF size (20 bytes) ends before the data"});
    v.push_back({"bytes after the RIFF, not read", concat(riff({s16, data_chunk(p)}), pattern(50)),
                 NIBWELL_WAV_S16, 400, 100, p, ""});
    // The 32-bit sizes are all ones and the true ones stand in ds64. Its first value adds up the
    // form type (4), the ds64 chunk (36), fmt (24), the data header (8) and 400 data bytes.
    v.push_back({"RF64 PCM",
                 riff({ds64(4 + 36 + 24 + 8 + 400, 400, 100), s16, sized(data_chunk(p), ~0u)}, 0,
                      "RF64", true, ~0u),
                 NIBWELL_WAV_S16, 400, 100, p, "", 1});
    // The fact chunk is a placeholder like the data size, so both the 256 bytes and the 200 frames
    // have to come from ds64.
    v.push_back({"BW64 IMA, fact from ds64",
                 riff({ds64(0, 256, 200), ima_fmt(2, 128), fact(~0u), sized(data_chunk(ima), ~0u)},
                      0, "BW64", true, ~0u),
                 NIBWELL_WAV_IMA, 256, 200, ima, "", 1});
    // Here ds64 itself gives a data size of 0, so the length is open and declared is -1, yet its
    // count of 100 frames still applies.
    v.push_back(
        {"RF64 Xbox streamed: ds64 data 0",
         riff({ds64(0, 0, 100), xbox_fmt(3), sized(data_chunk(xbox), ~0u)}, 0, "RF64", true, ~0u),
         NIBWELL_WAV_XBOX, -1, 100, xbox, "", 1});
    v.push_back({"IMA fact after the data", riff({ima_fmt(2, 128), data_chunk(ima), fact(200)}),
                 NIBWELL_WAV_IMA, 256, 200, ima, ""});
    // With no usable size, the data would run to the end of the file and take in the 12 bytes of
    // the fact chunk. The reader must recognise them, hand out only the 256 before them, and take
    // 200 as the length.
    v.push_back({"IMA stream, its length in a fact chunk after the data",
                 concat(riff({ima_fmt(2, 128), sized(data_chunk(ima), ~0u)}, 0, "RIFF", true, ~0u),
                        raw_fact(200)),
                 NIBWELL_WAV_IMA, -1, 200, ima, ""});
    v.push_back({"Xbox stream, its length in a fact chunk after the data",
                 concat(riff({xbox_fmt(3), sized(data_chunk(xbox), ~0u)}, 0, "RIFF", true, ~0u),
                        raw_fact(100)),
                 NIBWELL_WAV_XBOX, -1, 100, xbox, ""});
    // 'fact' bytes counting frames before the last block are the data's.
    v.push_back({"IMA stream ending in bytes like a fact chunk that cannot be one",
                 concat(riff({ima_fmt(2, 128), sized(data_chunk(ima), ~0u)}, 0, "RIFF", true, ~0u),
                        raw_fact(5)),
                 NIBWELL_WAV_IMA, -1, 243, concat(ima, raw_fact(5)), ""});
    // A seekable file lets the reader find the fmt first and return to the data. A pipe cannot go
    // back, so it is refused.
    v.push_back({"fmt after the data", riff({data_chunk(p), s16}), NIBWELL_WAV_S16, 400, 100, p, "",
                 0, true});
    v.push_back({"24-bit extensible", riff({pcm_fmt(2, 24, 1, true), data_chunk(pattern(600))}),
                 NIBWELL_WAV_S24, 600, 100, pattern(600), ""});
    // The 3-byte chunk is followed by a pad byte. A reader that did not skip it would look for the
    // fmt one byte too early. At 8 bytes a frame, 400 bytes make 50.
    v.push_back({"64-bit float, odd chunk first",
                 riff({chunk{"abcd", {1, 2, 3}}, pcm_fmt(1, 64, 3), data_chunk(p)}),
                 NIBWELL_WAV_F64, 400, 50, p, ""});
    // The pad byte after the 99 data bytes is not data: it must stay out of both present and the
    // frame count.
    v.push_back({"8-bit, odd data padded before a trailing chunk",
                 riff({pcm_fmt(1, 8), data_chunk(pattern(99)), chunk{"note", {9, 9}}}),
                 NIBWELL_WAV_U8, 99, 99, pattern(99), ""});
    return v;
}

// max_piece limits what the source gives for one callback; read_piece is how much the test asks of
// the reader at a time. The two are varied apart, so that neither side's boundaries line up with
// frames or headers.
struct read_mode {
    const char *name;
    bool random_access;
    int64_t max_piece, read_piece;
};

// Every oddity, from a seekable file and from pipes that hand out 1 byte
// at a time, a few, or large pieces: the same data, length and warning.
TEST(WavReader, HeaderOdditiesReadTheSameFromAFileAndAPipeInAnyPieces) {
    const read_mode modes[] = {{"seekable", true, 0, 4096},
                               {"seekable, small reads", true, 5, 3},
                               {"pipe", false, 0, 1 << 20},
                               {"pipe of single bytes", false, 1, 1},
                               {"pipe of up to 7 bytes", false, 7, 13},
                               {"pipe of up to 100 KB", false, 100000, 70000}};
    for (const oddity &c : oddities()) {
        for (const read_mode &m : modes) {
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                source src;
                src.file = c.file;
                src.random_access = m.random_access;
                src.max_piece = m.max_piece;
                src.seed = seed;
                const read_result r = read_all(src, m.read_piece);
                const std::string where =
                    std::string(c.name) + " / " + m.name + " / seed " + std::to_string(seed);
                // Only the pipe modes expect the refusal; the seekable ones go on to the full
                // checks below. After a refused open there is no format or data to compare, hence
                // the continue.
                if (c.pipe_refused && !m.random_access) {
                    EXPECT_EQ(r.open, NIBWELL_ERR_FORMAT) << where;
                    EXPECT_NE(r.reason.find("no fmt chunk before the data"), std::string::npos)
                        << where << ": " << r.reason;
                    continue;
                }
                ASSERT_EQ(r.open, NIBWELL_OK) << where << ": " << r.reason;
                EXPECT_EQ(r.end, NIBWELL_OK) << where;
                EXPECT_EQ(r.format.encoding, c.encoding) << where;
                EXPECT_EQ(r.format.declared, c.declared) << where;
                EXPECT_EQ(r.format.present, (int64_t)c.data.size()) << where;
                EXPECT_EQ(r.format.frames, c.frames) << where;
                EXPECT_EQ(r.format.rf64, c.rf64) << where;
                EXPECT_TRUE(r.data == c.data) << where << ": " << r.data.size() << " bytes";
                if (c.warning[0] == '\0') {
                    // The message is evaluated only when the check fails, and then there is a
                    // first warning to print.
                    EXPECT_TRUE(r.warnings.empty()) << where << ": " << r.warnings[0];
                } else {
                    ASSERT_FALSE(r.warnings.empty()) << where;
                    EXPECT_NE(r.warnings[0].find(c.warning), std::string::npos)
                        << where << ": " << r.warnings[0];
                }
            }
        }
    }
}

// With seek and length, everything is known once the reader is open; from a
// pipe, the length of a stream only at its end.
TEST(WavReader, FormatFinalAtOpenWhenSeekableAndAtTheEndOtherwise) {
    const bytes ima = pattern(256, 3);
    const bytes file =
        riff({ima_fmt(2, 128), data_chunk(ima), chunk{"LIST", bytes(6, 1)}, fact(200)}, 0, "RIFF");
    for (bool random_access : {true, false}) {
        source src;
        src.file = file;
        src.random_access = random_access;
        nibwell_wav_input in = src.input();
        nibwell_wav_reader *r = nullptr;
        ASSERT_EQ(nibwell_wav_reader_open(&in, &r, nullptr), NIBWELL_OK);
        // This refers to the reader's own format, which finish() updates in place: the same f
        // shows -1 frames before and 200 after. It must not be used once the reader is freed.
        const nibwell_wav_format &f = *nibwell_wav_reader_format(r);
        // A stereo block of 128 bytes has an 8-byte header carrying one frame, and 120 bytes of
        // 4-bit samples for 120 more: 121 frames, twice.
        EXPECT_EQ(f.header_frames, 242);  // no fact before the data: what it holds
        EXPECT_EQ(f.frames, random_access ? 200 : -1);
        // A null output asks for the count alone. The LIST chunk is the one counted; the fact
        // beside it is the reader's own.
        EXPECT_EQ(nibwell_wav_reader_chunks(r, nullptr), random_access ? 1 : 0);
        // Nothing has been read yet, so on a pipe finish() has to go through the 256 data bytes
        // itself to reach the fact behind them. The read further down then finds nothing left.
        EXPECT_EQ(nibwell_wav_reader_finish(r), NIBWELL_OK);
        EXPECT_EQ(f.frames, 200);
        EXPECT_EQ(f.present, 256);
        EXPECT_EQ(nibwell_wav_reader_chunks(r, nullptr), 1);
        uint8_t b[4];
        EXPECT_EQ(nibwell_wav_reader_read(r, b, 4), 0);
        nibwell_wav_reader_free(r);
    }
}

// The user's chunks come back in file order with their place; the reader's
// own (fmt, fact, ds64, JUNK, PEAK) and padding never do; a `cue ` chunk of
// IMA data comes back in frames.
TEST(WavReader, KeepsTheUsersChunksInOrderAndPlace) {
    // Three blocks hold 363 frames. The fact of 300 ahead of the data sets the length, and the
    // fact of 1 after it must not replace it.
    const bytes ima = pattern(128 * 3, 2);
    // The body is 15 bytes long, so the file pads it. The kept copy must have the 15 without the
    // pad byte.
    const chunk list{"LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0}};
    const chunk bext{"bext", pattern(602, 4)};
    const chunk peak{"PEAK", bytes(24, 1)};
    const chunk junk{"JUNK", bytes(28, 0)};
    const chunk odd{"abcd", {1, 2, 3}};
    const chunk smpl{"smpl", smpl_body({{121, 241}})};
    // Points at block 1 sample 5 and block 2 sample 0, as an IMA writer puts them.
    bytes cue;
    put32(cue, 2);
    // Each point has an id, a position, the tag of its chunk, a chunk start, the block's byte
    // offset in the data and a frame offset within that block. Block 1 at byte 128 with offset 5
    // is frame 121 + 5 = 126; block 2 at byte 256 is frame 242.
    for (uint32_t k : {1u, 2u}) {
        put32(cue, k);
        put32(cue, 0);
        cue.insert(cue.end(), {'d', 'a', 't', 'a'});
        put32(cue, 0);
        put32(cue, 128 * k);
        put32(cue, k == 1 ? 5 : 0);
    }
    const bytes file = riff({junk, list, ima_fmt(2, 128), peak, chunk{"cue ", cue}, fact(300), bext,
                             data_chunk(ima), odd, smpl, fact(1), chunk{"JUNK", bytes(3, 0)}});
    // The second value is the place: 0 before the data, 1 after it. Only the cue body differs from
    // what was put in the file; smpl loops come back unchanged.
    const std::vector<kept> expected = {{"LIST", 0, list.body},
                                        {"cue ", 0, cue_body({121 + 5, 242})},
                                        {"bext", 0, bext.body},
                                        {"abcd", 1, odd.body},
                                        {"smpl", 1, smpl.body}};
    for (bool random_access : {true, false}) {
        source src;
        src.file = file;
        src.random_access = random_access;
        // Pieces of up to 3 bytes split the 8-byte chunk headers and the bodies over several
        // callbacks.
        src.max_piece = random_access ? 0 : 3;
        const read_result r = read_all(src);
        ASSERT_EQ(r.open, NIBWELL_OK) << r.reason;
        EXPECT_EQ(r.format.frames, 300);
        ASSERT_EQ(r.chunks.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(r.chunks[i] == expected[i]) << i << ": " << r.chunks[i].tag;
        EXPECT_TRUE(r.warnings.empty());
    }
}

TEST(WavReader, MarkersInFramesWithTheLoopEndExclusive) {
    const bytes cue = cue_body({0, 1000, 70000});
    const bytes smpl = smpl_body({{64, 127}, {1000, 4999}});
    // The last entry has the bytes of a valid cue list under another tag. It must give 0 markers,
    // since the tag decides how a body is read.
    const nibwell_wav_chunk chunks[] = {
        {{'c', 'u', 'e', ' '}, 0, (int64_t)cue.size(), cue.data()},
        {{'s', 'm', 'p', 'l'}, 1, (int64_t)smpl.size(), smpl.data()},
        {{'L', 'I', 'S', 'T'}, 0, (int64_t)cue.size(), cue.data()}};
    nibwell_wav_marker m[4];
    ASSERT_EQ(nibwell_wav_markers(&chunks[0], m, 2), 3);  // all counted, two written
    EXPECT_EQ(m[0].id, 1u);
    EXPECT_EQ(m[0].type, -1);
    EXPECT_EQ(m[1].start, 1000);
    EXPECT_EQ(m[1].end, 1000);
    ASSERT_EQ(nibwell_wav_markers(&chunks[1], m, 4), 2);
    EXPECT_EQ(m[0].start, 64);
    // A smpl loop names its last frame, 127, while a marker's end is the frame after it. Cue
    // points have no length, so their end equals their start.
    EXPECT_EQ(m[0].end, 128);
    EXPECT_EQ(m[1].start, 1000);
    EXPECT_EQ(m[1].end, 5000);
    EXPECT_EQ(m[1].type, 0);
    EXPECT_EQ(nibwell_wav_markers(&chunks[2], m, 4), 0);
    // A count larger than the chunk holds gives what is there.
    bytes lying = cue;
    // This changes the low byte of the count, which now claims 200 points. The chunk is also
    // passed one byte short: 75 bytes hold the 4-byte count and two whole 24-byte points, so 2 is
    // the answer.
    lying[0] = 200;
    const nibwell_wav_chunk cut = {
        {'c', 'u', 'e', ' '}, 0, (int64_t)lying.size() - 1, lying.data()};
    EXPECT_EQ(nibwell_wav_markers(&cut, m, 4), 2);
}

// Memory is bounded by the caps, whatever the file declares: a chunk past
// them is read and dropped, with a warning naming it.
TEST(WavReader, ChunksPastTheCapsAreDroppedWithAWarning) {
    const chunk s16 = pcm_fmt(1, 16);
    const bytes p = pattern(40);
    {
        // This leaves exactly 100 bytes of the cap. The next chunk needs 101 and is dropped; the
        // one after it needs 100 and is kept. So a chunk may fill the cap exactly, and a dropped
        // one uses none of it.
        const chunk big{"iXML", bytes(NIBWELL_WAV_KEEP_BYTES - 100, 'x')};
        const chunk over{"axml", bytes(101, 'y')};
        const chunk fits{"LIST", bytes(100, 'z')};
        source src;
        src.file = riff({s16, big, over, fits, data_chunk(p)});
        const read_result r = read_all(src);
        ASSERT_EQ(r.open, NIBWELL_OK) << r.reason;
        ASSERT_EQ(r.chunks.size(), 2u);
        EXPECT_EQ(r.chunks[0].tag, "iXML");
        EXPECT_EQ(r.chunks[1].tag, "LIST");
        ASSERT_EQ(r.warnings.size(), 1u);
        EXPECT_NE(r.warnings[0].find("chunk 'axml' of 101 bytes dropped"), std::string::npos)
            << r.warnings[0];
        EXPECT_TRUE(r.data == p);
    }
    {
        std::vector<chunk> many = {s16};
        // The bodies are empty, so only the cap on the number of chunks can be reached. Twelve are
        // dropped: eight get a line each, and the ninth line counts the other 4.
        for (int i = 0; i < NIBWELL_WAV_KEEP_CHUNKS + 12; ++i) many.push_back(chunk{"note", {}});
        many.push_back(data_chunk(p));
        source src;
        src.file = riff(many);
        src.max_piece = 5;
        const read_result r = read_all(src);
        ASSERT_EQ(r.open, NIBWELL_OK) << r.reason;
        EXPECT_EQ(r.chunks.size(), (size_t)NIBWELL_WAV_KEEP_CHUNKS);
        // Eight lines kept, the ninth counting the rest.
        ASSERT_EQ(r.warnings.size(), 9u);
        EXPECT_EQ(r.warnings[8], "and 4 more warnings");
        EXPECT_TRUE(r.data == p);
    }
}

// A chunk before the data that declares more than the file holds is refused
// (the data cannot be found); past the data it is dropped with a warning.
TEST(WavReader, ChunksCutShort) {
    const chunk s16 = pcm_fmt(1, 16);
    const bytes p = pattern(40);
    for (bool random_access : {true, false}) {
        source src;
        src.random_access = random_access;
        // The declared 5000 bytes would run over the data chunk and past the end, so there is no
        // telling where the data starts. File and pipe must give the same reason.
        src.file = riff({s16, sized(chunk{"LIST", bytes(10, 1)}, 5000), data_chunk(p)});
        read_result r = read_all(src);
        EXPECT_EQ(r.open, NIBWELL_ERR_FORMAT);
        EXPECT_EQ(r.reason, "a chunk's size is past the end of the file");
        // Here the data has been found before the bad chunk, so the open succeeds. The 10 bytes
        // that are present are not kept as a shortened chunk.
        src.file = riff({s16, data_chunk(p), sized(chunk{"LIST", bytes(10, 1)}, 5000)});
        r = read_all(src);
        ASSERT_EQ(r.open, NIBWELL_OK);
        EXPECT_TRUE(r.chunks.empty());
        ASSERT_EQ(r.warnings.size(), 1u) << r.warnings[0];
        EXPECT_NE(r.warnings[0].find("chunk 'LIST' after the data declares 5000 bytes"),
                  std::string::npos)
            << r.warnings[0];
        EXPECT_TRUE(r.data == p);
    }
}

// A failing callback, or one that claims more bytes than it had room for,
// is an I/O error wherever it happens, never a malformed file.
TEST(WavReader, CallbackFailuresAreIoErrors) {
    const bytes file = riff({pcm_fmt(2, 16), chunk{"LIST", bytes(20, 1)}, data_chunk(pattern(4000)),
                             chunk{"note", bytes(8, 2)}});
    for (bool random_access : {true, false}) {
        // The positions fall in the RIFF header (0 and 5), the fmt chunk (30), the data header
        // (70), the data (2000) and the body of the last chunk (3 bytes before the end).
        for (int64_t at : {int64_t(0), int64_t(5), int64_t(30), int64_t(70), int64_t(2000),
                           (int64_t)file.size() - 3}) {
            source src;
            src.file = file;
            src.random_access = random_access;
            src.max_piece = 64;
            src.fail_at = at;
            const read_result r = read_all(src, 100);
            // The sum is the offset of the first data byte, 72: RIFF header, fmt chunk, LIST chunk
            // and data header.
            const bool in_header = at < 12 + 24 + 28 + 8;
            // A seekable open also reads the chunks behind the data, so it meets the late failures
            // too. A pipe opens once the data is reached and reports them at the end of reading.
            if (in_header || random_access) {
                EXPECT_EQ(r.open, NIBWELL_ERR_IO) << at;
                EXPECT_EQ(r.reason, "the input could not be read") << at;
            } else {
                ASSERT_EQ(r.open, NIBWELL_OK) << at;
                EXPECT_EQ(r.end, NIBWELL_ERR_IO) << at;
            }
        }
    }
    struct liar {
        static int64_t read(void *, uint8_t *, int64_t n) { return n + 1; }
    };
    nibwell_wav_input in{liar::read, nullptr, nullptr, 0};
    nibwell_wav_reader *r = nullptr;
    EXPECT_EQ(nibwell_wav_reader_open(&in, &r, nullptr), NIBWELL_ERR_IO);
    // A failed open leaves no reader behind, so there is nothing to free.
    EXPECT_EQ(r, nullptr);
}

// read_pcm16 in frames of any count equals nibwell_wav_to_int16 over the
// whole data, and drops a last partial frame.
TEST(WavReader, ReadPcm16InAnyCountEqualsOneConversion) {
    for (uint32_t bits : {8u, 16u, 24u, 32u}) {
        // That is 501 frames of three channels and 2 bytes more, less than a frame at any of these
        // widths. At 8 bits the data is 1505 bytes long, and a pad byte taken for data would
        // wrongly complete frame 502.
        const bytes p = pattern(3 * bits / 8 * 501 + 2, bits);
        const bytes file = riff({pcm_fmt(3, bits), data_chunk(p)});
        // nibwell_wav_to_int16 counts single samples, 1503 here, while read_pcm16 counts frames of
        // three.
        const int64_t samples = 3 * 501;
        std::vector<int16_t> whole((size_t)samples);
        int64_t clipped_whole = 0;
        ASSERT_EQ(nibwell_wav_to_int16(bits == 8    ? NIBWELL_WAV_U8
                                       : bits == 16 ? NIBWELL_WAV_S16
                                       : bits == 24 ? NIBWELL_WAV_S24
                                                    : NIBWELL_WAV_S32,
                                       p.data(), samples, whole.data(), &clipped_whole),
                  NIBWELL_OK);
        for (int64_t count : {1, 7, 64, 10000}) {
            source src;
            src.file = file;
            // Eleven is no multiple of the 3- to 12-byte frames, so frames and samples get split
            // between callbacks and must be joined again.
            src.max_piece = 11;
            nibwell_wav_input in = src.input();
            nibwell_wav_reader *r = nullptr;
            ASSERT_EQ(nibwell_wav_reader_open(&in, &r, nullptr), NIBWELL_OK);
            std::vector<int16_t> got, buf((size_t)(3 * count));
            int64_t clipped = 0, n;
            // The result is in frames, hence the 3 * n samples copied. clipped adds up over the
            // calls. The loop would also stop on a negative result, so n is checked for 0
            // afterwards.
            while ((n = nibwell_wav_reader_read_pcm16(r, buf.data(), count, &clipped)) > 0)
                got.insert(got.end(), buf.begin(), buf.begin() + 3 * n);
            EXPECT_EQ(n, 0);
            EXPECT_EQ(got, whole) << bits << " bits, " << count;
            EXPECT_EQ(clipped, clipped_whole);
            nibwell_wav_reader_free(r);
        }
    }
}

// The conversion rules of the command's libsndfile path: 8 and 16 bits
// exact, the rest scaled to 32768, ties to even, clipped, counted only
// beyond full scale, NaN as 0.
TEST(WavToInt16, RoundsTiesToEvenAndCountsOnlyWhatIsBeyondFullScale) {
    // Writes the low width bytes of each value, lowest first. A negative 24-bit sample is given as
    // its three bytes: 0xFFFE80 is -384.
    auto le = [](std::initializer_list<uint64_t> values, int width) {
        bytes b;
        for (uint64_t v : values)
            for (int k = 0; k < width; ++k) b.push_back((uint8_t)(v >> (8 * k)));
        return b;
    };
    // Gives the bit pattern widened to 64 bits, so that floats can go through le like the
    // integers.
    auto f32 = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return (uint64_t)u;
    };
    auto f64 = [](double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        return u;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct conv_case {
        const char *name;
        int32_t encoding;
        bytes in;
        std::vector<int16_t> out;
        // Counting looks at the value before rounding. 1.0f scales to 32768 and counts, but
        // 32767.5 only rounds up to it: stored as 32767, not counted. On the negative side -1.0f
        // fits exactly, -32768.5 rounds to the even -32768, and -32768.75 is beyond and counts.
        int64_t clipped;
    };
    // A 24-bit sample is divided by 256: 0x180 is 1.5 and 0x280 is 2.5, and both go to the even 2;
    // 0xFFFF80 is -0.5 and goes to 0. The top value, 0x7FFFFF, rounds up to 32768 and is held at
    // 32767 without counting. For 32 bits the divisor is 65536.
    const conv_case cases[] = {
        {"u8", NIBWELL_WAV_U8, {0, 127, 128, 255}, {-32768, -256, 0, 32512}, 0},
        {"s16", NIBWELL_WAV_S16, le({0x8000, 0xFFFF, 0x7FFF}, 2), {-32768, -1, 32767}, 0},
        {"s24 ties and the top",
         NIBWELL_WAV_S24,
         le({0x180, 0x280, 0xFFFE80, 0x7FFFFF, 0x800000, 0xFFFF80}, 3),
         {2, 2, -2, 32767, -32768, 0},
         0},
        {"s32",
         NIBWELL_WAV_S32,
         le({0x18000, 0x28000, 0x7FFFFFFF, 0x80000000}, 4),
         {2, 2, 32767, -32768},
         0},
        {"f32",
         NIBWELL_WAV_F32,
         le({f32(1.0f), f32(1.5f), f32(-1.0f), f32(-1.25f), f32(0.99999f), f32(1.5f / 32768),
             f32(2.5f / 32768), f32((float)nan), f32((float)inf), f32((float)-inf)},
            4),
         {32767, 32767, -32768, -32768, 32767, 2, 2, 0, 32767, -32768},
         5},
        {"f64 at the edges",
         NIBWELL_WAV_F64,
         le({f64(-32768.5 / 32768), f64(-32768.75 / 32768), f64(32767.5 / 32768),
             f64(32767.4 / 32768), f64(-0.0), f64(nan)},
            8),
         {-32768, -32768, 32767, 32767, 0, 0},
         1},
    };
    for (const conv_case &c : cases) {
        // One spare element on each side holds 0x5A5A, so a write before or past the requested
        // samples shows up in the checks below.
        std::vector<int16_t> out(c.out.size() + 2, 0x5A5A);
        // Starting from 7 shows that the function adds to the caller's count instead of setting
        // it.
        int64_t clipped = 7;
        ASSERT_EQ(nibwell_wav_to_int16(c.encoding, c.in.data(), (int64_t)c.out.size(),
                                       out.data() + 1, &clipped),
                  NIBWELL_OK)
            << c.name;
        EXPECT_EQ(std::vector<int16_t>(out.begin() + 1, out.end() - 1), c.out) << c.name;
        EXPECT_EQ(clipped, 7 + c.clipped) << c.name;
        EXPECT_EQ(out.front(), 0x5A5A);
        EXPECT_EQ(out.back(), 0x5A5A);
    }
    int16_t o;
    // IMA is not a PCM encoding, so it is refused as an argument error even with no samples to
    // convert.
    EXPECT_EQ(nibwell_wav_to_int16(NIBWELL_WAV_IMA, nullptr, 0, &o, nullptr), NIBWELL_ERR_ARG);
}

}  // namespace
