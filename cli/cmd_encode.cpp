// nibwell encode: audio files in, IMA ADPCM files out.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "audio_buffer.h"
#include "commands.h"
#include "encoder_args.h"
#include "forms.h"
#include "jobs.h"
#include "messages.h"
#include "output_file.h"
#include "progress.h"
#include "quality.h"

namespace nibwell_cli {
namespace {

struct EncodeArgs {
    std::vector<std::string> files;
    std::string dir, suffix, format;
    EncoderArgs encoder;
    int32_t block_size = 0;
    bool pad_last = false;
    bool index_search = true;
    int threads = 0;
    bool force = false, quiet = false, report = false;
};

const char *kExamples =
    "\nExamples:\n"
    "  nibwell encode song.flac song.wav          IMA WAV at the default level\n"
    "  nibwell encode -9 voice.wav voice.ima.wav  the strongest level\n"
    "  nibwell encode --format xbox-wav fx.wav fx-xbox.wav\n"
    "  nibwell encode -0 loop.wav loop.raw        a headerless stream, fastest\n"
    "  nibwell encode --encoder wide:K=16:lookahead:2:2 in.wav out.wav\n"
    "  nibwell encode -o out/ *.wav               many files, in parallel\n";

void print_report(const Job &job, int32_t form, const Audio &in, const Audio &decoded,
                  double seconds, const EncoderArgs &args, const nibwell_encoder &encoder) {
    Quality q = measure(in, decoded, in.frames).back();
    double samples = double(in.frames) * in.channels;
    double speed = seconds > 0 ? samples / seconds / 1e6 : 0;
    double realtime = seconds > 0 ? double(in.frames) / in.rate / seconds : 0;
    std::printf("%s -> %s: %s, %s, %d ch, %d Hz, %" PRId64
                " frames; SNR %.2f dB, segmental SNR %.2f dB, peak error %d; "
                "%.2f M samples/s (%.0fx real time)\n",
                job.input.c_str(), job.output.c_str(), form_name(form),
                describe_encoder(args, encoder).c_str(), in.channels, in.rate, in.frames, q.snr,
                q.seg_snr, q.peak, speed, realtime);
}

bool encode_one(const Job &job, int threads, const EncodeArgs &a, int32_t form,
                const nibwell_encoder &encoder, Progress *progress) {
    std::string cause;
    if (!output_allowed(job.output, job.input, a.force, &cause)) {
        report(job.output, cause);
        return false;
    }
    Audio in;
    if (!load_audio(job.input, RawShape{}, &in, &cause)) {
        report(job.input, cause);
        return false;
    }
    if (in.clipped && !a.quiet)
        report(job.input, std::to_string(in.clipped) + " samples clipped to 16 bits");
    progress->add_total(in.frames);
    // Opened before the work, so a folder that cannot take the output is
    // found before minutes of encoding, not after.
    OutputFile file;
    if (!file.open(job.output, &cause)) {
        report(job.output, cause);
        return false;
    }

    nibwell_layout layout = {};
    layout.form = form;
    layout.channels = in.channels;
    layout.rate = in.rate;
    layout.block_align = a.block_size;
    layout.pad_last = a.pad_last ? 1 : 0;
    int64_t size = nibwell_file_size(&layout, in.frames);
    if (size < 0) {
        if (form == NIBWELL_FORM_RAW && in.channels > 2)
            cause = "a headerless stream holds 1 or 2 channels, not " + std::to_string(in.channels);
        else if (form == NIBWELL_FORM_XBOX_WAV && in.channels > IMA_XBOX_MAX_CHANNELS)
            cause = "Xbox ADPCM holds 1 to 8 channels, not " + std::to_string(in.channels);
        else if (a.block_size)
            cause = "block size " + std::to_string(a.block_size) + " does not suit " +
                    std::to_string(in.channels) + " channel(s) in this form";
        else
            cause = nibwell_strerror(int32_t(size));
        report(job.input, cause);
        return false;
    }
    // Not zeroed: the driver writes every byte it reports.
    std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(size)]);
    nibwell_options options = {};
    options.encoder = encoder;
    options.carry_index = a.index_search ? 0 : 1;
    options.threads = threads;
    Progress::Tracker tracker{progress, 0};
    options.progress = Progress::callback;
    options.progress_user = &tracker;
    int64_t written = 0;
    auto start = std::chrono::steady_clock::now();
    int32_t rc =
        nibwell_encode_file(&layout, &options, in.samples(), in.frames, out.get(), size, &written);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != NIBWELL_OK) {
        report(job.input, std::string("encoding failed: ") + nibwell_strerror(rc));
        return false;
    }
    progress->advance(in.frames - tracker.reported);
    if (!file.write_all(out.get(), written, &cause) || !file.commit(a.force, &cause)) {
        report(job.output, cause);
        return false;
    }
    progress->file_done();
    if (a.report) {
        Audio decoded;
        bool is_adpcm = false;
        RawShape raw{in.channels, in.rate};
        if (!decode_adpcm(ByteView{out.get(), size_t(written)}, job.output, raw, &decoded,
                          &is_adpcm, &cause)) {
            report(job.output, "cannot decode what was written: " + cause);
            return false;
        }
        print_report(job, form, in, decoded, seconds, a.encoder, encoder);
    }
    return true;
}

int run(const EncodeArgs &a) {
    nibwell_encoder encoder;
    std::string cause;
    if (!resolve_encoder(a.encoder, &encoder, &cause)) {
        report(cause);
        return 2;
    }
    std::vector<Job> jobs;
    bool many = !a.dir.empty() || !a.suffix.empty();
    if (many) {
        int32_t form = form_by_name(a.format);
        if (!plan_outputs(a.files, a.dir, a.suffix, form_extension(form ? form : 1), &jobs,
                          &cause)) {
            report(cause);
            return 2;
        }
    } else if (a.files.size() == 2) {
        jobs.push_back({a.files[0], a.files[1]});
    } else {
        report(a.files.size() < 2 ? "encode needs IN and OUT (or -o DIR for many inputs)"
                                  : "more than one input needs -o DIR or --suffix");
        return 2;
    }
    int32_t form = form_by_name(a.format);
    if (!form) {
        // By the outputs' names; they must agree, since one form is chosen.
        for (const Job &j : jobs) {
            int32_t f = form_by_extension(j.output);
            if (!f) {
                report(j.output, "cannot tell the form by the name; use --format");
                return 2;
            }
            if (form && f != form) {
                report("the outputs' names imply different forms; use --format");
                return 2;
            }
            form = f;
        }
    }
    int threads = resolve_threads(a.threads);
    Progress progress(!a.quiet, int64_t(jobs.size()));
    int failed = run_jobs(jobs, threads, [&](const Job &job, int share) {
        return encode_one(job, share, a, form, encoder, &progress);
    });
    progress.finish();
    return failed ? 1 : 0;
}

}  // namespace

Runner add_encode(CLI::App &app) {
    auto a = std::make_shared<EncodeArgs>();
    CLI::App *sub = app.add_subcommand("encode", "encode audio files into IMA ADPCM");
    sub->footer(kExamples);
    sub->add_option("files", a->files, "IN OUT, or inputs with -o DIR / --suffix")->required();
    sub->add_option("-o,--output-dir", a->dir, "write every output into DIR");
    sub->add_option("--suffix", a->suffix, "output name: the input's stem and SUFFIX");
    sub->add_option("--format", a->format, "ima-wav, xbox-wav or raw (default: by the output name)")
        ->check(CLI::IsMember({"ima-wav", "xbox-wav", "raw"}));
    sub->add_option("--block-size", a->block_size,
                    "IMA WAV block align in bytes, all channels (default: 256 per channel "
                    "per 11 kHz, a power of two)")
        ->check(CLI::PositiveNumber);
    sub->add_flag("--pad-last", a->pad_last,
                  "IMA WAV: pad the last block by repeating the last sample");
    sub->add_flag("--index-search,!--no-index-search", a->index_search,
                  "search each block's step index (default; --no-index-search carries it)");
    add_encoder_options(sub, &a->encoder);
    sub->add_option("-j,--threads", a->threads, "threads (default: all cores)")
        ->check(CLI::NonNegativeNumber);
    sub->add_flag("-f,--force", a->force, "overwrite existing outputs");
    sub->add_flag("-q,--quiet", a->quiet, "no progress and no warnings");
    sub->add_flag("--report", a->report, "print SNR, segmental SNR, peak error and speed");
    return [sub, a]() { return sub->parsed() ? run(*a) : -1; };
}

}  // namespace nibwell_cli
