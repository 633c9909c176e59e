// nibwell encode: audio in, IMA ADPCM out, a piece at a time.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "codec_step.h"
#include "commands.h"
#include "encoder_args.h"
#include "forms.h"
#include "ima4_loops.h"
#include "job_files.h"
#include "jobs.h"
#include "loop_raw.h"
#include "messages.h"
#include "output.h"
#include "progress.h"
#include "quality.h"
#include "raw_layout.h"
#include "raw_planar.h"
#include "sink.h"
#include "source.h"

namespace nibwell_cli {
namespace {

// CLI11 fills this while the command line is parsed, and run completes it: raw comes from
// raw_args, loop from loop_text, and the encoder choice is settled in place. From then on
// encode_one and its helpers read it through const references, and several jobs may do so at once,
// so it must not change once run_jobs has started.
struct EncodeArgs {
    std::vector<std::string> files;
    std::string dir, suffix, format;
    EncoderArgs encoder;
    RawLayoutArgs raw_args;
    RawLayout raw;
    // 0 means --block-size was not given, which its PositiveNumber check keeps the user from
    // typing. encode_one then asks the library for a default.
    int32_t block_size = 0;
    bool pad_last = false;
    bool index_search = true;
    bool no_metadata = false;
    std::string loop_text;
    LoopPoints loop;  // from --loop
    int threads = 0;
    bool force = false, quiet = false, report = false;
    // Kept because index_search alone cannot tell its default of true from an explicit
    // --index-search; check_options asks count() instead. The CLI::App owns the option.
    CLI::Option *index_option = nullptr;
};

const char *kExamples =
    "\nExamples:\n"
    "  nibwell encode song.flac song.wav          IMA WAV at the default level\n"
    "  nibwell encode -9 voice.wav voice.ima.wav  the strongest level\n"
    "  nibwell encode --format xbox-wav fx.wav fx-xbox.wav\n"
    "  nibwell encode voice.wav voice.caf         Apple IMA4 in CAF (.aifc: AIFF-C)\n"
    "  nibwell encode -0 loop.wav loop.raw        a headerless stream, fastest\n"
    "  nibwell encode --start 0,20 --nibbles high voice.wav dev.raw   for a device\n"
    "  nibwell encode -9 chime.wav chime.c        a C array for firmware (.c or .h)\n"
    "  nibwell encode --loop 22050:66150 fx.wav fx.raw   a stream that loops seamlessly\n"
    "  nibwell encode --encoder wide:K=16:lookahead:2:2 in.wav out.wav\n"
    "  nibwell encode -o out/ *.wav               many files, in parallel\n"
    "  sox in.flac -t wav - | nibwell encode - - > out.wav   in a pipeline\n"
    "\n- is standard input or output; standard output, a device or a FIFO gets IMA\n"
    "WAV unless --format says otherwise. The chunks of a WAV input (LIST, bext,\n"
    "cue , smpl, ...) are copied into a WAV output unless --no-metadata.\n";

constexpr int64_t kPiece = 16384;  // frames read at a time

// The form's own words for an option that does not apply to it.
bool check_options(const EncodeArgs &a, int32_t form, std::string *cause) {
    if (a.block_size && form != NIBWELL_FORM_IMA_WAV) {
        *cause = std::string("--block-size applies to IMA WAV, not ") + form_words(form) +
                 (form == NIBWELL_FORM_XBOX_WAV ? " (its blocks are 36 bytes per channel)"
                  : is_ima4(form)               ? " (its packets are 34 bytes per channel)"
                                                : "");
        return false;
    }
    if (a.pad_last && form != NIBWELL_FORM_IMA_WAV) {
        *cause = std::string("--pad-last applies to IMA WAV, not ") + form_words(form) +
                 (form == NIBWELL_FORM_XBOX_WAV ? " (whose blocks are always whole)"
                  : is_ima4(form) ? " (whose last packet is always padded with its last sample)"
                                  : "");
        return false;
    }
    // Gives the name of the layout option found on the command line, or null when there is none,
    // so the message can quote it.
    const char *layout_option = raw_layout_option_given(a.raw_args);
    if (layout_option && !is_headerless(form)) {
        *cause = std::string(layout_option) + " applies to headerless streams and C arrays, not " +
                 form_words(form);
        return false;
    }
    // Because of this refusal encode_one never sets up a Tap when --planar was given, and need not
    // match decoded halves against interleaved input.
    if (a.raw.planar && a.report) {
        *cause = "--report does not measure planar halves; leave one of them out";
        return false;
    }
    // Tests that the flag was given, not its value: the default of true would otherwise refuse
    // every headerless and IMA4 encode. By then index_search tells which of the two spellings to
    // quote.
    if (a.index_option->count() && (is_headerless(form) || is_ima4(form))) {
        *cause = std::string(a.index_search ? "--index-search" : "--no-index-search") +
                 " applies to IMA WAV and Xbox WAV, not " + form_words(form) +
                 (is_ima4(form) ? " (every packet's header is searched)"
                                : " (it has one state from its first sample)");
        return false;
    }
    if (a.no_metadata && is_headerless(form)) {
        *cause = std::string("--no-metadata applies to WAV outputs, not ") + form_words(form) +
                 " (which has no room for any)";
        return false;
    }
    return true;
}

// The settings that shape the bytes, as --report prints them.
std::string describe_layout(const nibwell_layout &l, const EncodeArgs &a) {
    // The layout holds the library's form, never kFormCArray, so a C array is described here in
    // the same words as a bare stream.
    if (l.form == NIBWELL_FORM_RAW) return describe_raw_layout(a.raw);
    if (is_ima4(l.form)) return ", headers searched";
    // A padded IMA WAV of block align 1024 with search gives ", block align 1024, last block
    // padded, index searched"; Xbox WAV gives just ", index searched", its block size being fixed.
    // The leading comma joins the text to the encoder's in print_report.
    std::string s = l.form == NIBWELL_FORM_IMA_WAV
                        ? ", block align " + std::to_string(l.block_align) +
                              (l.pad_last ? ", last block padded" : "")
                        : "";
    return s + (a.index_search ? ", index searched" : ", index carried");
}

// What --report compares: the input's frames against the decoded output's,
// which come later by up to a run of blocks.
struct Tap {
    QualityMeter meter;
    // Interleaved samples read but not yet matched by decoded ones, oldest first. encode_one
    // appends at the back and decoded() takes from the front, so the front is the partner of the
    // next decoded sample.
    std::deque<int16_t> input;
    int32_t channels;
    StreamDecoder decoder;
    // A contiguous copy for the meter, which takes a pointer, while a deque's storage is in
    // pieces. As a member it keeps its capacity between calls.
    std::vector<int16_t> ref;
    Tap(int32_t ch, int32_t rate) : meter(ch, rate), channels(ch) {}
    // The decoder's callback. Five mono samples take three bytes, which hold six codes, so the
    // last call can offer one frame more than is queued; the count is cut to what the queue holds
    // and the extra frame is not measured.
    bool decoded(const int16_t *pcm, int64_t frames) {
        // A mono stream's last byte may carry one code more than the input.
        if (frames * channels > int64_t(input.size())) frames = int64_t(input.size()) / channels;
        // With 100 stereo frames queued and 40 decoded, 80 samples are copied and then removed,
        // leaving 120. Removing exactly what was compared keeps the two signals aligned.
        ref.assign(input.begin(), input.begin() + frames * channels);
        input.erase(input.begin(), input.begin() + frames * channels);
        meter.add(ref.data(), pcm, frames);
        return true;
    }
};

void print_report(const Job &job, int32_t form, const Source &in, int64_t frames, const Quality &q,
                  double seconds, const EncodeArgs &args, const nibwell_encoder &encoder,
                  const nibwell_layout &layout) {
    // Standard output may be the encoded file itself.
    FILE *to = job.output == "-" ? stderr : stdout;
    // Speed counts the samples of all channels, real time counts frames. 441000 stereo frames at
    // 44100 Hz coded in 0.1 s give 8.82 M samples/s and 100x. A clock reading of zero prints 0
    // instead of dividing by it; encode_one has already refused a rate below 1.
    double samples = double(frames) * in.channels;
    double speed = seconds > 0 ? samples / seconds / 1e6 : 0;
    double realtime = seconds > 0 ? double(frames) / in.rate / seconds : 0;
    std::fprintf(to,
                 "%s -> %s: %s, %s%s, %d ch, %d Hz, %" PRId64
                 " frames; SNR %.2f dB, segmental SNR %.2f dB, peak error %d; "
                 "%.2f M samples/s (%.0fx real time)\n",
                 job.input.c_str(), job.output.c_str(), form_name(form),
                 describe_encoder(args.encoder, encoder).c_str(),
                 describe_layout(layout, args).c_str(), in.channels, in.rate, frames, q.snr,
                 q.seg_snr, q.peak, speed, realtime);
    // Brings the line out as its file is done, even where the stream is fully buffered, as on a
    // pipe.
    std::fflush(to);
}

// The loop's checks and the block size it asks for. A loop read from the
// input that does not fit is dropped with a warning; --loop's is an error.
bool pick_loop_layout(const EncodeArgs &a, const std::string &label, int64_t frames,
                      LoopPoints *loop, nibwell_layout *layout,
                      std::vector<std::string> *warnings) {
    std::string cause;
    // frames is negative for a stream whose length is not known yet. encode_one therefore compares
    // the loop's end with the real count once more after the last read.
    if (loop->any() && !loop_fits(*loop, frames, &cause)) {
        if (!loop->from_input) {
            report(label, cause);
            return false;
        }
        // Clearing the loop makes each later loop.any() in encode_one false, so the file is coded
        // as if the input had none.
        warnings->push_back(cause + ": not used");
        *loop = LoopPoints();
    }
    // Runs with or without a loop and replaces the block align that encode_one worked out.
    // a.block_size goes along as well, since 0 there tells a default from a size the user fixed.
    if (layout->form == NIBWELL_FORM_IMA_WAV)
        layout->block_align = loop_block_align(*loop, *layout, a.block_size, warnings);
    else if (loop->any())
        warn_loop_blocks(*loop, *layout, warnings);
    return true;
}

// A headerless stream that loops is coded whole, then written at once (as
// `c_array` when not null).
bool encode_looping_stream(const Job &job, const EncodeArgs &a, JobFiles &f,
                           const nibwell_layout &layout, const nibwell_encoder &encoder,
                           const LoopPoints &loop, const CArraySettings *c_array,
                           Progress *progress) {
    // Comes before the coding, so an output that cannot be opened ends the job before that work is
    // done.
    if (!f.open_output(job, a.force)) return false;
    // encode_one hands over to this function before its own add_total, so the job's length enters
    // the total once.
    progress->add_total(f.src->expected);
    std::vector<std::string> warnings;
    RawLoopResult r;
    std::string cause;
    // One call both reads the input and writes the output; this flag says which of the two labels
    // the cause belongs to.
    bool input_fault = false;
    auto start = std::chrono::steady_clock::now();
    if (!encode_raw_loop(f.src.get(), &f.out, layout, encoder, loop, c_array, &warnings, &r, &cause,
                         &input_fault)) {
        report(input_fault ? f.in.label() : f.out.label(), cause);
        return false;
    }
    if (!a.quiet) report_lines(f.in.label(), warnings);
    // The returns above leave the output uncommitted, and the file counts as done only once this
    // has succeeded.
    if (!f.out.commit(&cause)) {
        report(f.out.label(), cause);
        return false;
    }
    progress->file_done();
    if (a.report) {
        // The time spans reading, coding, writing and the commit, while encode_one stops its clock
        // before the commit.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // layout.form cannot name a C array, so the command's own form value is passed in its
        // place.
        print_report(job, c_array ? kFormCArray : layout.form, *f.src, r.frames, r.quality, seconds,
                     a, encoder, layout);
        FILE *to = job.output == "-" ? stderr : stdout;
        std::fprintf(to,
                     "loop %" PRId64 ":%" PRId64
                     " closed: SNR %.2f dB over the loop, %.2f dB "
                     "as the level codes it without the loop\n",
                     r.loop.start, r.loop.end, r.loop_snr, r.level_loop_snr);
    }
    return true;
}

// Codes one file, reporting its own failures and returning false for them. The input is opened and
// checked against the form, the layout and loop are settled, and then the output is opened. Pieces
// of PCM go through the coder, whose bytes reach the sink by a callback. The sink is finished with
// the real frame count and the output committed last. threads is this job's share of the total, as
// run_jobs hands it out.
bool encode_one(const Job &job, int threads, const EncodeArgs &a, int32_t form,
                const nibwell_encoder &encoder, Progress *progress) {
    std::string cause;
    JobFiles f;
    if (!f.open_input(job, RawShape{}, a.force)) return false;
    f.warn_input(a.quiet);
    Input &in = f.in;
    Source *src = f.src.get();
    // The rate sets the default block size and is a divisor in print_report, so 0 must not get
    // further.
    if (src->rate < 1) {
        report(in.label(), "a headerless stream has no rate to encode at");
        return false;
    }
    if (is_headerless(form) && src->channels > 2) {
        report(in.label(),
               "a headerless stream holds 1 or 2 channels, not " + std::to_string(src->channels));
        return false;
    }
    if (a.raw.planar && src->channels != 2) {
        report(in.label(),
               "--planar: planar halves need 2 channels, not " + std::to_string(src->channels));
        return false;
    }
    if ((form == NIBWELL_FORM_XBOX_WAV || is_ima4(form)) && src->channels > IMA_XBOX_MAX_CHANNELS) {
        report(in.label(), std::string(form == NIBWELL_FORM_XBOX_WAV ? "Xbox ADPCM" : "IMA4") +
                               " holds 1 to 8 channels, not " + std::to_string(src->channels));
        return false;
    }
    nibwell_layout layout = {};
    // From here form keeps the command's choice, which may be kFormCArray, while layout.form holds
    // the value the library works with. Later tests on form rely on that difference.
    layout.form = toolkit_form(form);
    layout.channels = src->channels;
    if (is_headerless(form)) apply_raw_layout(a.raw, &layout);
    layout.rate = src->rate;
    layout.block_align = a.block_size ? a.block_size
                         : form == NIBWELL_FORM_IMA_WAV
                             ? nibwell_default_block_align(src->rate, src->channels)
                             : 0;
    layout.pad_last = a.pad_last ? 1 : 0;
    // Asks for the size of an empty file just to test the layout: a negative answer means this
    // block size and channel count do not go together. It runs after the block align is filled in,
    // so the default is tested too.
    if (nibwell_file_size(&layout, 0) < 0) {
        report(in.label(), form == NIBWELL_FORM_IMA_WAV
                               ? "block size " + std::to_string(layout.block_align) +
                                     " does not suit " + std::to_string(src->channels) +
                                     " channel(s) in IMA WAV"
                               : std::string("cannot be laid out as ") + form_words(form));
        return false;
    }
    // --loop wins outright; the input's own loop is looked up only when the option is absent.
    LoopPoints loop =
        a.loop.any() ? a.loop : input_loop(f.chunks(), src->loop_start, src->loop_end);
    std::vector<std::string> loop_warnings;
    // Has to run before anything reads loop or layout for output, as it may clear the one and
    // change the block align of the other.
    if (!pick_loop_layout(a, in.label(), src->frames, &loop, &layout, &loop_warnings)) return false;
    if (!a.quiet) report_lines(in.label(), loop_warnings);
    CArraySettings c_array;
    c_array.name = c_array_name(job.output);
    c_array.channels = src->channels;
    c_array.rate = src->rate;
    c_array.raw = a.raw;
    if (loop.any() && is_headerless(form))
        return encode_looping_stream(job, a, f, layout, encoder, loop,
                                     form == kFormCArray ? &c_array : nullptr, progress);
    progress->add_total(src->expected);

    if (!f.open_output(job, a.force)) return false;
    Output &out = f.out;
    // The check waits until the output is open, since whether it can seek is not known before
    // that.
    if (layout.planar && !out.seekable()) {
        report(out.label(),
               "planar halves cannot go to a pipe or a device: the second half "
               "comes only at the end (write a file)");
        return false;
    }
    // The loop's chunks, when there is one, settle what the input's become.
    const LoopChunks loop_chunks(loop, src->rate);
    // A function and not a stored list, because it is called when the sink opens and again when it
    // finishes. By the second call f.chunks() may have gained chunks that follow the data of a
    // stream.
    auto chunks = [&]() {
        return loop.any() ? loop_chunks.with(f.chunks(), a.no_metadata) : f.chunks();
    };
    // With a loop the shape must still allow for metadata even under --no-metadata, because the
    // loop's own chunks have to be written. loop_chunks.with is told of the option instead and
    // settles the input's chunks.
    SinkShape shape = f.shape(a.no_metadata && !loop.any());
    // Compared with the count after the last read, to notice chunks that arrived too late for an
    // IMA4 header.
    const size_t chunks_at_start = f.chunks().size();
    if (is_ima4(form) && (!a.no_metadata || loop.any())) {
        std::vector<std::string> warnings;
        // --loop's own cue chunk says again what its smpl says.
        std::vector<nibwell_wav_chunk> kept = chunks();
        if (loop.any() && !loop.from_input)
            kept.erase(std::remove_if(kept.begin(), kept.end(),
                                      [](const nibwell_wav_chunk &c) {
                                          // The tag is compared as four bytes because it has no
                                          // terminating zero; the space belongs to it.
                                          return std::memcmp(c.tag, "cue ", 4) == 0;
                                      }),
                       kept.end());
        // Used twice: the sink gets these loops within shape, and the coder gets them through
        // coder.loops before its first samples.
        shape.loops = ima4_loops_of(kept, form, &warnings);
        if (!a.quiet) report_lines(in.label(), warnings);
    }
    CodedSink sink;
    if (!sink.open(&out, layout, shape, chunks(), &cause)) {
        report(out.label(), cause);
        return false;
    }
    if (form == kFormCArray) {
        if (!sink.open_c_array(c_array, &cause)) {
            report(out.label(), cause);
            return false;
        }
    }

    // Null unless --report was given, and tested as a flag below. The decoder's callback reaches
    // it through this pointer, so the pointer must stay in place until decoder.finish has run.
    std::unique_ptr<Tap> tap;
    if (a.report) {
        tap.reset(new Tap(src->channels, src->rate));
        // The length is left open because a stream's is not known yet; decoder.finish gets the
        // real count at the end.
        tap->decoder.create(layout, NIBWELL_WAV_UNKNOWN,
                            [&tap](const int16_t *p, int64_t n) { return tap->decoded(p, n); });
    }
    // The coder's callbacks can return no more than true or false. They leave the reason here, and
    // the NIBWELL_ERR_IO branch after the loop prints it.
    std::string write_cause;
    nibwell_options options = {};
    options.encoder = encoder;
    options.carry_index = a.index_search ? 0 : 1;
    options.threads = threads;
    // The library gets a bare pointer to this, so it is declared before the coders and outlives
    // them.
    Progress::Tracker tracker{progress, 0};
    options.progress = Progress::callback;
    options.progress_user = &tracker;
    StreamEncoder coder;
    PlanarEncoder planar;
    // Both coders send their bytes through here. The sink comes first, then, for --report, the
    // decoder that feeds the Tap. A failure in either returns false and stops the coder.
    const BytesOut to_sink = [&](const uint8_t *d, int64_t n) {
        if (!sink.write(d, n, &write_cause)) return false;
        return !tap || tap->decoder.write(d, n) == NIBWELL_OK;
    };
    // Just one of the two coders is created; layout.planar makes the same choice again at each
    // write, at finish and for the frame count.
    int32_t rc = layout.planar ? planar.create(layout, options, src->expected, to_sink)
                               : coder.create(layout, options, src->expected, to_sink);
    // A bare stream of a length known before the data puts its second half
    // in place as it goes, and holds none of it.
    if (layout.planar && form == NIBWELL_FORM_RAW && src->frames >= 0)
        planar.place_second_half(src->frames, [&](int64_t at, const uint8_t *d, int64_t n) {
            // The first half is still being appended through the sink at this position, so it is
            // noted and restored after each detour. Without the seek back, the next bytes of the
            // first half would land behind the second.
            const int64_t back = out.position();
            if (out.seek(at) && out.write(d, n) && out.seek(back)) return true;
            write_cause = out.cause();
            return false;
        });
    // Given before any samples, as the coder needs to know where the loops lie when it reaches
    // their packets.
    if (rc == NIBWELL_OK && is_ima4(form)) rc = coder.loops(shape.loops);
    if (rc != NIBWELL_OK) {
        report(in.label(), std::string("cannot encode: ") + nibwell_strerror(rc));
        return false;
    }
    auto start = std::chrono::steady_clock::now();
    // Room for kPiece frames of interleaved samples, which is 32768 for stereo.
    std::vector<int16_t> pcm(size_t(kPiece * src->channels));
    for (;;) {
        // Positive is a count of frames, 0 is the end and negative is a read error. An empty input
        // goes straight to finish.
        int64_t got = src->read(pcm.data(), kPiece, &cause);
        if (got < 0) {
            report(in.label(), cause);
            return false;
        }
        // Must come before the coder's write: that call may send bytes through to_sink and the
        // decoder back into Tap::decoded, which takes its reference from this queue.
        if (tap)
            tap->input.insert(tap->input.end(), pcm.begin(), pcm.begin() + got * src->channels);
        if (layout.planar)
            rc = got > 0 ? planar.write(pcm.data(), got) : planar.finish();
        else
            rc = got > 0 ? coder.write(pcm.data(), got) : coder.finish();
        // The error test comes first so that a failed finish, too, leaves rc for the checks below
        // the loop.
        if (rc != NIBWELL_OK) break;
        if (got == 0) break;
    }
    // Write failures are sorted out first, as they concern the output and the other branches blame
    // the input. An empty write_cause means no callback left a reason, so the output's own is
    // used.
    if (rc == NIBWELL_ERR_IO) {
        report(out.label(), write_cause.empty() ? out.cause() : write_cause);
        return false;
    }
    // The second half was put at an offset worked out from src->frames. If the input held another
    // number of frames, the halves do not meet where the layout says, so the output is not
    // committed.
    if (rc == NIBWELL_ERR_FORMAT && layout.planar) {
        report(in.label(), "held " + std::to_string(planar.frames()) + " frames, not the " +
                               std::to_string(src->frames) +
                               " its header promised, for which the planar halves were placed");
        return false;
    }
    if (rc != NIBWELL_OK) {
        report(in.label(), std::string("encoding failed: ") + nibwell_strerror(rc));
        return false;
    }
    // The count really coded. src->frames can be negative for a stream, so the sink, the loop
    // check and the report use this one.
    const int64_t frames = layout.planar ? planar.frames() : coder.frames();
    // A stream's chunks after its data come too late for IMA4's header.
    if (is_ima4(form) && !a.no_metadata && !a.quiet && f.chunks().size() > chunks_at_start)
        report(in.label(), std::string("chunks after the data of a stream are not kept in ") +
                               form_words(form) + " (its loops go before the packets)");
    // Gives the sink what it could not know at the start: the final length and the chunks read
    // after the data.
    if (!sink.finish(frames, chunks(), &cause)) {
        report(out.label(), cause);
        return false;
    }
    // Taken before the commit, so the reported speed covers coding and writing alone.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Called a second time because reading to the end can raise warnings that opening could not.
    f.warn_input(a.quiet);
    if (!a.quiet) {
        report_lines(out.label(), sink.new_warnings());
        // Catches --loop 0:5000 on a pipe that turned out to hold 4000 frames. It is a warning,
        // and the output is still committed.
        if (loop.any() && loop.end > frames)
            report(out.label(), "the loop ends at " + std::to_string(loop.end) +
                                    ", past the input's " + std::to_string(frames) + " frames");
        if (src->clipped)
            report(in.label(), std::to_string(src->clipped) + " samples clipped to 16 bits");
    }
    // Each failure above returns before this point and leaves the output uncommitted.
    if (!out.commit(&cause)) {
        report(out.label(), cause);
        return false;
    }
    progress->file_done();
    // finish has to precede result(), since it lets the decoder pass on the frames it still holds,
    // which then enter the measurement.
    if (tap) {
        tap->decoder.finish(frames);
        print_report(job, form, *src, frames, tap->meter.result().back(), seconds, a, encoder,
                     layout);
    }
    return true;
}

// Returns 2 for a fault in the command line, 1 when an output name is unusable, its directory
// cannot be made or a job failed, and 0 otherwise. Options are checked before the first file is
// coded, so a bad one stops the whole batch.
int run(EncodeArgs &a) {
    settle_encoder_choice(&a.encoder);
    nibwell_encoder encoder;
    std::string cause;
    if (!parse_raw_layout(a.raw_args, &a.raw, &cause)) {
        report(cause);
        return 2;
    }
    if (!resolve_encoder(a.encoder, &encoder, &cause)) {
        report(cause);
        return 2;
    }
    std::vector<Job> jobs;
    bool many = !a.dir.empty() || !a.suffix.empty();
    if (many) {
        // Output names are built from the inputs' names, and - offers none to build on.
        for (const std::string &f : a.files)
            if (f == "-") {
                report("-: standard input cannot be one of many inputs (-o DIR, --suffix)");
                return 2;
            }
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
    if (!a.loop_text.empty() && !parse_loop(a.loop_text, &a.loop, &cause)) {
        report(cause);
        return 2;
    }
    int32_t form = form_by_name(a.format);
    if (!form) {
        // By the outputs' names; they must agree, since one form is chosen.
        for (const Job &j : jobs) {
            int32_t f = form_by_extension(j.output);
            if (!f && is_stream_name(j.output)) f = NIBWELL_FORM_IMA_WAV;
            // Asked just for its cause, when neither the extension nor a stream's name has settled
            // the form. The status is 1 because the fault lies with that output and not with the
            // options.
            if (!f && !Output::check(j.output, nullptr, true, &cause)) {
                report(j.output, cause);  // a socket, say: no name would help
                return 1;
            }
            if (!f) {
                report(j.output, "cannot tell the form by the name; use --format");
                return 2;
            }
            // The first output sets the form and the rest are held to it: a.wav followed by b.raw
            // stops here.
            if (form && f != form) {
                report("the outputs' names imply different forms; use --format");
                return 2;
            }
            form = f;
        }
    }
    // Has to wait until the form is known, whether from --format or from the names.
    if (!check_options(a, form, &cause)) {
        report(cause);
        return 2;
    }
    // Done after the option checks, so a mistaken command line does not leave a new directory
    // behind.
    if (!a.dir.empty() && !prepare_output_dir(a.dir, &cause)) {
        report(a.dir, cause);
        return 1;
    }
    int threads = resolve_threads(a.threads);
    Progress progress(!a.quiet, int64_t(jobs.size()));
    // Each job gets its own share of the threads. The lambda's references to this function's
    // locals hold because run_jobs returns the number of failures once the jobs are over.
    int failed = run_jobs(jobs, threads, [&](const Job &job, int share) {
        return encode_one(job, share, a, form, encoder, &progress);
    });
    progress.finish();
    return failed ? 1 : 0;
}

}  // namespace

// The options are bound to the struct's members by reference, and the returned Runner is called
// after parsing, when this function has long returned. The shared pointer held by the Runner keeps
// the struct alive until then.
Runner add_encode(CLI::App &app) {
    auto a = std::make_shared<EncodeArgs>();
    CLI::App *sub = app.add_subcommand("encode", "encode audio files into IMA ADPCM");
    sub->footer(kExamples);
    sub->add_option("files", a->files,
                    "IN OUT, or inputs with -o DIR / --suffix; - is stdin/stdout")
        ->required();
    sub->add_option("-o,--output-dir", a->dir,
                    "write every output into DIR (created if missing, one level)");
    sub->add_option("--suffix", a->suffix, "output name: the input's stem and SUFFIX");
    // IsMember turns unknown names away during parsing, so in run a form of 0 can be read as "not
    // given".
    sub->add_option("--format", a->format,
                    "ima-wav, xbox-wav, ima4-caf, ima4-aiff, raw or c-array (default: by "
                    "the output name, .wav, .caf, .aif/.aiff/.aifc, .raw/.ima, .c/.h; IMA WAV "
                    "on stdout, a device or a FIFO)")
        ->check(CLI::IsMember({"ima-wav", "xbox-wav", "ima4-caf", "ima4-aiff", "raw", "c-array"}));
    add_raw_layout_options(sub, &a->raw_args);
    sub->add_option("--block-size", a->block_size,
                    "IMA WAV block align in bytes, all channels (default: 256 per channel "
                    "per 11 kHz, a power of two)")
        ->check(CLI::PositiveNumber);
    sub->add_flag("--pad-last", a->pad_last,
                  "IMA WAV: pad the last block by repeating the last sample");
    // The leading ! is CLI11's notation for a flag that stores false. Both spellings share one
    // option, so count() covers either.
    a->index_option = sub->add_flag("--index-search,!--no-index-search", a->index_search,
                                    "search each block's step index (default; "
                                    "--no-index-search carries it)");
    sub->add_flag("--no-metadata", a->no_metadata,
                  "do not copy the input's WAV chunks (LIST, bext, cue , smpl, ...)");
    sub->add_option("--loop", a->loop_text,
                    "START:END in samples (END exclusive): the loop written into the output "
                    "(smpl and cue  in WAV, constants beside a C array), its start put on a "
                    "block boundary; a headerless stream or C array is coded to jump back "
                    "without a click (default: the input's smpl loop)");
    add_encoder_options(sub, &a->encoder);
    sub->add_option("-j,--threads", a->threads, "threads (default: all cores)")
        ->check(CLI::NonNegativeNumber);
    sub->add_flag("-f,--force", a->force, "overwrite existing outputs");
    sub->add_flag("-q,--quiet", a->quiet, "no progress and no warnings");
    sub->add_flag("--report", a->report,
                  "print the settings used, SNR, segmental SNR, peak error and speed");
    // -1 says that another subcommand was chosen, which the caller can tell from the statuses 0, 1
    // and 2 of run.
    return [sub, a]() { return sub->parsed() ? run(*a) : -1; };
}

}  // namespace nibwell_cli
