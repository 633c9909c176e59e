// nibwell inspect: what a file holds, for people or (--json) for scripts.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "codec_step.h"
#include "commands.h"
#include "forms.h"
#include "json.h"
#include "messages.h"
#include "nibwell_host.h"
#include "raw_layout.h"
#include "sndfile_names.h"
#include "source.h"

namespace nibwell_cli {
namespace {

// The layout options arrive as text in layout; run parses them once into raw.layout, and gather
// then receives raw alone for each file.
struct InspectArgs {
    std::vector<std::string> files;
    RawShape raw;
    RawLayoutArgs layout;
    bool json = false;
};

const char *kExamples =
    "\nExamples:\n"
    "  nibwell inspect song.wav\n"
    "  nibwell inspect --json fx-xbox.wav\n"
    "  nibwell inspect --channels 2 --rate 44100 loop.raw\n"
    "  nibwell inspect chime.c                        a C array: its constants say its layout\n"
    "  curl -s https://example.org/a.wav | nibwell inspect -\n"
    "\n--json prints one object per file and line; see docs/usage.md for the fields.\n";

// A copy of what the printers need, since the reader that owns the chunks is gone by the time they
// run.
struct ChunkFact {
    std::string tag;
    bool after;
    int64_t size;
};

struct MarkerFact {
    nibwell_wav_marker m;
    int on_block;  // 1 or 0 for a block form; -1 where there are no blocks
};

// What inspect found, whichever reader found it.
struct Facts {
    std::string form = "pcm", description;
    // -1 marks a value that the file's form does not have or that was not found; a rate of 0 is
    // treated alike. The text output mostly leaves such a line out and the JSON writes null.
    int64_t format_tag = -1, channels = 0, rate = 0, block_align = -1, samples_per_block = -1;
    int64_t blocks = -1, frames = 0;
    bool xbox = false;
    nibwell_xbox_stats stats = {};
    // WAV files
    bool wav = false, rf64 = false;
    // declared is the length the header states and data_bytes the length found. A negative
    // declared means that the header leaves the length open, as a stream's writer does.
    int64_t data_offset = -1, data_bytes = -1, declared = -1, header_frames = -1;
    std::vector<ChunkFact> chunks;
    std::vector<MarkerFact> markers;
    // IMA4 files
    bool ima4 = false;
    std::string container;
    int64_t priming = 0;
    // C arrays
    bool c_array = false;
};

// Makes a tag printable: the bytes 'a', 'b', 0, 'c' become "ab?c". The length of 4 is given
// because tags have no terminator. A byte above 0x7E is replaced whether char is signed or not: as
// a signed value it is negative and fails the first test, or it is 0x7F and fails the second.
std::string tag_text(const char tag[4]) {
    std::string s(tag, 4);
    for (char &c : s)
        if (c < 0x20 || c > 0x7E) c = '?';
    return s;
}

// Replaces both lists. block_frames is the number of frames in a block, or 0 for encodings without
// blocks, whose markers then get -1 for on_block.
void take_chunks(const WavReader &r, int64_t block_frames, Facts *f) {
    f->chunks.clear();
    f->markers.clear();
    for (const nibwell_wav_chunk &c : r.chunks()) {
        f->chunks.push_back({tag_text(c.tag), c.after_data != 0, c.size});
        // The first call, with no buffer, returns the number of markers in the chunk and the
        // second fills the vector. Zero or a negative answer means there is nothing to take from
        // this chunk.
        int32_t n = nibwell_wav_markers(&c, nullptr, 0);
        if (n <= 0) continue;
        std::vector<nibwell_wav_marker> m(static_cast<size_t>(n));
        nibwell_wav_markers(&c, m.data(), n);
        // With 505 frames to a block, a start of 1010 leaves no remainder and is on a boundary;
        // 1000 leaves 495 and is inside a block.
        for (const nibwell_wav_marker &x : m)
            f->markers.push_back({x, block_frames > 1 ? int(x.start % block_frames == 0) : -1});
    }
}

// A WAV file through the toolkit's reader. On a pipe the data is read to
// its end, for the real length and the chunks after it.
bool facts_of_wav(Input *in, Facts *f, bool *other, std::string *cause) {
    WavReader r;
    if (!r.open(in, cause)) return false;
    // A reference and not a copy: present and frames are read from it after r.finish, which on a
    // pipe is when they are known.
    const nibwell_wav_format &fmt = r.format();
    f->wav = true;
    f->rf64 = fmt.rf64 != 0;
    f->format_tag = fmt.format_tag;
    f->channels = fmt.channels;
    f->rate = fmt.rate;
    f->data_offset = fmt.data_offset;
    f->declared = fmt.declared;
    f->header_frames = fmt.header_frames;
    f->description = "WAV, " + wav_encoding_words(fmt.encoding, fmt.bits_per_sample);
    const bool adpcm = fmt.encoding == NIBWELL_WAV_IMA || fmt.encoding == NIBWELL_WAV_XBOX;
    // Returning true with *other set means "not an error, but not mine": gather then rewinds and
    // tries libsndfile. Since data_bytes stays -1, print_text leaves out the data line, while the
    // chunks found so far are still shown.
    if (fmt.encoding == NIBWELL_WAV_OTHER) {
        // What libsndfile makes of it; the chunks before the data are ours.
        take_chunks(r, 0, f);
        report_lines(in->label(), r.new_warnings());
        *other = true;
        return true;
    }
    // Placed after the branch above because that path still has to go back to the first byte; from
    // here on nothing rewinds this input.
    in->release_start();
    if (adpcm) {
        f->form = fmt.encoding == NIBWELL_WAV_IMA ? "ima-wav" : "xbox-wav";
        f->description = fmt.encoding == NIBWELL_WAV_IMA ? "IMA ADPCM WAV" : "Xbox ADPCM WAV";
        f->block_align = fmt.block_align;
        f->samples_per_block = fmt.frames_per_block;
        f->xbox = fmt.encoding == NIBWELL_WAV_XBOX;
    }
    if (f->xbox) {
        // The counters need every block decoded.
        StreamDecoder d;
        nibwell_layout layout = {};
        layout.form = NIBWELL_FORM_XBOX_WAV;
        layout.channels = fmt.channels;
        // The empty FramesOut means the decoded samples go nowhere; the decoder is run for its
        // counters.
        if (d.create(layout, NIBWELL_WAV_UNKNOWN, FramesOut()) != NIBWELL_OK) {
            *cause = "cannot decode its blocks";
            return false;
        }
        uint8_t buf[65536];
        for (;;) {
            int64_t got = r.read(buf, sizeof buf, cause);
            if (got < 0) return false;
            if (got == 0) break;
            d.write(buf, got);
        }
        // The counters are taken after finish, since until the end is seen the decoder cannot know
        // whether held bytes will still become a whole block.
        d.finish(-1);
        d.xbox_stats(&f->stats);
    }
    // Must come before present, frames and the chunks are used: for IMA and PCM nothing above has
    // read the data, so on a pipe this is the step that reaches its end.
    if (!r.finish(cause)) return false;
    f->data_bytes = fmt.present;
    f->frames = fmt.frames;
    if (adpcm) {
        // A short IMA block counts once it holds its headers; Xbox bytes
        // after the last whole block are no block.
        const int64_t rem = fmt.present % fmt.block_align;
        // An IMA block starts with 4 bytes of header per channel. Stereo data of 5000 bytes with a
        // block align of 2048 holds two whole blocks and 904 bytes, at least 8, so it counts
        // three; with 6 bytes left over it would count two.
        f->blocks =
            fmt.present / fmt.block_align + (!f->xbox && rem >= 4 * int64_t(fmt.channels) ? 1 : 0);
    }
    take_chunks(r, adpcm ? fmt.frames_per_block : 0, f);
    report_lines(in->label(), r.new_warnings());
    return true;
}

// An IMA4 file through the toolkit's reader; *other when it holds another
// encoding (or is one the reader refuses), for libsndfile to say what. On a
// pipe the packets are read to their end, for the real length.
bool facts_of_ima4(Input *in, Facts *f, bool *other, std::string *cause) {
    Ima4Reader r;
    bool format_fault = false;
    // The result has three outcomes. A container the reader refuses gives true with *other set, so
    // libsndfile can try it. A failure to read gives false with the cause. The normal path returns
    // true with *other untouched.
    if (!r.open(in, cause, &format_fault)) {
        *other = format_fault;
        return format_fault;
    }
    // Leaves before any field of f is set, so libsndfile's answer starts from clean facts.
    if (!r.format().ima4) {
        *other = true;
        return true;
    }
    in->release_start();
    const nibwell_ima4_format &fmt = r.format();
    const bool caf = fmt.form == NIBWELL_FORM_IMA4_CAF;
    f->ima4 = true;
    f->form = caf ? "ima4-caf" : "ima4-aiff";
    f->description = caf ? "IMA4 in CAF (Apple's ima4)" : "IMA4 in AIFF-C (Apple's ima4)";
    f->container = caf ? "CAF" : "AIFF-C";
    f->channels = fmt.channels;
    f->rate = fmt.rate;
    // A packet has 34 bytes for each channel, so a stereo file shows 68 here; it still holds 64
    // frames.
    f->block_align = 34 * int64_t(fmt.channels);
    f->samples_per_block = 64;
    f->data_offset = fmt.data_offset;
    uint8_t buf[65536];
    // The bytes are thrown away. Reading them lets the reader count the packets, which a pipe's
    // header may not state.
    for (;;) {
        const int64_t got = r.read(buf, sizeof buf, cause);
        if (got < 0) return false;
        if (got == 0) break;
    }
    if (!r.finish(cause)) return false;
    f->blocks = fmt.packets;
    f->frames = fmt.frames;
    f->priming = fmt.priming;
    f->declared = fmt.declared;
    // Counts whole packets: ten stereo packets are 10 * 68 = 680 bytes.
    f->data_bytes = fmt.packets * f->block_align;
    // Packets hold 64 frames, so a loop starting at 128 is on a boundary and one starting at 100
    // is not.
    for (const nibwell_wav_marker &m : r.loops()) f->markers.push_back({m, int(m.start % 64 == 0)});
    return true;
}

// Chooses a reader by the first bytes. WAV and IMA4 go to the toolkit's readers, which fill f
// completely; what they pass on, and everything else, becomes a Source whose few properties are
// copied. Returns false with the cause set when the file cannot be read or the given options do
// not suit it.
bool gather(const std::string &path, const RawShape &raw, Facts *f, std::string *cause) {
    Input in;
    if (!in.open(path, cause)) return false;
    uint8_t head[12];
    // n is the number of bytes found, which a very short file can leave below 12, so both tests
    // below take it along with the bytes.
    const int64_t n = sniff(&in, head, cause);
    if (n < 0) return false;
    bool other = false;
    if (looks_like_wav(head, n)) {
        // A WAV file states its own channels, rate and layout, so options meant for headerless
        // input are an error here and not silently ignored.
        if (!shape_given_for(raw, false, "a WAV file", cause)) return false;
        if (!facts_of_wav(&in, f, &other, cause)) return false;
        if (!other) return true;
        // The reader has already consumed the header, and libsndfile needs the file from its first
        // byte.
        if (!in.seek(0)) {
            *cause = in.cause();
            return false;
        }
    } else if (looks_like_ima4_container(head, n)) {
        if (!shape_given_for(raw, false, "a CAF or AIFF file", cause)) return false;
        std::string why;
        if (!facts_of_ima4(&in, f, &other, &why)) {
            *cause = why;
            return false;
        }
        if (!other) return true;
        // Not IMA4: libsndfile's, from the first byte, as any other format.
        other = false;
        if (!in.seek(0)) {
            *cause = in.cause();
            return false;
        }
    }
    std::unique_ptr<Source> src;
    if (other) {
        if (!sndfile_source(&in, &src, cause)) {
            char hex[8];
            // The mask keeps the tag to 16 bits, so the text is at most six characters and fits in
            // hex with its zero.
            std::snprintf(hex, sizeof hex, "0x%04X", unsigned(f->format_tag) & 0xFFFFu);
            *cause = std::string("WAV of format tag ") + hex + ": " + unread_wav_words();
            return false;
        }
    } else if (!open_source(&in, raw, &src, cause)) {
        return false;
    }
    // Asked again here because only an opened source tells whether the input is headerless; if so,
    // the options are welcome.
    if (!shape_given_for(raw, src->form == NIBWELL_FORM_RAW, src->description, cause)) return false;
    if (src->form == NIBWELL_FORM_RAW) {
        f->form = "raw";
        // The number of channels cannot be read from a headerless stream, and 0 or another value
        // here means that the option was not given.
        if (raw.channels != 1 && raw.channels != 2) {
            *cause = "a headerless stream needs --channels 1 or 2";
            return false;
        }
        // Added to the source's description before f->description copies it below.
        src->description += describe_raw_layout(raw.layout);
    }
    if (src->form == kFormCArray) {
        f->form = "c-array";
        f->c_array = true;
        // A negative loop_start means the array has no loop constants. The loop is entered as type
        // 0, a forward one, and with -1 because the stream has no blocks.
        if (src->loop_start >= 0)  // its loop's constants
            f->markers.push_back({nibwell_wav_marker{0, 0, src->loop_start, src->loop_end}, -1});
    }
    f->description = other ? src->description + " (read by libsndfile)" : src->description;
    // For a WAV passed on to libsndfile these replace the values taken from its header, while its
    // format tag, chunks and markers stay.
    f->channels = src->channels;
    f->rate = src->rate;
    f->frames = src->frames;
    if (f->frames < 0) {
        // A pipe: its length is what it holds.
        std::vector<int16_t> buf(size_t(65536 * src->channels));
        f->frames = 0;
        for (;;) {
            int64_t got = src->read(buf.data(), 65536, cause);
            if (got < 0) return false;
            if (got == 0) break;
            f->frames += got;
        }
    }
    return true;
}

// Ties a JSON key and an explanation to a member of the library's counters. Both printers walk the
// same table, so a counter added there shows up in the text and in the JSON.
struct Counter {
    const char *key;
    int64_t nibwell_xbox_stats::*field;
    const char *meaning;
};

const Counter kCounters[] = {
    {"blocks", &nibwell_xbox_stats::blocks, "whole blocks of 36 bytes per channel"},
    {"clamped_indices", &nibwell_xbox_stats::clamped_indices,
     "headers whose step index was above 88 (decoded as 88)"},
    {"reserved_nonzero", &nibwell_xbox_stats::reserved_nonzero,
     "headers whose reserved byte was not 0"},
    {"discontinuities", &nibwell_xbox_stats::discontinuities,
     "headers not continuing their channel's state (expected with index search)"},
    {"trailing_bytes", &nibwell_xbox_stats::trailing_bytes,
     "bytes after the last whole block, not decoded"},
};

// Takes the loop types of a WAV smpl chunk. A negative type marks a cue point, so the WAV branches
// of both printers test for that before they ask for a name.
const char *loop_type(int32_t type) {
    return type == 0 ? "forward" : type == 1 ? "alternating" : type == 2 ? "backward" : "other";
}

// The general lines come first, then one section for each flag that is set in f. A file with none
// of the flags, such as FLAC, ends after its length.
void print_text(const std::string &path, const Facts &f) {
    std::printf("%s\n", path.c_str());
    std::printf("  format        %s", f.description.c_str());
    if (f.format_tag >= 0) std::printf(" (format tag 0x%04" PRIX64 ")", f.format_tag);
    std::printf("\n  channels      %" PRId64 "\n", f.channels);
    if (f.rate > 0) std::printf("  rate          %" PRId64 " Hz\n", f.rate);
    if (f.ima4)
        std::printf("  packets       %" PRId64 ", each 34 bytes and 64 samples per channel\n",
                    f.blocks);
    // IMA4 sets block_align as well, but its packets line has already said the same.
    if (f.block_align >= 0 && !f.ima4)
        std::printf("  block align   %" PRId64 " bytes, %" PRId64 " samples per channel\n",
                    f.block_align, f.samples_per_block);
    if (f.blocks >= 0 && !f.ima4) std::printf("  blocks        %" PRId64 "\n", f.blocks);
    std::printf("  length        %" PRId64 " frames", f.frames);
    if (f.rate > 0) std::printf(", %.3f s", double(f.frames) / double(f.rate));
    std::printf("\n");
    if (f.wav) {
        std::printf("  container     %s\n", f.rf64 ? "RF64 (sizes in its ds64 chunk)" : "RIFF");
        if (f.data_bytes >= 0) {
            std::printf("  data          %" PRId64 " bytes at offset %" PRId64, f.data_bytes,
                        f.data_offset);
            // Three cases: the header leaves the size open, it disagrees with the bytes found, or
            // it matches them and nothing is added.
            if (f.declared < 0)
                std::printf("; its size says \"to the end\", as a stream writes it\n");
            else if (f.declared != f.data_bytes)
                std::printf("; its size says %" PRId64 "\n", f.declared);
            else
                std::printf("\n");
        }
        // Shown just when the header's own frame count differs from the length printed above.
        if (f.header_frames >= 0 && f.header_frames != f.frames)
            std::printf("  header length %" PRId64 " frames\n", f.header_frames);
        // The label stands on the first row alone; the others leave the column blank, so the list
        // reads as one entry.
        for (size_t i = 0; i < f.chunks.size(); ++i)
            std::printf("  %-13s '%s' %s the data, %" PRId64 " bytes\n", i ? "" : "chunks",
                        f.chunks[i].tag.c_str(), f.chunks[i].after ? "after" : "before",
                        f.chunks[i].size);
        for (size_t i = 0; i < f.markers.size(); ++i) {
            const MarkerFact &m = f.markers[i];
            const char *label = i ? "" : "markers";
            // A negative type is a plain cue point and has no range to print. For loops, end is
            // exclusive, so a loop of 0 to 100 prints as 0 .. 99; the JSON keeps 100.
            if (m.m.type < 0)
                std::printf("  %-13s cue %" PRIu32 " at sample %" PRId64, label, m.m.id, m.m.start);
            else
                std::printf("  %-13s loop of cue %" PRIu32 ", samples %" PRId64 " .. %" PRId64
                            " (%s)",
                            label, m.m.id, m.m.start, m.m.end - 1, loop_type(m.m.type));
            // Left out when on_block is -1, as there are no blocks for the marker to be on or in.
            if (m.on_block >= 0)
                std::printf(m.on_block ? ", on a block boundary" : ", inside a block");
            std::printf("\n");
        }
    }
    if (f.ima4) {
        std::printf("  container     %s, data at offset %" PRId64, f.container.c_str(),
                    f.data_offset);
        if (f.priming > 0) std::printf(", %" PRId64 " priming frames", f.priming);
        // The two containers state their length in different units, CAF in frames and AIFF-C in
        // packets. Each format string takes exactly the one 64-bit number that follows.
        if (f.declared >= 0)
            std::printf(f.container == "CAF" ? "; pakt says %" PRId64 " frames\n"
                                             : "; COMM says %" PRId64 " packets\n",
                        f.declared);
        else
            std::printf("; no stated length (to the end, as a stream writes it)\n");
        for (size_t i = 0; i < f.markers.size(); ++i) {
            const MarkerFact &m = f.markers[i];
            std::printf("  %-13s loop, samples %" PRId64 " .. %" PRId64 " (%s), %s\n",
                        i ? "" : "markers", m.m.start, m.m.end - 1, loop_type(m.m.type),
                        m.on_block ? "on a packet boundary"
                                   : "inside a packet (a jump back to it may click)");
        }
    }
    if (f.c_array)
        for (size_t i = 0; i < f.markers.size(); ++i)
            std::printf("  %-13s loop, samples %" PRId64 " .. %" PRId64 " (%s)\n",
                        i ? "" : "markers", f.markers[i].m.start, f.markers[i].m.end - 1,
                        loop_type(f.markers[i].m.type));
    if (f.xbox) {
        std::printf("  stream counters of the Xbox decoder:\n");
        for (const Counter &c : kCounters)
            std::printf("    %-17s %10" PRId64 "  %s\n", c.key, f.stats.*c.field, c.meaning);
    }
}

// Writes each top-level key for each file, with null where it does not apply, so a script can look
// a key up without first testing the form. The sections xbox, ima4, c_array and wav are objects or
// null in the same way.
void print_json(const std::string &path, const Facts &f) {
    JsonObject o;
    o.str("file", path).str("form", f.form).str("description", f.description);
    f.format_tag >= 0 ? o.num("format_tag", f.format_tag) : o.null("format_tag");
    o.num("channels", f.channels);
    f.rate > 0 ? o.num("rate", f.rate) : o.null("rate");
    f.block_align >= 0 ? o.num("block_align", f.block_align) : o.null("block_align");
    f.samples_per_block >= 0 ? o.num("samples_per_block", f.samples_per_block)
                             : o.null("samples_per_block");
    f.blocks >= 0 ? o.num("blocks", f.blocks) : o.null("blocks");
    o.num("frames", f.frames);
    f.rate > 0 ? o.real("duration", double(f.frames) / double(f.rate)) : o.null("duration");
    if (f.xbox) {
        JsonObject x;
        for (const Counter &c : kCounters) x.num(c.key, f.stats.*c.field);
        o.object("xbox", x);
    } else {
        o.null("xbox");
    }
    if (f.ima4) {
        JsonObject w;
        w.str("container", f.container).num("data_offset", f.data_offset);
        w.num("packets", f.blocks).num("priming_frames", f.priming);
        f.declared >= 0 ? w.num("declared", f.declared) : w.null("declared");
        // Arrays are joined by hand and added with raw, which puts the text in without quotes.
        // With no loops the result is "[]", not null.
        std::string loops = "[";
        for (size_t i = 0; i < f.markers.size(); ++i) {
            const MarkerFact &m = f.markers[i];
            JsonObject c;
            c.num("start", m.m.start).num("end", m.m.end).str("loop_type", loop_type(m.m.type));
            // Goes through raw so that the value comes out as a JSON boolean and not as a string.
            c.raw("on_packet_boundary", m.on_block ? "true" : "false");
            loops += (i ? ", " : "") + c.text();
        }
        w.raw("loops", loops + "]");
        o.object("ima4", w);
    } else {
        o.null("ima4");
    }
    if (f.c_array) {
        // There is no boundary key here, as a C array's stream has no blocks to compare with.
        std::string loops = "[";
        for (size_t i = 0; i < f.markers.size(); ++i) {
            JsonObject c;
            c.num("start", f.markers[i].m.start).num("end", f.markers[i].m.end);
            c.str("loop_type", loop_type(f.markers[i].m.type));
            loops += (i ? ", " : "") + c.text();
        }
        JsonObject w;
        w.raw("loops", loops + "]");
        o.object("c_array", w);
    } else {
        o.null("c_array");
    }
    if (f.wav) {
        JsonObject w;
        w.str("container", f.rf64 ? "RF64" : "RIFF");
        f.data_offset >= 0 ? w.num("data_offset", f.data_offset) : w.null("data_offset");
        f.data_bytes >= 0 ? w.num("data_bytes", f.data_bytes) : w.null("data_bytes");
        f.declared >= 0 ? w.num("declared_bytes", f.declared) : w.null("declared_bytes");
        f.header_frames >= 0 ? w.num("header_frames", f.header_frames) : w.null("header_frames");
        std::string chunks = "[";
        for (size_t i = 0; i < f.chunks.size(); ++i) {
            JsonObject c;
            c.str("tag", f.chunks[i].tag).str("place", f.chunks[i].after ? "after" : "before");
            c.num("size", f.chunks[i].size);
            chunks += (i ? ", " : "") + c.text();
        }
        w.raw("chunks", chunks + "]");
        std::string markers = "[";
        for (size_t i = 0; i < f.markers.size(); ++i) {
            const MarkerFact &m = f.markers[i];
            JsonObject c;
            // Cue points and loops share one list, told apart by kind. A cue has a null loop_type,
            // and on_block_boundary is null where the encoding has no blocks.
            c.str("kind", m.m.type < 0 ? "cue" : "loop").num("id", m.m.id);
            c.num("start", m.m.start).num("end", m.m.end);
            m.m.type < 0 ? c.null("loop_type") : c.str("loop_type", loop_type(m.m.type));
            m.on_block < 0 ? c.null("on_block_boundary")
                           : c.raw("on_block_boundary", m.on_block ? "true" : "false");
            markers += (i ? ", " : "") + c.text();
        }
        w.raw("markers", markers + "]");
        o.object("wav", w);
    } else {
        o.null("wav");
    }
    std::printf("%s\n", o.text().c_str());
}

// A player that jumps to the block holding a loop start lands on the
// block's first frame, not the loop's.
std::vector<std::string> loop_block_warnings(const Facts &f) {
    std::vector<std::string> lines;
    // on_block must be exactly 0, since -1 means there are no blocks at all. In IMA4 a loop from
    // 100 lies in the packet of frames 64 to 127, so a jump to that packet lands on 64.
    for (const MarkerFact &m : f.markers)
        if (m.m.type >= 0 && m.on_block == 0)
            lines.push_back("the loop from sample " + std::to_string(m.m.start) +
                            " starts inside a block of " + std::to_string(f.samples_per_block) +
                            " frames: a player that jumps to its block does not land on it");
    return lines;
}

// Returns 2 for faulty options, 1 when at least one file could not be inspected and 0 otherwise.
int run(InspectArgs &a) {
    int failed = 0, stdin_uses = 0;
    std::string why;
    if (!parse_raw_layout(a.layout, &a.raw.layout, &why)) {
        report(why);
        return 2;
    }
    // Counted before the first file is opened, because reading - once uses standard input up and a
    // second turn would find it empty.
    for (const std::string &path : a.files) stdin_uses += path == "-";
    if (stdin_uses > 1) {
        report("-: standard input can be inspected once");
        return 2;
    }
    for (const std::string &path : a.files) {
        // Made anew for each file, so a field that one format does not set cannot carry over a
        // value from the file before.
        Facts f;
        std::string cause;
        // A file that fails is reported and counted, and the rest are still inspected.
        if (!gather(path, a.raw, &f, &cause)) {
            report(path == "-" ? "stdin" : path, cause);
            ++failed;
            continue;
        }
        a.json ? print_json(path, f) : print_text(path, f);
        // Puts the facts out before the warnings about them, so the two keep their order when they
        // share a terminal.
        std::fflush(stdout);
        report_lines(path == "-" ? "stdin" : path, loop_block_warnings(f));
    }
    return failed ? 1 : 0;
}

}  // namespace

Runner add_inspect(CLI::App &app) {
    // The options write into this struct during parsing and the returned lambda reads it later;
    // the shared pointer keeps it alive in between.
    auto a = std::make_shared<InspectArgs>();
    CLI::App *sub = app.add_subcommand("inspect", "show what audio files hold");
    sub->footer(kExamples);
    sub->add_option("files", a->files, "files to inspect; - is standard input")->required();
    // The range lets gather treat a value other than 1 or 2 as a missing option.
    sub->add_option("--channels", a->raw.channels, "headerless input: 1 or 2 channels")
        ->check(CLI::Range(1, 2));
    sub->add_option("--rate", a->raw.rate, "headerless input: frames per second")
        ->check(CLI::Range(1, 2147483647));
    add_raw_layout_options(sub, &a->layout);
    sub->add_flag("--json", a->json, "one JSON object per file and line");
    return [sub, a]() { return sub->parsed() ? run(*a) : -1; };
}

}  // namespace nibwell_cli
