// The WAV parser: the files it reads, and a table of files it refuses, each
// with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nibwell_host.h"
#include "wav_fixtures.h"

namespace {

using namespace wavfix;

// The fill matters to DecodeFile: as the step index in a block header 0x11 is 17, within 0 .. 88.
chunk data(size_t n) {
    return chunk{"data", bytes(n, 0x11)};
}

// Two whole blocks of 121 samples, stereo: 242 frames the data could hold.
std::vector<chunk> ima_chunks() {
    // The fact count of 200 is kept below 242, so a test can tell whether the frames came from the
    // fact chunk or from the data size.
    return {fmt(fmt_fields{}), fact(200), data(256)};
}

// Each row differs from a plain stereo IMA file in one respect, and the expected offsets follow
// from the chunk sizes, so a changed fixture changes them too.
TEST(WavParse, ReadsTheFilesItShould) {
    fmt_fields xbox;
    xbox.tag = 0x69, xbox.align = 72, xbox.spb = 64;
    fmt_fields ext;
    ext.extensible = true;
    fmt_fields pcm;
    // With spb at -1 the fmt body is the bare 16 bytes, as the expected data offset shows: 12 + 8
    // + 16 + 8 = 44.
    pcm.tag = 1, pcm.align = 4, pcm.bits = 16, pcm.spb = -1;
    chunk odd{"junk", bytes(3, 7)};
    struct ok_case {
        const char *name;
        bytes file;
        int32_t tag, form;
        int64_t frames, blocks, data_offset, data_length;
    };
    // In the first row the data starts at 12 for the RIFF header, 8 + 20 for fmt, 8 + 4 for fact
    // and 8 for its own header: 60. The short last block has 8 header bytes, one sample per
    // channel, and 16 bytes of codes, 32 codes or 16 per channel: 121 + 1 + 16 frames. The three
    // bytes of the odd chunk take a fourth as padding, and the Xbox row's 10 spare bytes count in
    // data_length but make no block.
    const ok_case cases[] = {
        {"ima with fact", riff(ima_chunks()), 0x11, NIBWELL_FORM_IMA_WAV, 200, 2, 60, 256},
        {"ima without fact, short last block", riff({fmt(fmt_fields{}), data(128 + 8 + 16)}), 0x11,
         NIBWELL_FORM_IMA_WAV, 121 + 1 + 16, 2, 48, 152},
        {"odd chunk before fmt is padded", riff({odd, fmt(fmt_fields{}), fact(5), data(128)}), 0x11,
         NIBWELL_FORM_IMA_WAV, 5, 1, 72, 128},
        {"extensible ima", riff({fmt(ext), fact(7), data(128)}), 0x11, NIBWELL_FORM_IMA_WAV, 7, 1,
         80, 128},
        {"xbox, trailing bytes not a block", riff({fmt(xbox), data(72 * 3 + 10)}), 0x69,
         NIBWELL_FORM_XBOX_WAV, 192, 3, 48, 226},
        {"pcm is read, not a block form", riff({fmt(pcm), data(40)}), 1, 0, 10, 10, 44, 40},
        {"data before fmt", riff({data(128), fmt(fmt_fields{})}), 0x11, NIBWELL_FORM_IMA_WAV, 121,
         1, 20, 128},
    };
    for (const ok_case &c : cases) {
        nibwell_wav_info info;
        // Not null on purpose: a clean parse must clear the reason, not just leave it alone.
        const char *why = "unset";
        ASSERT_EQ(nibwell_wav_parse(c.file.data(), (int64_t)c.file.size(), &info, &why), NIBWELL_OK)
            << c.name << ": " << (why ? why : "");
        EXPECT_EQ(why, nullptr) << c.name;
        EXPECT_EQ(info.format_tag, c.tag) << c.name;
        EXPECT_EQ(info.form, c.form) << c.name;
        EXPECT_EQ(info.frames, c.frames) << c.name;
        EXPECT_EQ(info.blocks, c.blocks) << c.name;
        EXPECT_EQ(info.data_offset, c.data_offset) << c.name;
        EXPECT_EQ(info.data_length, c.data_length) << c.name;
    }
}

// The reasons are matched as substrings, so a reworded parser message needs its row changed here.
TEST(WavParse, RefusesMalformedFilesWithAReason) {
    auto with = [](fmt_fields f) { return riff({fmt(f), fact(10), data(256)}); };
    fmt_fields f;
    struct bad_case {
        const char *reason;  // a part of the expected reason
        bytes file;
    };
    std::vector<bad_case> cases;
    const bytes whole = riff(ima_chunks());
    // One byte less than the 12 of the RIFF header.
    cases.push_back({"truncated RIFF header", bytes(whole.begin(), whole.begin() + 11)});
    bytes rifx = riff(ima_chunks());
    // Turns the leading RIFF into RIFX.
    rifx[3] = 'X';
    cases.push_back({"not a RIFF/WAVE", rifx});
    std::vector<chunk> long_list = ima_chunks();
    // Declares 1004 bytes where 4 are present. Only a data chunk may run past the end with a mere
    // warning, as ReadsOddFilesWithAWarning has it; any other is refused.
    long_list.insert(long_list.begin(), chunk{"LIST", bytes(4, 0), 1000});
    cases.push_back({"chunk's size is past the end", riff(long_list)});
    bytes short_head = riff({fmt(f), fact(10)}, 4);
    // Four bytes cannot hold an 8-byte chunk header. Here no data has come yet, so it is a
    // refusal; the same tail after the data is a warning.
    short_head.insert(short_head.end(), 4, 0);
    cases.push_back({"truncated chunk header", short_head});
    cases.push_back({"no fmt chunk", riff({fact(10), data(256)})});
    cases.push_back({"no fmt chunk", riff({sized(data(256), 5000)})});  // nothing to seek to
    cases.push_back({"no data chunk", riff({fmt(f), fact(10)})});
    cases.push_back({"two fmt chunks", riff({fmt(f), fmt(f), data(256)})});
    chunk short_fmt = fmt(f);
    short_fmt.body.resize(14);
    cases.push_back({"fmt chunk shorter than 16", riff({short_fmt, data(256)})});
    chunk ext_past = fmt(f);
    // Byte 16 starts the extension's length field. It now claims 9 bytes, while the 20-byte body
    // has 2 left after that field.
    ext_past.body[16] = 9;
    cases.push_back({"fmt extension past its chunk", riff({ext_past, data(256)})});
    chunk short_fact = fact(10);
    short_fact.body.resize(2);
    cases.push_back({"fact chunk shorter", riff({fmt(f), short_fact, data(256)})});
    // From here each case starts again from the good fields in f, so that no earlier change leaks
    // into the next.
    fmt_fields g = f;
    g.channels = 0;
    cases.push_back({"zero channels", with(g)});
    // The align grows with the channels, 8 bytes for each, so that the count itself is what gets
    // refused and not the align.
    g = f, g.channels = 256, g.align = 256 * 8;
    cases.push_back({"too many channels for IMA", with(g)});
    g = f, g.tag = 0x69, g.channels = 9, g.align = 9 * 36, g.spb = 64;
    cases.push_back({"too many channels for Xbox", with(g)});
    // 36 bytes is an Xbox block of one channel; the two channels here need 72.
    g = f, g.tag = 0x69, g.align = 36, g.spb = 64;
    cases.push_back({"block align does not match the channel count", with(g)});
    // Stereo IMA blocks are made of 4 bytes per channel in turn, so the align must be a multiple
    // of 8, which 126 is not.
    g = f, g.align = 126;
    cases.push_back({"block align does not match the channel count", with(g)});
    g = f, g.align = 0;
    cases.push_back({"block align zero", with(g)});
    g = f, g.rate = 0;
    cases.push_back({"sample rate zero", with(g)});
    // 128 bytes less 8 of headers leave 240 codes, 120 per channel, and the header sample makes
    // 121.
    g = f, g.spb = 120;
    cases.push_back({"samples per block does not match", with(g)});
    g = f, g.bits = 3;
    cases.push_back({"other than 4 bits", with(g)});
    g = f, g.extensible = true, g.guid_byte = 1;
    cases.push_back({"unknown extensible subformat", with(g)});

    for (const bad_case &c : cases) {
        nibwell_wav_info info;
        // A mark to show that a refusal leaves the caller's info alone.
        info.frames = -12345;
        const char *why = nullptr;
        EXPECT_EQ(nibwell_wav_parse(c.file.data(), (int64_t)c.file.size(), &info, &why),
                  NIBWELL_ERR_FORMAT)
            << c.reason;
        ASSERT_NE(why, nullptr) << c.reason;
        EXPECT_NE(std::string(why).find(c.reason), std::string::npos)
            << "expected \"" << c.reason << "\", got \"" << why << "\"";
        EXPECT_EQ(info.frames, -12345) << "info written on a refusal: " << c.reason;
    }
}

// What lies past the data, or a size past the end of the file, no longer
// keeps the audio that is there from being read: the file is read as far as
// it goes, and the first warning says what was odd.
TEST(WavParse, ReadsOddFilesWithAWarning) {
    struct warn_case {
        const char *warning;  // a part of the expected warning
        bytes file;
        int64_t frames, data_length;
    };
    std::vector<warn_case> cases;
    // The second block keeps 127 bytes, still enough for the 79 frames that the fact count of 200
    // needs beyond the first 121.
    bytes cut = riff(ima_chunks());
    cut.pop_back();
    cases.push_back({"the data chunk declares 256 bytes, 255 present", cut, 200, 255});
    std::vector<chunk> long_data = ima_chunks();
    // Raises only the declared size of the data chunk, from 256 to 260; the bytes stay as they
    // are.
    long_data[2].size_delta = 4;
    cases.push_back({"the data chunk declares 260 bytes, 256 present", riff(long_data), 200, 256});
    bytes tail = riff(ima_chunks(), 4);
    tail.insert(tail.end(), 4, 0);
    cases.push_back({"4 bytes after the last chunk are not a chunk", tail, 200, 256});
    // The first data chunk wins: 128 bytes, 121 frames, and the second adds nothing.
    cases.push_back({"a second 'data' chunk after the data",
                     riff({fmt(fmt_fields{}), data(128), data(128)}), 121, 128});
    // One frame more than two blocks hold, so the count falls back to what the data gives.
    cases.push_back({"the fact chunk counts 243 frames, the data holds 242",
                     riff({fmt(fmt_fields{}), fact(243), data(256)}), 242, 256});
    for (const warn_case &c : cases) {
        nibwell_wav_info info;
        const char *why = nullptr;
        ASSERT_EQ(nibwell_wav_parse(c.file.data(), (int64_t)c.file.size(), &info, &why), NIBWELL_OK)
            << c.warning << ": " << (why ? why : "");
        ASSERT_NE(why, nullptr) << c.warning;
        EXPECT_NE(std::string(why).find(c.warning), std::string::npos)
            << "expected \"" << c.warning << "\", got \"" << why << "\"";
        EXPECT_EQ(info.frames, c.frames) << c.warning;
        EXPECT_EQ(info.data_length, c.data_length) << c.warning;
    }
}

// The refusals share one marked buffer, compared once after the last of them. The good decode has
// to come at the end, since it overwrites the marks.
TEST(DecodeFile, RefusesWhatItCannotDecodeAndWritesNothing) {
    const bytes file = riff(ima_chunks());
    nibwell_wav_info info;
    ASSERT_EQ(nibwell_wav_parse(file.data(), (int64_t)file.size(), &info, nullptr), NIBWELL_OK);
    std::vector<int16_t> out(2 * 200, 0x5A5A);
    const std::vector<int16_t> untouched = out;
    // The capacity counts frames, not samples: 199 is one short of the 200 in info.
    EXPECT_EQ(nibwell_decode_file(file.data(), (int64_t)file.size(), &info, out.data(), 199),
              NIBWELL_ERR_SPACE);
    nibwell_wav_info moved = info;
    // The 256 data bytes would end 156 past the buffer. The decoder has to check info against the
    // size it is given, as the caller may have altered it.
    moved.data_offset = (int64_t)file.size() - 100;  // data running past the buffer
    EXPECT_EQ(nibwell_decode_file(file.data(), (int64_t)file.size(), &moved, out.data(), 200),
              NIBWELL_ERR_FORMAT);
    nibwell_wav_info pcm = info;
    // Form 0 is what the parser reports for PCM, which it reads but which has no blocks to decode.
    pcm.form = 0;
    EXPECT_EQ(nibwell_decode_file(file.data(), (int64_t)file.size(), &pcm, out.data(), 200),
              NIBWELL_ERR_FORMAT);
    nibwell_wav_info longer = info;
    // One more than the 242 the blocks hold. The buffer has room for only 200, so the refusal must
    // come before the first write.
    longer.frames = 243;
    EXPECT_EQ(nibwell_decode_file(file.data(), (int64_t)file.size(), &longer, out.data(), 243),
              NIBWELL_ERR_FORMAT);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(nibwell_decode_file(file.data(), (int64_t)file.size(), &info, out.data(), 200),
              NIBWELL_OK);
}

}  // namespace
