// nibwell compare: how far one audio file is from another.
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "audio_buffer.h"
#include "commands.h"
#include "json.h"
#include "messages.h"
#include "quality.h"

namespace nibwell_cli {
namespace {

struct CompareArgs {
    std::string reference, test;
    RawShape raw;
    bool json = false;
};

const char *kExamples =
    "\nExamples:\n"
    "  nibwell compare song.flac song.wav       the original against its encoding\n"
    "  nibwell compare --json a.wav b.wav\n"
    "\nBoth files are read as 16-bit samples and aligned to the shorter length.\n"
    "SNR and peak error are over the whole length; segmental SNR is the mean over\n"
    "20 ms frames of each frame's SNR, limited to -10 .. 35 dB.\n";

int run(const CompareArgs &a) {
    Audio ref, test;
    std::string cause;
    if (!load_audio(a.reference, a.raw, &ref, &cause)) {
        report(a.reference, cause);
        return 1;
    }
    if (!load_audio(a.test, a.raw, &test, &cause)) {
        report(a.test, cause);
        return 1;
    }
    if (ref.channels != test.channels) {
        report(a.test,
               std::to_string(test.channels) + " channels against " + std::to_string(ref.channels));
        return 1;
    }
    if (ref.rate != test.rate) {
        report(a.test, "rate " + std::to_string(test.rate) + " Hz against " +
                           std::to_string(ref.rate) + " Hz");
        return 1;
    }
    int64_t frames = ref.frames < test.frames ? ref.frames : test.frames;
    std::vector<Quality> q = measure(ref, test, frames);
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
        o.num("reference_frames", ref.frames).num("test_frames", test.frames);
        o.raw("channels", channels + "]").object("all", all);
        std::printf("%s\n", o.text().c_str());
        return 0;
    }
    std::printf("%s against %s: %" PRId64 " frames compared", a.test.c_str(), a.reference.c_str(),
                frames);
    if (ref.frames != test.frames)
        std::printf(" (lengths %" PRId64 " and %" PRId64 ")", ref.frames, test.frames);
    std::printf("\n  %-8s %10s %12s %11s\n", "channel", "SNR dB", "seg SNR dB", "peak error");
    for (size_t c = 0; c < q.size(); ++c) {
        std::string name = c + 1 == q.size() ? "all" : std::to_string(c);
        std::printf("  %-8s %10.2f %12.2f %11d\n", name.c_str(), q[c].snr, q[c].seg_snr, q[c].peak);
    }
    return 0;
}

}  // namespace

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
    sub->add_flag("--json", a->json, "one JSON object: per channel and overall");
    return [sub, a]() { return sub->parsed() ? run(*a) : -1; };
}

}  // namespace nibwell_cli
