// nibwell inspect: what a file holds, for people or (--json) for scripts.
#include <sndfile.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "audio_buffer.h"
#include "commands.h"
#include "file_bytes.h"
#include "json.h"
#include "messages.h"
#include "nibwell_host.h"

namespace nibwell_cli {
namespace {

struct InspectArgs {
    std::vector<std::string> files;
    RawShape raw;
    bool json = false;
};

const char *kExamples =
    "\nExamples:\n"
    "  nibwell inspect song.wav\n"
    "  nibwell inspect --json fx-xbox.wav\n"
    "  nibwell inspect --channels 2 --rate 44100 loop.raw\n"
    "\n--json prints one object per file and line; see docs/usage.md for the fields.\n";

// What inspect found, whichever reader found it.
struct Facts {
    std::string form = "pcm", description;
    int64_t format_tag = -1, channels = 0, rate = 0, block_align = -1, samples_per_block = -1;
    int64_t blocks = -1, frames = 0;
    bool xbox = false;
    nibwell_xbox_stats stats = {};
};

bool facts_of_wav(ByteView bytes, Facts *f, std::string *cause) {
    nibwell_wav_info info;
    const char *reason = nullptr;
    if (nibwell_wav_parse(bytes.data, int64_t(bytes.size), &info, &reason) != NIBWELL_OK) {
        *cause = reason ? reason : "malformed WAV file";
        return false;
    }
    if (info.form != NIBWELL_FORM_IMA_WAV && info.form != NIBWELL_FORM_XBOX_WAV) return false;
    f->form = info.form == NIBWELL_FORM_IMA_WAV ? "ima-wav" : "xbox-wav";
    f->description = info.form == NIBWELL_FORM_IMA_WAV ? "IMA ADPCM WAV" : "Xbox ADPCM WAV";
    f->format_tag = info.format_tag;
    f->channels = info.channels;
    f->rate = info.rate;
    f->block_align = info.block_align;
    f->samples_per_block = info.samples_per_block;
    f->blocks = info.blocks;
    f->frames = info.frames;
    if (info.form == NIBWELL_FORM_XBOX_WAV) {
        f->xbox = true;
        int32_t rc = nibwell_xbox_file_stats(bytes.data, int64_t(bytes.size), &info, &f->stats);
        if (rc != NIBWELL_OK) {
            *cause = nibwell_strerror(rc);
            return false;
        }
    }
    return true;
}

bool facts_of_sndfile(const std::string &path, ByteView bytes, Facts *f, std::string *cause) {
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE *s = sf_open(path.c_str(), SFM_READ, &info);
    if (!s) {
        *cause = tidy_cause(sf_strerror(nullptr));
        if (looks_like_riff(bytes)) *cause = unsupported_wav_cause(bytes, *cause);
        return false;
    }
    sf_close(s);
    SF_FORMAT_INFO major = {}, sub = {};
    major.format = info.format & SF_FORMAT_TYPEMASK;
    sub.format = info.format & SF_FORMAT_SUBMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major);
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub);
    f->description =
        std::string(major.name ? major.name : "?") + ", " + (sub.name ? sub.name : "?");
    f->channels = info.channels;
    f->rate = info.samplerate;
    f->frames = info.frames;
    return true;
}

bool gather(const std::string &path, const RawShape &raw, Facts *f, std::string *cause) {
    FileBytes file;
    if (!file.open(path, cause)) return false;
    ByteView bytes = file.view();
    if (looks_like_riff(bytes)) {
        if (facts_of_wav(bytes, f, cause)) return true;
        if (!cause->empty()) return false;
    } else if (raw.channels || is_raw_name(path)) {
        if (raw.channels != 1 && raw.channels != 2) {
            *cause = "a headerless stream needs --channels 1 or 2";
            return false;
        }
        f->form = "raw";
        f->description = "headerless IMA ADPCM nibble stream";
        f->channels = raw.channels;
        f->rate = raw.rate;
        nibwell_layout layout = {};
        layout.form = NIBWELL_FORM_RAW;
        layout.channels = raw.channels;
        f->frames = nibwell_raw_frames(&layout, int64_t(bytes.size));
        return true;
    }
    return facts_of_sndfile(path, bytes, f, cause);
}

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

void print_text(const std::string &path, const Facts &f) {
    std::printf("%s\n", path.c_str());
    std::printf("  format        %s", f.description.c_str());
    if (f.format_tag >= 0) std::printf(" (format tag 0x%04" PRIX64 ")", f.format_tag);
    std::printf("\n  channels      %" PRId64 "\n", f.channels);
    if (f.rate > 0) std::printf("  rate          %" PRId64 " Hz\n", f.rate);
    if (f.block_align >= 0)
        std::printf("  block align   %" PRId64 " bytes, %" PRId64 " samples per channel\n",
                    f.block_align, f.samples_per_block);
    if (f.blocks >= 0) std::printf("  blocks        %" PRId64 "\n", f.blocks);
    std::printf("  length        %" PRId64 " frames", f.frames);
    if (f.rate > 0) std::printf(", %.3f s", double(f.frames) / double(f.rate));
    std::printf("\n");
    if (f.xbox) {
        std::printf("  stream counters of the Xbox decoder:\n");
        for (const Counter &c : kCounters)
            std::printf("    %-17s %10" PRId64 "  %s\n", c.key, f.stats.*c.field, c.meaning);
    }
}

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
    std::printf("%s\n", o.text().c_str());
}

int run(const InspectArgs &a) {
    int failed = 0;
    for (const std::string &path : a.files) {
        Facts f;
        std::string cause;
        if (!gather(path, a.raw, &f, &cause)) {
            report(path, cause);
            ++failed;
            continue;
        }
        a.json ? print_json(path, f) : print_text(path, f);
    }
    return failed ? 1 : 0;
}

}  // namespace

Runner add_inspect(CLI::App &app) {
    auto a = std::make_shared<InspectArgs>();
    CLI::App *sub = app.add_subcommand("inspect", "show what audio files hold");
    sub->footer(kExamples);
    sub->add_option("files", a->files, "files to inspect")->required();
    sub->add_option("--channels", a->raw.channels, "headerless input: 1 or 2 channels")
        ->check(CLI::Range(1, 2));
    sub->add_option("--rate", a->raw.rate, "headerless input: frames per second")
        ->check(CLI::Range(1, 2147483647));
    sub->add_flag("--json", a->json, "one JSON object per file and line");
    return [sub, a]() { return sub->parsed() ? run(*a) : -1; };
}

}  // namespace nibwell_cli
