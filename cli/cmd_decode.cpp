// nibwell decode: any of the ADPCM forms back to PCM, a piece at a time.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "forms.h"
#include "job_files.h"
#include "jobs.h"
#include "messages.h"
#include "output.h"
#include "progress.h"
#include "raw_layout.h"
#include "sink.h"
#include "sndfile_names.h"
#include "source.h"

namespace nibwell_cli {
namespace {

// Turns ADPCM inputs into PCM files, one job per output. run() checks the options and makes the
// job list, either from IN and OUT or from many inputs with -o DIR, and run_jobs() passes each job
// to decode_one(). That opens the input, refuses what it cannot decode, and only then opens the
// output and drains the source into a sink piece by piece. The jobs share the read-only arguments
// and one Progress; each has its own JobFiles.
struct DecodeArgs {
    std::vector<std::string> files;
    std::string dir;
    RawShape raw;
    RawLayoutArgs layout;
    bool no_metadata = false;
    int threads = 0;
    bool force = false, quiet = false;
};

const char *kExamples =
    "\nExamples:\n"
    "  nibwell decode song.wav song-pcm.wav\n"
    "  nibwell decode fx-xbox.wav fx.flac           any format libsndfile writes, by name\n"
    "  nibwell decode voice.caf voice.wav           IMA4 CAF or AIFF-C, loops kept\n"
    "  nibwell decode --channels 2 --rate 44100 loop.raw loop.wav\n"
    "  nibwell decode --channels 1 --rate 16000 --start 0,20 --nibbles high dev.raw dev.wav\n"
    "  nibwell decode chime.c chime.wav             a C array nibwell wrote\n"
    "  nibwell decode -o pcm/ *.wav\n"
    "  nibwell decode - - < song.wav | sox -t wav - out.flac\n"
    "\nStandard output, a device or a FIFO gets 16-bit PCM WAV. The chunks of a WAV\n"
    "input are copied into a WAV output unless --no-metadata.\n";

// 0 for the toolkit's 16-bit WAV, else libsndfile's format for the name.
bool output_format(const std::string &name, int channels, int rate, int *format,
                   std::string *cause) {
    const std::string ext = extension_of(name);
    *format = 0;
    // A stream name without an extension gets WAV, while a plain file without one goes on to
    // pcm_format_for() like any other name.
    if (ext == "wav" || (ext.empty() && is_stream_name(name))) return true;
    *format = pcm_format_for(name, channels, rate, cause);
    return *format != 0;
}

// Handles one job and returns whether it succeeded. The commit is the last step that can fail, so
// every failure leaves without a committed output. Jobs may run on several threads, and progress
// is the one thing changed here that other jobs see.
bool decode_one(const Job &job, const DecodeArgs &a, Progress *progress) {
    std::string cause;
    JobFiles f;
    if (!f.open_input(job, a.raw, a.force)) return false;
    Input &in = f.in;
    Source *src = f.src.get();
    const std::string &out_label = f.out_label;
    if (src->form == 0) {
        report(in.label(),
               "not IMA ADPCM: decode reads IMA WAV, Xbox WAV, IMA4 CAF and AIFF-C, "
               "headerless streams (.raw, .ima or --channels) and C arrays (.c, .h)");
        return false;
    }
    if (!shape_given_for(a.raw, src->form == NIBWELL_FORM_RAW, form_words(src->form), &cause)) {
        report(in.label(), cause);
        return false;
    }

    if (src->rate < 1) {
        report(in.label(), "a headerless stream needs --rate");
        return false;
    }
    f.warn_input(a.quiet);
    int format = 0;
    if (!output_format(job.output, src->channels, src->rate, &format, &cause)) {
        report(out_label, cause);
        return false;
    }
    progress->add_total(src->expected);
    // Nothing is opened for writing until the input has passed the checks above, so a refused
    // input never gets this far.
    if (!f.open_output(job, a.force)) return false;
    Output &out = f.out;
    std::unique_ptr<PcmSink> sink;
    if (!open_pcm_sink(&out, format, f.shape(a.no_metadata), f.chunks(), &sink, &cause)) {
        report(out.label(), cause);
        return false;
    }
    // Kept apart from cause, which drain() fills in for the input; a failure inside the callback
    // belongs to the output.
    std::string write_cause;
    int drained = src->drain(
        [&](const int16_t *pcm, int64_t n) {
            if (!sink->write(pcm, n, &write_cause)) return false;
            progress->advance(n);
            return true;
        },
        &cause);
    if (drained <= 0) {
        // Below zero the callback stopped the run, so the output is named; zero means that the
        // input could not be read on.
        drained < 0 ? report(out.label(), write_cause) : report(in.label(), cause);
        return false;
    }
    if (!sink->finish(f.chunks(), &cause)) {
        report(out.label(), cause);
        return false;
    }
    f.warn_input(a.quiet);
    if (!a.quiet) {
        report_lines(out.label(), sink->new_warnings());
    }
    if (!out.commit(&cause)) {
        report(out.label(), cause);
        return false;
    }
    progress->file_done();
    return true;
}

// Returns 2 for a wrong command line, 1 when the output directory or any job fails, and 0 when all
// succeed.
int run(DecodeArgs &a) {
    std::vector<Job> jobs;
    std::string cause;
    if (!parse_raw_layout(a.layout, &a.raw.layout, &cause)) {
        report(cause);
        return 2;
    }
    if (a.raw.layout.planar && a.raw.channels == 1) {
        report("--planar: planar halves need --channels 2");
        return 2;
    }
    // With -o every name is an input, so two names mean two jobs here, and IN and OUT only in the
    // branch below.
    if (!a.dir.empty()) {
        for (const std::string &f : a.files)
            if (f == "-") {
                report("-: standard input cannot be one of many inputs (-o DIR)");
                return 2;
            }
        // Planned before the directory is made, so that names that cannot be planned leave no new
        // directory behind.
        if (!plan_outputs(a.files, a.dir, "", ".wav", &jobs, &cause)) {
            report(cause);
            return 2;
        }
        if (!prepare_output_dir(a.dir, &cause)) {
            report(a.dir, cause);
            return 1;
        }
    } else if (a.files.size() == 2) {
        jobs.push_back({a.files[0], a.files[1]});
        const std::string ext = extension_of(a.files[1]);
        // Only this branch needs the test, as -o DIR plans nothing but .wav names. A name without
        // an extension is let through.
        if (a.no_metadata && !ext.empty() && ext != "wav") {
            report("--no-metadata applies to WAV outputs, not ." + ext + " (which keeps none)");
            return 2;
        }
    } else {
        report("decode needs IN and OUT (or -o DIR for many inputs)");
        return 2;
    }
    Progress progress(!a.quiet, int64_t(jobs.size()));
    int failed = run_jobs(jobs, resolve_threads(a.threads),
                          [&](const Job &job, int) { return decode_one(job, a, &progress); });
    progress.finish();
    return failed ? 1 : 0;
}

}  // namespace

// The closure holds a share of the arguments because CLI11 fills them in after this function has
// returned. It is to be called once parsing is done, and -1 says that decode was not the
// subcommand given.
Runner add_decode(CLI::App &app) {
    auto a = std::make_shared<DecodeArgs>();
    CLI::App *sub = app.add_subcommand("decode", "decode IMA ADPCM files to PCM");
    sub->footer(kExamples);
    sub->add_option("files", a->files, "IN OUT, or inputs with -o DIR; - is stdin/stdout")
        ->required();
    sub->add_option("-o,--output-dir", a->dir,
                    "write every output into DIR, as WAV (created if missing, one level)");
    sub->add_option("--channels", a->raw.channels, "headerless input: 1 or 2 channels")
        ->check(CLI::Range(1, 2));
    sub->add_option("--rate", a->raw.rate, "headerless input: frames per second")
        ->check(CLI::Range(1, 2147483647));
    add_raw_layout_options(sub, &a->layout);
    sub->add_flag("--no-metadata", a->no_metadata,
                  "do not copy the input's WAV chunks (LIST, bext, cue , smpl, ...)");
    sub->add_option("-j,--threads", a->threads, "files decoded at once (default: all cores)")
        ->check(CLI::NonNegativeNumber);
    sub->add_flag("-f,--force", a->force, "overwrite existing outputs");
    sub->add_flag("-q,--quiet", a->quiet, "no progress and no warnings");
    return [sub, a]() { return sub->parsed() ? run(*a) : -1; };
}

}  // namespace nibwell_cli
