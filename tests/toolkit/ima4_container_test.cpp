// The CAF and AIFF-C pieces of IMA4: the headers we write, byte for byte;
// files read back from memory and from a stream that cannot go back; the
// headers of unknown length; and the files the readers refuse.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container/be_fields.h"
#include "ima4_support.h"

namespace {

using namespace ima4test;

const char *const kContainerNames[] = {"none", "CAF", "AIFF-C"};

// A stream: every read must start at or after the end of the one before,
// and reads at or past `stop` (the first packet) are failures of the reader.
struct forward_only {
    const std::vector<uint8_t> *file;
    int64_t end = 0;  // of the previous read
    int64_t stop = INT64_MAX;
    bool went_back = false, read_data = false;
    static int64_t read(void *user, int64_t offset, uint8_t *buf, int64_t n) {
        forward_only *f = static_cast<forward_only *>(user);
        if (offset < f->end) {
            f->went_back = true;
            return -1;
        }
        if (offset > f->stop - n) f->read_data = true;
        memory_bytes m{f->file->data(), (int64_t)f->file->size()};
        const int64_t got = read_memory(&m, offset, buf, n);
        f->end = offset + (got > 0 ? got : 0);
        return got;
    }
};

const char *read_bytes(const std::vector<uint8_t> &file, ima4_file_info *info) {
    memory_bytes m{file.data(), (int64_t)file.size()};
    return read_ima4_file(byte_source{read_memory, &m}, m.size, info);
}

std::vector<int16_t> tone(int64_t frames, int channels) {
    std::vector<int16_t> pcm;
    for (int64_t t = 0; t < frames; ++t)
        for (int j = 0; j < channels; ++j)
            pcm.push_back((int16_t)(9000.0 * sin(0.03 * (j + 1) * (double)t) + 40 * j));
    return pcm;
}

TEST(Ima4Headers, CafHeaderFixture) {
    // Mono at 22,050 Hz, 100 frames: two packets, 28 frames of remainder.
    const uint8_t want[kCafHeaderBytes] =
        {
            'c',  'a',  'f',  'f',  0, 1, 0, 0,                       // file header
            'd',  'e',  's',  'c',  0, 0, 0, 0,  0,   0,   0,   32,   //
            0x40, 0xD5, 0x88, 0x80, 0, 0, 0, 0,  'i', 'm', 'a', '4',  // rate, format
            0,    0,    0,    0,    0, 0, 0, 34, 0,   0,   0,   64,  0,   0,
            0,    1,    0,    0,    0, 0,                            // flags .. bits
            'c',  'h',  'a',  'n',  0, 0, 0, 0,  0,   0,   0,   12,  //
            0,    0x64, 0,    1,    0, 0, 0, 0,  0,   0,   0,   0,   // mono
            'p',  'a',  'k',  't',  0, 0, 0, 0,  0,   0,   0,   24,  //
            0,    0,    0,    0,    0, 0, 0, 2,  0,   0,   0,   0,   0,   0,
            0,    100,  0,    0,    0, 0, 0, 0,  0,   28,  'd', 'a', 't', 'a',
            0,    0,    0,    0,    0, 0, 0, 72, 0,   0,   0,   0,  // edit count
        };
    uint8_t got[kCafHeaderBytes];
    ASSERT_EQ(write_ima4_header(ima4_container::caf, 1, 22050, 100, got), NIBWELL_OK);
    EXPECT_EQ(std::vector<uint8_t>(got, got + sizeof got),
              std::vector<uint8_t>(want, want + sizeof want));
}

TEST(Ima4Headers, AiffHeaderFixture) {
    // Stereo at 44,100 Hz, 65 frames: two packets of 68 bytes, counted as 2.
    const uint8_t want[kAiffHeaderBytes] = {
        'F',  'O',  'R',  'M',  0, 0, 0, 200, 'A',  'I',  'F',  'C',   //
        'F',  'V',  'E',  'R',  0, 0, 0, 4,   0xA2, 0x80, 0x51, 0x40,  //
        'C',  'O',  'M',  'M',  0, 0, 0, 24,  0,    2,    0,    0,
        0,    2,    0,    16,  // channels .. bits
        0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0,   0,    0,    'i',  'm',
        'a',  '4',  0,    0,  // rate, type, name
        'S',  'S',  'N',  'D',  0, 0, 0, 144, 0,    0,    0,    0,
        0,    0,    0,    0,  // offset, block
    };
    uint8_t got[kAiffHeaderBytes];
    ASSERT_EQ(write_ima4_header(ima4_container::aiff, 2, 44100, 65, got), NIBWELL_OK);
    EXPECT_EQ(std::vector<uint8_t>(got, got + sizeof got),
              std::vector<uint8_t>(want, want + sizeof want));
}

// Files we write read back with their geometry and exact length (CAF) or
// whole packets (AIFF-C), from memory and from a stream, and decode to the
// packets' samples.
TEST(Ima4Files, ReadBackFromMemoryAndFromAStream) {
    const nibwell_encoder greedy = level(0);
    for (const ima4_container container : {ima4_container::caf, ima4_container::aiff}) {
        for (const int channels : {1, 2, 3, 8}) {
            for (const int64_t frames : {0, 1, 63, 64, 65, 1000}) {
                SCOPED_TRACE(std::string(kContainerNames[(int)container]) + ", channels " +
                             std::to_string(channels) + ", frames " + std::to_string(frames));
                const std::vector<int16_t> pcm = tone(frames, channels);
                const std::vector<uint8_t> file = make_file(container, greedy, pcm, channels, 8000);
                ASSERT_EQ((int64_t)file.size(), ima4_file_bytes(container, channels, frames));
                ima4_file_info info;
                ASSERT_STREQ(read_bytes(file, &info), nullptr);
                const int64_t packets = ima4_packets(frames);
                const int64_t header =
                    container == ima4_container::caf ? kCafHeaderBytes : kAiffHeaderBytes;
                EXPECT_EQ(info.container, container);
                EXPECT_EQ(info.format, fourcc("ima4"));
                EXPECT_EQ(info.channels, channels);
                EXPECT_EQ(info.rate, 8000);
                EXPECT_EQ(info.data_offset, header);
                EXPECT_EQ(info.packets, packets);
                EXPECT_EQ(info.data_bytes, packets * 34 * channels);
                EXPECT_EQ(info.priming, 0);
                EXPECT_EQ(info.frames, container == ima4_container::caf ? frames : packets * 64);
                EXPECT_EQ(info.declared, container == ima4_container::caf ? frames : packets);
                EXPECT_EQ(info.truncated, 0);

                forward_only f{&file};
                f.stop = header;
                ima4_file_info streamed;
                ASSERT_STREQ(
                    read_ima4_file(byte_source{forward_only::read, &f}, kUnknownLength, &streamed),
                    nullptr);
                EXPECT_FALSE(f.went_back);
                EXPECT_FALSE(f.read_data);
                EXPECT_EQ(streamed.frames, info.frames);
                EXPECT_EQ(streamed.data_offset, info.data_offset);
                EXPECT_EQ(streamed.data_end, info.data_end);
                EXPECT_EQ(streamed.length_may_follow, 0);

                std::vector<int16_t> want = decode_packets(encode_packets(greedy, pcm, channels),
                                                           channels, ima4_rule::restart);
                want.resize((size_t)(info.frames * channels));
                EXPECT_EQ(read_file_pcm(file, ima4_rule::continuing), want);
            }
        }
    }
}

// A header written before the length is known: a reader takes every packet
// the file holds; the exact header written over it at the end has the same
// size and gives the exact length.
TEST(Ima4Files, HeaderOfUnknownLengthThenPatched) {
    const int channels = 2;
    const int64_t frames = 1000;
    const std::vector<int16_t> pcm = tone(frames, channels);
    const std::vector<uint8_t> packets = encode_packets(level(0), pcm, channels);
    for (const ima4_container container : {ima4_container::caf, ima4_container::aiff}) {
        SCOPED_TRACE(kContainerNames[(int)container]);
        std::vector<uint8_t> file(container == ima4_container::caf ? kCafHeaderBytes
                                                                   : kAiffHeaderBytes);
        ASSERT_EQ(write_ima4_header(container, channels, 44100, kUnknownLength, file.data()),
                  NIBWELL_OK);
        file.insert(file.end(), packets.begin(), packets.end());
        ima4_file_info info;
        ASSERT_STREQ(read_bytes(file, &info), nullptr);
        EXPECT_EQ(info.packets, ima4_packets(frames));
        EXPECT_EQ(info.frames, ima4_packets(frames) * 64);
        EXPECT_EQ(info.data_end, kUnknownLength);
        EXPECT_EQ(info.truncated, 0);
        EXPECT_EQ(info.declared, container == ima4_container::caf ? kUnknownLength : 0);

        // From a stream, the data runs to its end: no length yet.
        forward_only f{&file};
        ASSERT_STREQ(read_ima4_file(byte_source{forward_only::read, &f}, kUnknownLength, &info),
                     nullptr);
        EXPECT_EQ(info.packets, kUnknownLength);
        EXPECT_EQ(info.frames, kUnknownLength);

        ASSERT_EQ(write_ima4_header(container, channels, 44100, frames, file.data()), NIBWELL_OK);
        ASSERT_STREQ(read_bytes(file, &info), nullptr);
        EXPECT_EQ(info.frames, container == ima4_container::caf ? frames : info.packets * 64);
    }
}

// CAF may put its pakt after the data: a stream learns the length after
// the packets, a file at once.
TEST(Ima4Files, CafPaktAfterTheData) {
    const int64_t frames = 200;
    std::vector<uint8_t> file = make_file(ima4_container::caf, level(0), tone(frames, 1), 1, 16000);
    // The pakt (bytes 76 .. 111) becomes a free chunk; a copy follows the data.
    const std::vector<uint8_t> pakt(file.begin() + 76, file.begin() + 112);
    memcpy(&file[76], "free", 4);
    file.insert(file.end(), pakt.begin(), pakt.end());
    ima4_file_info info;
    ASSERT_STREQ(read_bytes(file, &info), nullptr);
    EXPECT_EQ(info.frames, frames);

    forward_only f{&file};
    ASSERT_STREQ(read_ima4_file(byte_source{forward_only::read, &f}, kUnknownLength, &info),
                 nullptr);
    EXPECT_EQ(info.length_may_follow, 1);
    EXPECT_EQ(info.frames, 4 * 64);
    f.end = info.data_end;  // the caller has read the packets
    ASSERT_STREQ(read_ima4_tail(byte_source{forward_only::read, &f}, &info), nullptr);
    EXPECT_FALSE(f.went_back);
    EXPECT_EQ(info.length_may_follow, 0);
    EXPECT_EQ(info.frames, frames);
}

// Files cut short, with a partial packet, or with a count that does not
// match the data, are read by the packets they hold.
TEST(Ima4Files, LengthComesFromThePacketsPresent) {
    const std::vector<int16_t> pcm = tone(1000, 2);
    const std::vector<uint8_t> caf = make_file(ima4_container::caf, level(0), pcm, 2, 8000);
    const std::vector<uint8_t> aiff = make_file(ima4_container::aiff, level(0), pcm, 2, 8000);
    ima4_file_info info;

    std::vector<uint8_t> cut(caf.begin(), caf.end() - 68 * 3 - 10);  // 3.15 packets short
    ASSERT_STREQ(read_bytes(cut, &info), nullptr);
    EXPECT_EQ(info.truncated, 1);
    EXPECT_EQ(info.packets, 16 - 4);
    EXPECT_EQ(info.frames, 12 * 64);

    cut.assign(aiff.begin(), aiff.end() - 68 * 3 - 10);
    ASSERT_STREQ(read_bytes(cut, &info), nullptr);
    EXPECT_EQ(info.truncated, 1);
    EXPECT_EQ(info.packets, 12);

    // libsndfile writes half the packets in a stereo COMM.
    std::vector<uint8_t> count = aiff;
    put_be32(&count[34], 8);
    ASSERT_STREQ(read_bytes(count, &info), nullptr);
    EXPECT_EQ(info.declared, 8);
    EXPECT_EQ(info.packets, 16);
    EXPECT_EQ(info.frames, 16 * 64);

    // An SSND size of 0 (FFmpeg's, to a pipe) runs to the end.
    std::vector<uint8_t> zero = aiff;
    put_be32(&zero[4], 0);
    put_be32(&zero[60], 0);
    ASSERT_STREQ(read_bytes(zero, &info), nullptr);
    EXPECT_EQ(info.packets, 16);
    EXPECT_EQ(info.truncated, 0);
}

TEST(Ima4Files, OtherFormatsAreReadButNotChecked) {
    std::vector<uint8_t> caf = make_file(ima4_container::caf, level(0), tone(64, 1), 1, 8000);
    memcpy(&caf[28], "lpcm", 4);
    put_be32(&caf[36], 2);  // bytes per packet
    ima4_file_info info;
    ASSERT_STREQ(read_bytes(caf, &info), nullptr);
    EXPECT_EQ(info.format, fourcc("lpcm"));
    EXPECT_EQ(info.channels, 1);

    std::vector<uint8_t> aiff = make_file(ima4_container::aiff, level(0), tone(64, 1), 1, 8000);
    memcpy(&aiff[8], "AIFF", 4);
    ASSERT_STREQ(read_bytes(aiff, &info), nullptr);
    EXPECT_EQ(info.format, fourcc("NONE"));
}

// Each malformed file gives its reason and leaves the info untouched.
TEST(Ima4Files, MalformedFilesAreRefusedWithAReason) {
    const std::vector<uint8_t> caf =
        make_file(ima4_container::caf, level(0), tone(100, 2), 2, 8000);
    const std::vector<uint8_t> aiff =
        make_file(ima4_container::aiff, level(0), tone(100, 2), 2, 8000);
    struct bad_case {
        const char *name, *reason;  // a part of the reason given
        const std::vector<uint8_t> *base;
        size_t at;
        std::vector<uint8_t> bytes;  // written at `at`
        int64_t keep;                // bytes kept of the result (-1: all)
    };
    const std::vector<uint8_t> nan_rate = {0x7F, 0xF8, 0, 0, 0, 0, 0, 0};
    const bad_case cases[] = {
        {"empty", "neither", &caf, 0, {}, 0},
        {"not a container", "neither", &caf, 0, {'R', 'I', 'F', 'F'}, -1},
        {"CAF version 2", "version", &caf, 4, {0, 2}, -1},
        {"CAF header cut", "neither", &caf, 0, {}, 6},
        {"desc not first", "desc chunk first", &caf, 8, {'c', 'h', 'a', 'n'}, -1},
        {"desc cut", "cut short", &caf, 0, {}, 30},
        {"chunk of negative size", "negative size", &caf, 56, {0x80}, -1},
        {"data shorter than its edit count", "edit count", &caf, 120, {0, 0, 0, 2}, -1},
        {"pakt with a negative count", "negative count", &caf, 88, {0xFF}, -1},
        {"NaN rate", "sample rate", &caf, 20, nan_rate, -1},
        {"zero channels", "channel count of zero", &caf, 47, {0}, -1},
        {"nine channels", "more than 8", &caf, 47, {9}, -1},
        {"ima4 of 35 bytes", "34 bytes", &caf, 39, {70}, -1},
        {"ima4 of 32 frames", "64 frames", &caf, 43, {32}, -1},
        {"no data chunk", "without a data", &caf, 0, {}, 112},
        {"not an AIFF form", "neither", &aiff, 8, {'W', 'A', 'V', 'E'}, -1},
        {"COMM too short", "COMM chunk too short", &aiff, 28, {0, 0, 0, 10}, -1},
        {"SSND offset past its chunk", "SSND offset", &aiff, 64, {0, 0, 0x10, 0}, -1},
        {"no COMM", "without a COMM", &aiff, 24, {'X', 'O', 'M', 'M'}, -1},
        {"no SSND", "without an SSND", &aiff, 56, {'X', 'S', 'N', 'D'}, -1},
        {"AIFF zero rate", "sample rate", &aiff, 40, {0, 0}, -1},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = *c.base;
        for (size_t k = 0; k < c.bytes.size(); ++k) file[c.at + k] = c.bytes[k];
        if (c.keep >= 0) file.resize((size_t)c.keep);
        ima4_file_info info;
        memset(&info, 0x77, sizeof info);
        const ima4_file_info before = info;
        const char *why = read_bytes(file, &info);
        ASSERT_NE(why, nullptr);
        EXPECT_NE(strstr(why, c.reason), nullptr) << why;
        EXPECT_EQ(memcmp(&info, &before, sizeof info), 0);
    }
    // A stream cannot go back for a COMM that follows the sound data.
    std::vector<uint8_t> late = aiff;
    std::rotate(late.begin() + 24, late.begin() + 56, late.end());
    ima4_file_info info;
    EXPECT_STREQ(read_bytes(late, &info), nullptr);
    forward_only f{&late};
    EXPECT_NE(read_ima4_file(byte_source{forward_only::read, &f}, kUnknownLength, &info), nullptr);
}

TEST(Ima4Headers, RefuseWhatTheContainerCannotHold) {
    uint8_t h[kCafHeaderBytes];
    for (const ima4_container container : {ima4_container::caf, ima4_container::aiff}) {
        SCOPED_TRACE(kContainerNames[(int)container]);
        EXPECT_EQ(write_ima4_header(container, 0, 8000, 10, h), NIBWELL_ERR_ARG);
        EXPECT_EQ(write_ima4_header(container, 9, 8000, 10, h), NIBWELL_ERR_ARG);
        EXPECT_EQ(write_ima4_header(container, 1, 0, 10, h), NIBWELL_ERR_ARG);
        EXPECT_EQ(write_ima4_header(container, 1, 8000, -2, h), NIBWELL_ERR_ARG);
        EXPECT_EQ(ima4_file_bytes(container, 9, 10), -1);
    }
    // AIFF-C sizes are 32 bits: 2^32 - 1 bytes of FORM at most.
    const int64_t most = (0xFFFFFFFFll - (kAiffHeaderBytes - 8)) / (34 * 8) * 64;
    EXPECT_GT(ima4_file_bytes(ima4_container::aiff, 8, most), 0);
    EXPECT_EQ(write_ima4_header(ima4_container::aiff, 8, 8000, most, h), NIBWELL_OK);
    EXPECT_EQ(ima4_file_bytes(ima4_container::aiff, 8, most + 64), -1);
    EXPECT_EQ(write_ima4_header(ima4_container::aiff, 8, 8000, most + 64, h), NIBWELL_ERR_ARG);
    EXPECT_GT(ima4_file_bytes(ima4_container::caf, 8, most + 64), 0);
}

}  // namespace
