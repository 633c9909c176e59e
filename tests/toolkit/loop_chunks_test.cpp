// The loop's chunk bodies: each field where its container puts it, read back by the WAV reader.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "nibwell_host.h"

namespace {

// Asks for the size first, with a null buffer and capacity 0, then writes into a buffer whose
// stated capacity is exactly that size, so an exact fit has to be enough. Both calls must return
// the same number. The guard byte is removed before returning, so callers can check size() against
// the chunk's true length.
std::vector<uint8_t> body(int32_t kind, int64_t start, int64_t end, int32_t rate = 22050) {
    const int64_t n = nibwell_loop_chunk(kind, rate, start, end, nullptr, 0);
    EXPECT_GT(n, 0);
    // A guard byte past the stated size shows a write beyond it.
    std::vector<uint8_t> b(size_t(n) + 1, 0xA5);
    EXPECT_EQ(nibwell_loop_chunk(kind, rate, start, end, b.data(), n), n);
    EXPECT_EQ(b[size_t(n)], 0xA5);
    b.pop_back();
    return b;
}

// WAV fields are little-endian; the AIFF and CAF checks use the big-endian helpers below. Each
// byte is widened to uint32_t before shifting, since a plain uint8_t promotes to int and a byte of
// 0x80 or more shifted by 24 would reach the sign bit.
uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 |
           uint32_t(b[at + 3]);
}
uint32_t be16(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) << 8 | b[at + 1];
}
// CAF stores a marker's frame as a big-endian 64-bit float. The bits are put together as an
// integer and copied with memcpy, which avoids reading an integer through a double pointer.
double be_double(const std::vector<uint8_t> &b, size_t at) {
    const uint64_t bits = uint64_t(be32(b, at)) << 32 | be32(b, at + 4);
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

TEST(LoopChunks, WavChunksReadBackAsTheLoop) {
    // 2^32 - 1 is the last end 32-bit fields hold.
    for (const int64_t end : {int64_t(5000), int64_t(0xFFFFFFFF)}) {
        std::vector<uint8_t> cue = body(NIBWELL_LOOP_WAV_CUE, 1000, end);
        std::vector<uint8_t> smpl = body(NIBWELL_LOOP_WAV_SMPL, 1000, end);
        // The chunk entries point into cue and smpl without owning them, so both vectors must stay
        // alive and unresized while the reader runs.
        const nibwell_wav_chunk chunks[2] = {
            {{'c', 'u', 'e', ' '}, 0, int64_t(cue.size()), cue.data()},
            {{'s', 'm', 'p', 'l'}, 0, int64_t(smpl.size()), smpl.data()}};
        nibwell_wav_marker m[2];
        ASSERT_EQ(nibwell_wav_markers(&chunks[0], m, 2), 1);
        // A cue point holds a position but no loop, so type -1 marks a plain marker and no end is
        // checked here.
        EXPECT_EQ(m[0].type, -1);
        EXPECT_EQ(m[0].start, 1000);
        ASSERT_EQ(nibwell_wav_markers(&chunks[1], m, 2), 1);
        EXPECT_EQ(m[0].id, 1u);  // the cue point's
        EXPECT_EQ(m[0].type, 0);
        EXPECT_EQ(m[0].start, 1000);
        EXPECT_EQ(m[0].end, end);
        // 1,000,000,000 / 22,050 is 45,351.47, stored as a whole number.
        EXPECT_EQ(le32(smpl, 8), 45351u);  // ns a sample at 22,050 Hz
        EXPECT_EQ(le32(smpl, 12), 60u);
        // The loop record follows a 36-byte header, and its end field lies 12 bytes in. The end
        // passed in is exclusive, so a loop ending at 5000 stores 4999, and the reader adds the
        // one back.
        EXPECT_EQ(le32(smpl, 36 + 12), uint32_t(end - 1));  // smpl's end is the last played
        EXPECT_EQ(memcmp(cue.data() + 12, "data", 4), 0);
    }
}

TEST(LoopChunks, AiffMarkersSitAtBothBoundsAndInstLoopsBetweenThem) {
    const std::vector<uint8_t> mark = body(NIBWELL_LOOP_AIFF_MARK, 1000, 5000);
    // 2 bytes of marker count plus two markers of 16: id 2, frame 4, name length 1, name 8, pad 1.
    // The second marker therefore starts at 2 + 16 = 18.
    ASSERT_EQ(mark.size(), 34u);
    EXPECT_EQ(be16(mark, 0), 2u);
    const struct {
        size_t at;
        // AIFF markers sit between frames, so the end marker holds the exclusive end itself, 5000,
        // not 4999 as in smpl.
        uint32_t id, frame;
        const char *name;
    } markers[] = {{2, 1, 1000, "beg loop"}, {18, 2, 5000, "end loop"}};
    for (const auto &k : markers) {
        EXPECT_EQ(be16(mark, k.at), k.id);
        EXPECT_EQ(be32(mark, k.at + 2), k.frame);
        EXPECT_EQ(mark[k.at + 6], 8);  // a Pascal string, padded to an even length
        EXPECT_EQ(memcmp(mark.data() + k.at + 7, k.name, 8), 0);
        EXPECT_EQ(mark[k.at + 15], 0);
    }
    const std::vector<uint8_t> inst = body(NIBWELL_LOOP_AIFF_INST, 1000, 5000);
    ASSERT_EQ(inst.size(), 20u);
    EXPECT_EQ(inst[0], 60);
    EXPECT_EQ(be16(inst, 8), 1u);  // forward
    // The sustain loop names marker ids, not frames: 1 and 2 must match the ids written in the
    // MARK body above, or the loop would point at nothing.
    EXPECT_EQ(be16(inst, 10), 1u);
    EXPECT_EQ(be16(inst, 12), 2u);
    EXPECT_EQ(be16(inst, 14), 0u);  // no release loop
}

TEST(LoopChunks, CafMarkersCarryFramesPast32Bits) {
    // The start is 5 * 2^32 = 21,474,836,480. A double holds whole numbers exactly up to 2^53, so
    // the positions below can be compared for equality.
    const int64_t start = int64_t(5) << 32, end = start + 12345;
    const std::vector<uint8_t> mark = body(NIBWELL_LOOP_CAF_MARK, start, end);
    // An 8-byte header and two markers of 28 bytes each, which puts the second marker at 8 + 28 =
    // 36.
    ASSERT_EQ(mark.size(), 64u);
    EXPECT_EQ(be32(mark, 0), 0u);
    EXPECT_EQ(be32(mark, 4), 2u);
    EXPECT_EQ(memcmp(mark.data() + 8, "slbg", 4), 0);
    EXPECT_EQ(be_double(mark, 12), double(start));
    EXPECT_EQ(be32(mark, 20), 1u);
    EXPECT_EQ(memcmp(mark.data() + 36, "slen", 4), 0);
    EXPECT_EQ(be_double(mark, 40), double(end));
    EXPECT_EQ(be32(mark, 48), 2u);
}

// Read through an exact-size copy, so that a read past the body is seen by
// the sanitizer.
int32_t read_back(int32_t kind, const std::vector<uint8_t> &b, const std::vector<uint8_t> &other,
                  int64_t *start, int64_t *end) {
    // An empty vector is passed as null with size 0, so the cut-to-nothing cases also cover a null
    // body.
    std::vector<uint8_t> body(b), second(other);
    return nibwell_loop_read(kind, body.empty() ? nullptr : body.data(), int64_t(body.size()),
                             second.empty() ? nullptr : second.data(), int64_t(second.size()),
                             start, end);
}

TEST(LoopChunks, EachWriterIsReadBack) {
    for (const int64_t end : {int64_t(89), int64_t(5000), int64_t(0xFFFFFFFF)}) {
        // Ends 89, 5000 and 2^32 - 1 give starts 1, 4912 and 4,294,967,207, each loop being 88
        // frames long.
        const int64_t start = end - 88;
        int64_t s = -1, e = -1;
        EXPECT_EQ(
            read_back(NIBWELL_LOOP_WAV_SMPL, body(NIBWELL_LOOP_WAV_SMPL, start, end), {}, &s, &e),
            1);
        EXPECT_EQ(s, start);
        EXPECT_EQ(e, end);
        // Reset before each format, so that values left by the previous reader cannot satisfy the
        // checks.
        s = e = -1;
        // AIFF needs both bodies: INST supplies the marker ids and MARK the frames they stand for.
        EXPECT_EQ(read_back(NIBWELL_LOOP_AIFF_INST, body(NIBWELL_LOOP_AIFF_INST, start, end),
                            body(NIBWELL_LOOP_AIFF_MARK, start, end), &s, &e),
                  1);
        EXPECT_EQ(s, start);
        EXPECT_EQ(e, end);
        s = e = -1;
        EXPECT_EQ(
            read_back(NIBWELL_LOOP_CAF_MARK, body(NIBWELL_LOOP_CAF_MARK, start, end), {}, &s, &e),
            1);
        EXPECT_EQ(s, start);
        EXPECT_EQ(e, end);
    }
}

// Another program's MARK: names of odd and even length (padded to even),
// more markers than the loop's, in any order.
TEST(LoopChunks, AiffMarkersAreFoundByIdPastNamesOfAnyLength) {
    // Marker 7 is at frame 9, marker 2 at 0x10000 and marker 5 at 0x3000. A reader that missed a
    // pad byte would take the following marker's id from the wrong offset.
    const std::vector<uint8_t> mark = {0, 3,                                   // three markers
                                       0, 7, 0, 0, 0,    9, 3, 'a', 'b', 'c',  // even: no pad
                                       0, 2, 0, 1, 0,    0, 2, 'e', 'n', 0,    // odd: padded
                                       0, 5, 0, 0, 0x30, 0, 0, 0};             // empty: padded
    // The bounds 0 and 1 do not matter here, because the frames read back come from the MARK body.
    // Bytes 11 and 9 are the low bytes of the begin marker's id and of the play mode.
    std::vector<uint8_t> inst = body(NIBWELL_LOOP_AIFF_INST, 0, 1);
    inst[11] = 5;  // sustain loop from marker 5 to marker 2
    int64_t s = -1, e = -1;
    EXPECT_EQ(read_back(NIBWELL_LOOP_AIFF_INST, inst, mark, &s, &e), 1);
    EXPECT_EQ(s, 0x3000);
    EXPECT_EQ(e, 0x10000);
    inst[9] = 0;  // play mode 0: no loop
    EXPECT_EQ(read_back(NIBWELL_LOOP_AIFF_INST, inst, mark, &s, &e), 0);
}

// Cut short anywhere, or with a loop that is empty, a body gives no loop.
TEST(LoopChunks, MalformedBodiesGiveNoLoop) {
    const std::vector<uint8_t> mark = body(NIBWELL_LOOP_AIFF_MARK, 10, 20);
    const std::vector<uint8_t> inst = body(NIBWELL_LOOP_AIFF_INST, 10, 20);
    const struct {
        int32_t kind;
        std::vector<uint8_t> body, other;
    } whole[] = {{NIBWELL_LOOP_WAV_SMPL, body(NIBWELL_LOOP_WAV_SMPL, 10, 20), {}},
                 {NIBWELL_LOOP_AIFF_INST, inst, mark},
                 {NIBWELL_LOOP_CAF_MARK, body(NIBWELL_LOOP_CAF_MARK, 10, 20), {}}};
    int64_t s, e;
    // Stops one byte short of the full body, since the whole one does hold a loop. Damaged data
    // returns 0, unlike bad arguments, which return NIBWELL_ERR_ARG.
    for (const auto &k : whole)
        for (size_t n = 0; n < k.body.size(); ++n)
            EXPECT_EQ(read_back(k.kind, std::vector<uint8_t>(k.body.begin(), k.body.begin() + n),
                                k.other, &s, &e),
                      0)
                << k.kind << " cut to " << n;
    // The longest cut, 33 of 34 bytes, loses just the last name's pad byte, and even that must
    // give no loop.
    for (size_t n = 0; n < mark.size(); ++n)
        EXPECT_EQ(read_back(NIBWELL_LOOP_AIFF_INST, inst,
                            std::vector<uint8_t>(mark.begin(), mark.begin() + n), &s, &e),
                  0)
            << "MARK cut to " << n;
    // Markers in the wrong order make an empty loop.
    EXPECT_EQ(read_back(NIBWELL_LOOP_AIFF_INST, inst, body(NIBWELL_LOOP_AIFF_MARK, 20, 30), &s, &e),
              1);
    std::vector<uint8_t> backwards = mark;
    // The frames occupy bytes 4 to 7 and 20 to 23, so the swap turns 10..20 into 20..10 while the
    // ids stay as they were.
    std::swap(backwards[7], backwards[23]);  // the low bytes of both frames
    EXPECT_EQ(read_back(NIBWELL_LOOP_AIFF_INST, inst, backwards, &s, &e), 0);
    EXPECT_EQ(nibwell_loop_read(0, nullptr, 0, nullptr, 0, &s, &e), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_loop_read(NIBWELL_LOOP_CAF_MARK, nullptr, 0, nullptr, 0, nullptr, &e),
              NIBWELL_ERR_ARG);
}

TEST(LoopChunks, BadRequestsAreRefused) {
    uint8_t b[64];
    // Each row breaks one rule: unknown kind, zero rate, empty loop, negative start, an end past
    // what the format's field holds (2^32 - 1 for AIFF, 2^53 for CAF), a null body with room
    // claimed, or negative capacity. A null body with capacity 0 stays legal as the size query.
    const struct {
        int32_t kind, rate;
        int64_t start, end, capacity;
        uint8_t *body;
    } bad[] = {
        {0, 22050, 0, 100, 64, b},
        {6, 22050, 0, 100, 64, b},
        {NIBWELL_LOOP_WAV_SMPL, 0, 0, 100, 64, b},
        {NIBWELL_LOOP_WAV_CUE, 22050, 100, 100, 64, b},
        {NIBWELL_LOOP_WAV_CUE, 22050, -1, 100, 64, b},
        {NIBWELL_LOOP_AIFF_MARK, 22050, 0, int64_t(1) << 32, 64, b},
        {NIBWELL_LOOP_CAF_MARK, 22050, 0, (int64_t(1) << 53) + 1, 64, b},
        {NIBWELL_LOOP_WAV_CUE, 22050, 0, 100, 64, nullptr},
        {NIBWELL_LOOP_WAV_CUE, 22050, 0, 100, -1, b},
    };
    for (const auto &k : bad)
        EXPECT_EQ(nibwell_loop_chunk(k.kind, k.rate, k.start, k.end, k.body, k.capacity),
                  NIBWELL_ERR_ARG)
            << k.kind << " " << k.start << ".." << k.end;
    // Too little room is not an error: the size comes back, nothing written.
    memset(b, 0xA5, sizeof b);
    // One byte short of the 60 a smpl body needs: 36 of header and 24 for its loop.
    EXPECT_EQ(nibwell_loop_chunk(NIBWELL_LOOP_WAV_SMPL, 22050, 0, 100, b, 59), 60);
    EXPECT_EQ(b[0], 0xA5);
}

}  // namespace
