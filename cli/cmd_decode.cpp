// nibwell decode: any of the three ADPCM forms back to PCM.
#include <cstdio>
#include <memory>

#include "audio_buffer.h"
#include "audio_write.h"
#include "commands.h"
#include "decode_stream.h"
#include "file_bytes.h"
#include "jobs.h"
#include "messages.h"
#include "output_file.h"
#include "progress.h"

namespace nibwell_cli {
namespace {

struct DecodeArgs {
    std::vector<std::string> files;
    std::string dir;
    RawShape raw;
    int threads = 0;
    bool force = false, quiet = false;
};

const char *kExamples =
    "\nExamples:\n"
    "  nibwell decode song.wav song-pcm.wav\n"
    "  nibwell decode fx-xbox.wav fx.flac           any format libsndfile writes, by name\n"
    "  nibwell decode --channels 2 --rate 44100 loop.raw loop.wav\n"
    "  nibwell decode -o pcm/ *.wav\n";

// The output's format, its temporary file, and the writer on it.
struct Output {
    OutputFile file;
    PcmWriter writer;
    bool open(const Job &job, int channels, int rate, std::string *cause) {
        int format = pcm_format_for(job.output, channels, rate, cause);
        return format && file.open(job.output, cause) &&
               writer.open(file.fd(), format, channels, rate, cause);
    }
};

bool decode_one(const Job &job, const DecodeArgs &a, Progress *progress) {
    std::string cause;
    if (!output_allowed(job.output, job.input, a.force, &cause)) {
        report(job.output, cause);
        return false;
    }
    FileBytes bytes;
    if (!bytes.open(job.input, &cause)) {
        report(job.input, cause);
        return false;
    }
    nibwell_wav_info info;
    const char *reason = nullptr;
    Output out;
    bool blocks = looks_like_riff(bytes.view()) &&
                  nibwell_wav_parse(bytes.view().data, int64_t(bytes.view().size), &info,
                                    &reason) == NIBWELL_OK &&
                  (info.form == NIBWELL_FORM_IMA_WAV || info.form == NIBWELL_FORM_XBOX_WAV);
    if (blocks) {
        if (!out.open(job, info.channels, info.rate, &cause)) {
            report(job.output, cause);
            return false;
        }
        if (!decode_blocks_to(bytes.view(), info, &out.writer, &cause)) {
            report(job.input, cause);
            return false;
        }
    } else {
        // The headerless stream, and every cause of refusal.
        Audio audio;
        bool is_adpcm = false;
        if (!decode_adpcm(bytes.view(), job.input, a.raw, &audio, &is_adpcm, &cause)) {
            report(job.input, cause);
            return false;
        }
        if (!is_adpcm) {
            report(job.input, "not IMA ADPCM (IMA WAV, Xbox WAV, or a .raw/.ima stream)");
            return false;
        }
        if (!out.open(job, audio.channels, audio.rate, &cause) ||
            !out.writer.write(audio.samples(), audio.frames, &cause)) {
            report(job.output, cause);
            return false;
        }
    }
    if (!out.writer.close(&cause) || !out.file.commit(a.force, &cause)) {
        report(job.output, cause);
        return false;
    }
    progress->file_done();
    return true;
}

int run(const DecodeArgs &a) {
    std::vector<Job> jobs;
    std::string cause;
    if (!a.dir.empty()) {
        if (!plan_outputs(a.files, a.dir, "", ".wav", &jobs, &cause)) {
            report(cause);
            return 2;
        }
    } else if (a.files.size() == 2) {
        jobs.push_back({a.files[0], a.files[1]});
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

Runner add_decode(CLI::App &app) {
    auto a = std::make_shared<DecodeArgs>();
    CLI::App *sub = app.add_subcommand("decode", "decode IMA ADPCM files to PCM");
    sub->footer(kExamples);
    sub->add_option("files", a->files, "IN OUT, or inputs with -o DIR")->required();
    sub->add_option("-o,--output-dir", a->dir, "write every output into DIR, as WAV");
    sub->add_option("--channels", a->raw.channels, "headerless input: 1 or 2 channels")
        ->check(CLI::Range(1, 2));
    sub->add_option("--rate", a->raw.rate, "headerless input: frames per second")
        ->check(CLI::Range(1, 2147483647));
    sub->add_option("-j,--threads", a->threads, "files decoded at once (default: all cores)")
        ->check(CLI::NonNegativeNumber);
    sub->add_flag("-f,--force", a->force, "overwrite existing outputs");
    sub->add_flag("-q,--quiet", a->quiet, "no progress");
    return [sub, a]() { return sub->parsed() ? run(*a) : -1; };
}

}  // namespace nibwell_cli
