// nibwell compare: how far one audio file is from another.
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "commands.h"
#include "json.h"
#include "messages.h"
#include "quality.h"
#include "raw_layout.h"
#include "source.h"

namespace nibwell_cli {
namespace {

// Measures how far a test file is from a reference and prints the result as a table or one JSON
// object. CLI11 fills in the arguments, whose one headerless shape serves both inputs. open_both()
// opens the two and insists on equal channels and rate; run() then reads them in step, feeds their
// common length to a QualityMeter and goes on counting the longer one. The exit status tells of
// errors only, so files that differ still give 0.
struct CompareArgs {
    std::string reference, test;
    RawShape raw;
    RawLayoutArgs layout;
    bool json = false;
};

constexpr int64_t kPiece = 65536;  // frames of each file at a time

const char *kExamples =
    "\nExamples:\n"
    "  nibwell compare song.flac song.wav       the original against its encoding\n"
    "  nibwell compare --json a.wav b.wav\n"
    "  nibwell decode song.wav - | nibwell compare song.flac -\n"
    "\nBoth files are read as 16-bit samples and aligned to the shorter length.\n"
    "SNR and peak error are over the whole length; segmental SNR is the mean over\n"
    "20 ms frames of each frame's SNR, limited to -10 .. 35 dB.\n";

// Reports its own failures, so the caller has only to return. The caller owns the Input objects,
// whose labels it needs later for messages.
bool open_both(const CompareArgs &a, Input *in_a, Input *in_b, std::unique_ptr<Source> *ref,
               std::unique_ptr<Source> *test) {
    std::string cause;
    if (a.reference == "-" && a.test == "-") {
        report("-: standard input can be only one of the two files");
        return false;
    }
    if (!in_a->open(a.reference, &cause) || !open_source(in_a, a.raw, ref, &cause)) {
        report(in_a->label(), cause);
        return false;
    }
    if (!in_b->open(a.test, &cause) || !open_source(in_b, a.raw, test, &cause)) {
        report(in_b->label(), cause);
        return false;
    }
    // The stream's shape must describe one of the two.
    const bool any_raw = (*ref)->form == NIBWELL_FORM_RAW || (*test)->form == NIBWELL_FORM_RAW;
    if (!shape_given_for(a.raw, any_raw, "either of the two", &cause)) {
        report(cause);
        return false;
    }
    // s is one of the two pointer parameters themselves, so comparing it with ref tells which
    // input's label to use.
    for (const auto *s : {ref, test})
        if ((*s)->rate < 1) {
            report((s == ref ? in_a : in_b)->label(), "a headerless stream needs --rate");
            return false;
        }
    // One QualityMeter gets a single channel count and rate for both files, so the two have to
    // agree before any frame is compared.
    if ((*ref)->channels != (*test)->channels) {
        report(in_b->label(), std::to_string((*test)->channels) + " channels against " +
                                  std::to_string((*ref)->channels));
        return false;
    }
    if ((*ref)->rate != (*test)->rate) {
        report(in_b->label(), "rate " + std::to_string((*test)->rate) + " Hz against " +
                                  std::to_string((*ref)->rate) + " Hz");
        return false;
    }
    return true;
}

int run(CompareArgs &a) {
    std::string why;
    if (!parse_raw_layout(a.layout, &a.raw.layout, &why)) {
        report(why);
        return 2;
    }
    // Declared before the sources so that, destroyed in reverse order, the inputs outlast the
    // sources opened on them.
    Input in_a, in_b;
    std::unique_ptr<Source> ref, test;
    if (!open_both(a, &in_a, &in_b, &ref, &test)) return 1;
    const int32_t ch = ref->channels;
    QualityMeter meter(ch, ref->rate);
    std::vector<int16_t> x(size_t(kPiece * ch)), y(size_t(kPiece * ch));
    int64_t ref_frames = 0, test_frames = 0;
    std::string cause;
    // Both in step while both last; then the longer to its end, for its length.
    for (bool a_on = true, b_on = true; a_on || b_on;) {
        int64_t na = a_on ? read_full(ref.get(), x.data(), kPiece, &cause) : 0;
        if (na < 0) {
            report(in_a.label(), cause);
            return 1;
        }
        int64_t nb = b_on ? read_full(test.get(), y.data(), kPiece, &cause) : 0;
        if (nb < 0) {
            report(in_b.label(), cause);
            return 1;
        }
        // Only the common length is measured. With 100000 and 70000 frames the first round adds
        // 65536 and the second 4464, the smaller of 34464 and 4464; the totals below keep both
        // full lengths.
        if (a_on && b_on) meter.add(x.data(), y.data(), na < nb ? na : nb);
        ref_frames += na;
        test_frames += nb;
        // A piece that is not full marks the end. A file of exactly 65536 frames therefore takes
        // one more round, which reads 0.
        a_on = a_on && na == kPiece;
        b_on = b_on && nb == kPiece;
    }
    for (const auto &s : {std::make_pair(&in_a, ref.get()), std::make_pair(&in_b, test.get())})
        if (s.second->wav) report_lines(s.first->label(), s.second->wav->new_warnings());
    const int64_t frames = meter.frames();
    // One entry per channel and, last, the one for all together: stereo gives three. The JSON loop
    // stops before the last, which goes under "all".
    std::vector<Quality> q = meter.result();
    if (a.json) {
        std::string channels = "[";
        for (size_t c = 0; c + 1 < q.size(); ++c) {
            JsonObject o;
            o.real("snr", q[c].snr).real("seg_snr", q[c].seg_snr).num("peak_error", q[c].peak);
            channels += (c ? ", " : "") + o.text();
        }
        JsonObject all;
        all.real("snr", q.back().snr).real("seg_snr", q.back().seg_snr);
        all.num("peak_error", q.back().peak);
        JsonObject o;
        o.str("reference", a.reference).str("test", a.test).num("frames", frames);
        o.num("reference_frames", ref_frames).num("test_frames", test_frames);
        // channels is JSON text by now, so it goes in raw rather than as a quoted string.
        o.raw("channels", channels + "]").object("all", all);
        std::printf("%s\n", o.text().c_str());
        return 0;
    }
    std::printf("%s against %s: %" PRId64 " frames compared", a.test.c_str(), a.reference.c_str(),
                frames);
    if (ref_frames != test_frames)
        std::printf(" (lengths %" PRId64 " and %" PRId64 ")", ref_frames, test_frames);
    std::printf("\n  %-8s %10s %12s %11s\n", "channel", "SNR dB", "seg SNR dB", "peak error");
    for (size_t c = 0; c < q.size(); ++c) {
        std::string name = c + 1 == q.size() ? "all" : std::to_string(c);
        std::printf("  %-8s %10.2f %12.2f %11d\n", name.c_str(), q[c].snr, q[c].seg_snr, q[c].peak);
    }
    return 0;
}

}  // namespace

// CLI11 writes the options into the shared arguments during parsing, after this function has
// returned, so the closure holds a share to keep them alive. It must run after parsing, and gives
// -1 when compare was not the subcommand given.
Runner add_compare(CLI::App &app) {
    auto a = std::make_shared<CompareArgs>();
    CLI::App *sub =
        app.add_subcommand("compare", "SNR, segmental SNR and peak error of B against A");
    sub->footer(kExamples);
    sub->add_option("A", a->reference, "the reference")->required();
    sub->add_option("B", a->test, "the file measured against it")->required();
    sub->add_option("--channels", a->raw.channels, "headerless inputs: 1 or 2 channels")
        ->check(CLI::Range(1, 2));
    sub->add_option("--rate", a->raw.rate, "headerless inputs: frames per second")
        ->check(CLI::Range(1, 2147483647));
    add_raw_layout_options(sub, &a->layout);
    sub->add_flag("--json", a->json, "one JSON object: per channel and overall");
    return [sub, a]() { return sub->parsed() ? run(*a) : -1; };
}

}  // namespace nibwell_cli
