// The encoders' text: presets, good and bad texts, the round trip, the header's table of levels.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nibwell_host.h"
#include "search_signals.h"

namespace {

// Field by field, the policy compared as a string: a parsed policy points
// into its own text, so only its characters can be equal.
bool same(const nibwell_encoder &a, const nibwell_encoder &b) {
    // Exactly one null policy means the two differ. Once this passes, both are null or both are
    // set, so testing only a.policy below keeps strcmp away from a null pointer.
    if ((a.policy == nullptr) != (b.policy == nullptr)) return false;
    if (a.policy && std::strcmp(a.policy, b.policy) != 0) return false;
    // The policy pointers are cleared in copies, so the byte comparison covers the rest of the
    // struct and the callers' encoders stay as they were. Because raw bytes are compared, a field
    // that a parse left unset counts as a difference.
    nibwell_encoder x = a, y = b;
    x.policy = y.policy = nullptr;
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// The returned count excludes the NUL, so it is the length of the string. A failed format records
// a test failure but still returns an empty string, and the caller carries on.
std::string format(const nibwell_encoder &e) {
    char text[NIBWELL_ENCODER_TEXT_MAX];
    const int32_t n = nibwell_encoder_format(&e, text, sizeof text);
    EXPECT_GT(n, 0);
    return n > 0 ? std::string(text, size_t(n)) : "";
}

// Parsing the canonical text gives the same encoder, and its text again.
void expect_round_trip(const nibwell_encoder &e, const std::string &what) {
    const std::string text = format(e);
    nibwell_encoder back;
    // The pattern makes a field the parser forgets to write show up in same(), instead of passing
    // because the memory happened to be zero.
    std::memset(&back, 0x5A, sizeof back);
    // ASSERT_EQ returns from this helper only, which is why the helper is void. The calling test
    // goes on with its next case.
    ASSERT_EQ(nibwell_encoder_parse(text.c_str(), &back, nullptr), NIBWELL_OK) << what;
    EXPECT_TRUE(same(back, e)) << what << " -> " << text;
    EXPECT_EQ(format(back), text) << what;
}

// Only the status matters here; codes and state are scratch space. It shows that an encoder which
// parsed or came from a preset is also accepted by the encode call.
int32_t encode_one(const nibwell_encoder &e) {
    const int32_t x[3] = {1000, -2000, 3000};
    uint8_t codes[3];
    int32_t state[2];
    return nibwell_encode(&e, x, nullptr, 3, 0, 0, codes, state, nullptr);
}

TEST(EncoderText, EveryPresetIsItsTextAndComesBackFromIt) {
    for (int32_t level = 0; level <= NIBWELL_LEVEL_MAX; ++level) {
        const char *text = nibwell_preset_text(level);
        ASSERT_NE(text, nullptr) << level;
        nibwell_encoder preset, parsed;
        ASSERT_EQ(nibwell_preset(level, &preset), NIBWELL_OK) << level;
        ASSERT_EQ(nibwell_encoder_parse(text, &parsed, nullptr), NIBWELL_OK) << text;
        EXPECT_TRUE(same(preset, parsed)) << text;
        // The presets are written canonically, so the report of the
        // settings used reads as the level's own text.
        EXPECT_EQ(format(preset), text) << level;
        // The same preset goes through format and parse again, this time from text the library
        // wrote, not from its own constant.
        expect_round_trip(preset, text);
        EXPECT_EQ(encode_one(preset), NIBWELL_OK) << text;
    }
    nibwell_encoder e;
    // The values just outside both ends of the range: -1 and one past the highest level.
    for (int32_t level : {-1, NIBWELL_LEVEL_MAX + 1}) {
        EXPECT_EQ(nibwell_preset(level, &e), NIBWELL_ERR_ARG) << level;
        EXPECT_EQ(nibwell_preset_text(level), nullptr) << level;
    }
    EXPECT_EQ(nibwell_preset(0, nullptr), NIBWELL_ERR_ARG);
    EXPECT_EQ(nibwell_level_max(), NIBWELL_LEVEL_MAX);
    EXPECT_EQ(nibwell_level_default(), NIBWELL_LEVEL_DEFAULT);
}

// The header documents the ladder for people; it must be the library's.
TEST(EncoderText, TheHeadersTableOfLevelsIsTheLibrarys) {
    std::ifstream header(NIBWELL_HOST_HEADER);
    ASSERT_TRUE(header) << NIBWELL_HOST_HEADER;
    std::vector<std::string> table;  // rows " *   LEVEL   TEXT", in order
    std::string line;
    while (std::getline(header, line)) {
        // The prefix is five characters long, which is why substr(5) starts at the level number.
        if (line.rfind(" *   ", 0) != 0) continue;
        std::istringstream row(line.substr(5));
        int level = -1;
        std::string text, more;
        // A row counts only if it holds exactly a number and one word, and the number is the next
        // level expected. With two rows collected, only level 2 is taken, so other indented lines
        // of the header are passed over. A missing or misplaced row stops the table from growing,
        // and the size check below then fails.
        if (row >> level >> text && !(row >> more) && level == int(table.size()))
            table.push_back(text);
    }
    // This has to be fatal, since the loop below indexes the table by level.
    ASSERT_EQ(table.size(), size_t(NIBWELL_LEVEL_MAX + 1));
    for (int32_t level = 0; level <= NIBWELL_LEVEL_MAX; ++level)
        EXPECT_EQ(table[size_t(level)], nibwell_preset_text(level)) << level;
}

TEST(EncoderText, GoodTextsParseToTheirFieldsAndFormatCanonically) {
    // The canonical form writes fields in one fixed order whatever order they were given in,
    // leaves out those that are zero, and puts a wide policy last. So K=0 and band=0 vanish, while
    // K=1 stays.
    const struct {
        const char *text;
        const char *canonical;
    } cases[] = {
        {"greedy", "greedy"},
        {"classic", "classic"},
        {"beam4", "beam4"},
        {"beam4:chunk=1024", "beam4:chunk=1024"},
        {"beam4:chunk=9223372036854775807", "beam4:chunk=9223372036854775807"},
        {"beam4:chunk=0", "beam4"},
        {"wide-fast:K=16", "wide-fast:K=16"},
        {"wide", "wide"},
        {"wide:K=0", "wide"},
        {"wide:K=16:lookahead:2:2", "wide:K=16:lookahead:2:2"},
        {"wide:unchecked:K=8:diverse:2", "wide:K=8:unchecked:diverse:2"},
        {"wide:lookbranch:16:64:4:15", "wide:lookbranch:16:64:4:15"},
        {"wide:K=64:unchecked", "wide:K=64:unchecked"},
        {"mid", "mid"},
        {"mid:K=1", "mid:K=1"},
        {"mid:ends=2:near=3:cap=1:fork=1:look=3:K=2", "mid:K=2:look=3:fork=1:cap=1:near=3:ends=2"},
        {"mid:band=0:near=0", "mid"},
        {"mid:K=64:look=8:fork=3:cap=64:band=89:near=16:ends=2",
         "mid:K=64:look=8:fork=3:cap=64:band=89:near=16:ends=2"},
        {"mid:cheap=3:K=4:look=2", "mid:K=4:look=2:cheap=3"},
    };
    for (const auto &c : cases) {
        nibwell_encoder e;
        // A successful parse must leave the reason alone, so the marker has to survive the call.
        const char *reason = "untouched";
        ASSERT_EQ(nibwell_encoder_parse(c.text, &e, &reason), NIBWELL_OK)
            << c.text << ": " << reason;
        EXPECT_STREQ(reason, "untouched") << c.text;
        EXPECT_EQ(format(e), c.canonical) << c.text;
        expect_round_trip(e, c.text);
        EXPECT_EQ(encode_one(e), NIBWELL_OK) << c.text;
    }

    // The fields land where the header says, and a policy points into the text.
    const char *text = "mid:K=2:look=3:fork=1:cap=1:band=2:near=3:ends=2";
    nibwell_encoder m;
    ASSERT_EQ(nibwell_encoder_parse(text, &m, nullptr), NIBWELL_OK);
    EXPECT_EQ(m.kind, NIBWELL_MID);
    EXPECT_EQ(m.survivors, 2);
    // Listed in the order look, fork, cap, band, near, ends, the same order as got below.
    const int32_t want[] = {3, 1, 1, 2, 3, 2};
    const int32_t got[] = {m.mid.look, m.mid.fork,       m.mid.cap,
                           m.mid.band, m.mid.near_codes, m.mid.ends};
    EXPECT_TRUE(std::equal(want, want + 6, got));
    const char *wide = "wide:K=4:unchecked:diverse:3";
    nibwell_encoder w;
    ASSERT_EQ(nibwell_encoder_parse(wide, &w, nullptr), NIBWELL_OK);
    // Pointers are compared here, not characters. "wide:" is 5 characters, "K=4:" 4 and
    // "unchecked:" 10, so the policy starts at offset 19. The text must therefore outlive the
    // encoder.
    EXPECT_EQ(w.policy, wide + 19);
    EXPECT_EQ(w.survivors, 4);
    EXPECT_EQ(w.unchecked, 1);
    nibwell_encoder b;
    ASSERT_EQ(nibwell_encoder_parse("beam4:chunk=77", &b, nullptr), NIBWELL_OK);
    EXPECT_EQ(b.kind, NIBWELL_BEAM4);
    EXPECT_EQ(b.chunk, 77);
}

TEST(EncoderText, BadTextsAreRefusedWithAReasonAndTouchNothing) {
    // Several numeric cases sit one past a limit that the good texts reach: K=65 against 64,
    // look=9 against 8, band=90 against 89. Once a policy name starts, the rest of the text
    // belongs to it, so K=3 after lookahead:2:2 makes the policy unknown instead of setting K.
    const struct {
        const char *text;
        const char *reason;  // a part of the reason given
    } cases[] = {
        {"", "unknown encoder name"},
        {"Greedy", "unknown encoder name"},
        {"wide fast", "unknown encoder name"},
        {"greedy:", "empty field"},
        {"greedy:K=2", "unknown field"},
        {"classic:chunk=5", "unknown field"},
        {"beam4:chunk=0x10", "decimal number"},
        {"beam4:chunk=-1", "decimal number"},
        {"beam4:chunk=01", "decimal number"},
        {"beam4:chunk=9223372036854775808", "chunk must"},
        {"beam4:chunk=99999999999999999999999", "chunk must"},
        {"beam4:chunk", "needs =VALUE"},
        {"beam4:K=4", "unknown field"},
        {"wide-fast:unchecked", "unknown field"},
        {"wide-fast:cheapest", "unknown field"},
        {"wide:K=65", "K must"},
        {"wide:K=16:K=8", "twice"},
        {"wide:unchecked:unchecked", "twice"},
        {"wide:K=16:nonsense", "unknown policy"},
        {"wide:lookahead:2:2:K=3", "unknown policy"},
        {"wide:lookahead:99", "unknown policy"},
        {"wide:K=16:", "empty field"},
        {"mid:K=2:K=3", "twice"},
        {"mid:look=9", "look must"},
        {"mid:fork=4", "fork must"},
        {"mid:cap=65", "cap must"},
        {"mid:band=90", "band must"},
        {"mid:near=17", "near must"},
        {"mid:ends=3", "ends must"},
        {"mid:K=2:cheap=2", "cheap must lie below K"},
        {"mid:cheap=1", "cheap must lie below K"},
        {"mid:K=64:cheap=64", "cheap must lie below K"},
        {"mid:width=2", "unknown field"},
        {"mid::K=2", "empty field"},
        {"mid:look", "needs =VALUE"},
        {"mid:look=", "decimal number"},
        {"mid:look=2 ", "decimal number"},
        {"mid: K=2", "unknown field"},
        {"mid:unchecked", "unknown field"},
        {"mid:lookahead:2:2", "unknown field"},
    };
    for (const auto &c : cases) {
        nibwell_encoder e;
        // A known pattern, and a copy of it, let the memcmp below prove that a refused text wrote
        // nothing into the encoder.
        std::memset(&e, 0x5A, sizeof e);
        const nibwell_encoder before = e;
        const char *reason = nullptr;
        EXPECT_EQ(nibwell_encoder_parse(c.text, &e, &reason), NIBWELL_ERR_ARG) << c.text;
        ASSERT_NE(reason, nullptr) << c.text;
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos)
            << c.text << ": " << reason;
        EXPECT_EQ(std::strchr(reason, '\n'), nullptr) << "one line: " << reason;
        EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0) << c.text;
        // The reason is optional on failure too: a null pointer gives the same error.
        EXPECT_EQ(nibwell_encoder_parse(c.text, &e, nullptr), NIBWELL_ERR_ARG) << c.text;
    }
    nibwell_encoder e;
    const char *reason = nullptr;
    EXPECT_EQ(nibwell_encoder_parse(nullptr, &e, &reason), NIBWELL_ERR_ARG);
    EXPECT_NE(reason, nullptr);
    EXPECT_EQ(nibwell_encoder_parse("greedy", nullptr, nullptr), NIBWELL_ERR_ARG);
}

TEST(EncoderText, FormatWritesWhereItSaysOrNothing) {
    nibwell_encoder e;
    ASSERT_EQ(nibwell_preset(9, &e), NIBWELL_OK);
    const std::string text = nibwell_preset_text(9);
    // Room for the text, its NUL and one guard byte, which must still be '#' after a format told
    // it has size() + 1 bytes.
    std::vector<char> buf(text.size() + 2, '#');
    // Exactly room for the text and its NUL.
    EXPECT_EQ(nibwell_encoder_format(&e, buf.data(), text.size() + 1), int32_t(text.size()));
    EXPECT_EQ(std::string(buf.data()), text);
    EXPECT_EQ(buf.back(), '#');
    std::fill(buf.begin(), buf.end(), '#');
    // One byte short, with no room for the NUL. The whole buffer must keep its '#' fill, so a
    // partial text is a failure too.
    EXPECT_EQ(nibwell_encoder_format(&e, buf.data(), text.size()), NIBWELL_ERR_SPACE);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), std::string(buf.size(), '#'));
    // A null buffer of size zero is reported as lack of space, not as a bad argument.
    EXPECT_EQ(nibwell_encoder_format(&e, nullptr, 0), NIBWELL_ERR_SPACE);
    EXPECT_EQ(nibwell_encoder_format(nullptr, buf.data(), buf.size()), NIBWELL_ERR_ARG);
}

// Texts made of the grammar's own pieces, and mangled copies of good ones:
// whatever parses formats, comes back the same and encodes; whatever is
// refused says why. Run under the sanitizers, this also finds any read past
// the text.
TEST(EncoderText, GeneratedTextsEitherRoundTripOrSayWhy) {
    // The six encoder names must stay first, because the generator picks its opening piece from
    // the first six entries.
    const char *pieces[] = {"greedy",  "classic", "beam4",  "wide",      "wide-fast", "mid",
                            ":",       "K=",      "chunk=", "look=",     "fork=",     "cap=",
                            "band=",   "near=",   "ends=",  "0",         "1",         "2",
                            "16",      "64",      "65",     "unchecked", "cheapest",  "lookahead",
                            "diverse", "=",       "9",      ""};
    const int count = int(sizeof pieces / sizeof pieces[0]);
    int parsed = 0;
    for (uint32_t seed = 1; seed <= 4000; ++seed) {
        // Each seed starts its own sequence, so a failing text can be rebuilt from its seed alone.
        uint32_t r = seed;
        std::string text = pieces[signals::next_random(&r) % 6];
        // From 0 to 7 further pieces, so some texts are a bare encoder name.
        const int n = int(signals::next_random(&r) % 8);
        for (int i = 0; i < n; ++i) text += pieces[signals::next_random(&r) % count];
        if (seed % 3 == 0 && !text.empty()) {  // one character changed
            const size_t at = signals::next_random(&r) % text.size();
            // The new character lies in 32 to 127, so it is never a NUL and the text keeps its
            // length.
            text[at] = char(signals::next_random(&r) % 96 + 32);
        }
        // The text ends exactly at the allocation's end.
        std::vector<char> exact(text.begin(), text.end());
        exact.push_back('\0');
        nibwell_encoder e;
        const char *reason = nullptr;
        // An accepted encoder may point into exact, which lives until the end of this iteration
        // and so outlasts the checks below.
        if (nibwell_encoder_parse(exact.data(), &e, &reason) == NIBWELL_OK) {
            ++parsed;
            EXPECT_EQ(nibwell_encoder_check(&e, nullptr), NIBWELL_OK) << text;
            expect_round_trip(e, text);
            EXPECT_EQ(encode_one(e), NIBWELL_OK) << text;
        } else {
            ASSERT_NE(reason, nullptr) << "seed " << seed << ": " << text;
        }
    }
    // Without this floor, a parser that refused everything with a reason would pass the test.
    EXPECT_GT(parsed, 100);  // the generator reaches the good texts too
}

}  // namespace
