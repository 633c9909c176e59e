// Hand-built WAV files, and memory on both sides of the streaming reader and
// writer: a source fed in chosen pieces, a sink that may or may not seek.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nibwell_host.h"

namespace wavfix {

typedef std::vector<uint8_t> bytes;

inline void put16(bytes &b, uint32_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
inline void put32(bytes &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void put64(bytes &b, uint64_t v) {
    put32(b, (uint32_t)v);
    put32(b, (uint32_t)(v >> 32));
}
inline uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

struct chunk {
    std::string tag;
    bytes body;
    int64_t size_delta = 0;  // a lie in the size field
    bool size_set = false;   // size_field below instead of the body's
    uint32_t size_field = 0;
};

inline chunk sized(chunk c, uint32_t field) {
    c.size_set = true;
    c.size_field = field;
    return c;
}

// RIFF (or another tag) of the chunks, sizes filled in, odd bodies padded.
inline bytes riff(const std::vector<chunk> &chunks, int64_t riff_delta = 0,
                  const char *head = "RIFF", bool riff_set = false, uint32_t riff_field = 0) {
    bytes b = {(uint8_t)head[0],
               (uint8_t)head[1],
               (uint8_t)head[2],
               (uint8_t)head[3],
               0,
               0,
               0,
               0,
               'W',
               'A',
               'V',
               'E'};
    for (const chunk &c : chunks) {
        b.insert(b.end(), c.tag.begin(), c.tag.end());
        put32(b, c.size_set ? c.size_field : (uint32_t)((int64_t)c.body.size() + c.size_delta));
        b.insert(b.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1) b.push_back(0);
    }
    const uint32_t size = riff_set ? riff_field : (uint32_t)((int64_t)b.size() - 8 + riff_delta);
    for (int k = 0; k < 4; ++k) b[4 + k] = (uint8_t)(size >> (8 * k));
    return b;
}

struct fmt_fields {
    uint32_t tag = 0x11, channels = 2, rate = 22050, align = 128, bits = 4;
    int32_t spb = 121;  // the extension's samples per block; < 0 leaves it out
    bool extensible = false;
    uint8_t guid_byte = 0x00;  // first byte of the subformat GUID's tail
};

inline chunk fmt(const fmt_fields &f) {
    chunk c{"fmt ", {}};
    put16(c.body, f.extensible ? 0xFFFE : f.tag);
    put16(c.body, f.channels);
    put32(c.body, f.rate);
    put32(c.body, f.rate * f.align / 121);
    put16(c.body, f.align);
    put16(c.body, f.bits);
    if (f.extensible) {
        put16(c.body, 22);
        put16(c.body, f.spb < 0 ? f.bits : (uint32_t)f.spb);
        put32(c.body, 3);
        put16(c.body, f.tag);
        const uint8_t tail[14] = {f.guid_byte, 0, 0,    0, 0x10, 0,    0x80,
                                  0,           0, 0xAA, 0, 0x38, 0x9B, 0x71};
        c.body.insert(c.body.end(), tail, tail + 14);
    } else if (f.spb >= 0) {
        put16(c.body, 2);
        put16(c.body, (uint32_t)f.spb);
    }
    return c;
}

// The fmt of PCM (tag 1) or float (tag 3) samples of `bits` bits.
inline chunk pcm_fmt(uint32_t channels, uint32_t bits, uint32_t tag = 1, bool extensible = false) {
    fmt_fields f;
    f.tag = tag, f.channels = channels, f.rate = 44100, f.bits = bits;
    f.align = channels * bits / 8, f.spb = -1, f.extensible = extensible;
    return fmt(f);
}

inline chunk ima_fmt(uint32_t channels, uint32_t align) {
    fmt_fields f;
    f.channels = channels, f.align = align;
    f.spb = (int32_t)((align / channels - 4) * 2 + 1);
    return fmt(f);
}

inline chunk xbox_fmt(uint32_t channels) {
    fmt_fields f;
    f.tag = 0x69, f.channels = channels, f.align = 36 * channels, f.spb = 64;
    return fmt(f);
}

inline chunk fact(uint32_t frames) {
    chunk c{"fact", {}};
    put32(c.body, frames);
    return c;
}

inline chunk ds64(uint64_t riff_size, uint64_t data_size, uint64_t frames) {
    chunk c{"ds64", {}};
    put64(c.body, riff_size);
    put64(c.body, data_size);
    put64(c.body, frames);
    put32(c.body, 0);
    return c;
}

// n bytes that differ from place to place, so that a shifted or dropped
// byte shows.
inline bytes pattern(size_t n, uint32_t seed = 1) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return b;
}

inline chunk data_chunk(const bytes &body) {
    return chunk{"data", body};
}

// A `cue ` body of points in frames, as PCM files hold them.
inline bytes cue_body(const std::vector<uint32_t> &frames) {
    bytes b;
    put32(b, (uint32_t)frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        put32(b, (uint32_t)i + 1);  // name
        put32(b, frames[i]);        // position
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        put32(b, 0);
        put32(b, 0);
        put32(b, frames[i]);
    }
    return b;
}

// A `smpl` body with loops (start, last frame played).
inline bytes smpl_body(const std::vector<std::pair<uint32_t, uint32_t>> &loops) {
    bytes b;
    for (int k = 0; k < 7; ++k) put32(b, k == 2 ? 22675 : 0);
    put32(b, (uint32_t)loops.size());
    put32(b, 0);
    for (size_t i = 0; i < loops.size(); ++i) {
        put32(b, (uint32_t)i + 1);
        put32(b, 0);
        put32(b, loops[i].first);
        put32(b, loops[i].second);
        put32(b, 0);
        put32(b, 0);
    }
    return b;
}

// The input side: bytes handed out in pieces of 1 .. max_piece (drawn from
// seed; max_piece 0 gives everything asked for), with seek and length or as
// a pipe. With fail_at >= 0, reads stop short of that offset and fail there.
struct source {
    bytes file;
    bool random_access = false;
    int64_t max_piece = 0;
    uint32_t seed = 1;
    int64_t fail_at = -1;
    int64_t at = 0;
    std::mt19937 rng;

    static int64_t read(void *user, uint8_t *buf, int64_t n) {
        source *s = static_cast<source *>(user);
        if (s->fail_at >= 0 && s->at >= s->fail_at) return -1;
        int64_t k = std::min<int64_t>(n, (int64_t)s->file.size() - s->at);
        if (s->fail_at >= 0) k = std::min<int64_t>(k, s->fail_at - s->at);
        if (s->max_piece > 0 && k > 0)
            k = std::min<int64_t>(k, 1 + (int64_t)(s->rng() % (uint32_t)s->max_piece));
        std::memcpy(buf, s->file.data() + s->at, (size_t)k);
        s->at += k;
        return k;
    }
    static int32_t seek(void *user, int64_t offset) {
        source *s = static_cast<source *>(user);
        if (offset < 0 || offset > (int64_t)s->file.size()) return -1;
        s->at = offset;
        return 0;
    }
    nibwell_wav_input input() {
        rng.seed(seed);
        at = 0;
        nibwell_wav_input in{read, nullptr, this, 0};
        if (random_access) in.seek = seek, in.length = (int64_t)file.size();
        return in;
    }
};

// The output side: memory that grows, and seeks if asked to.
struct sink {
    bytes file;
    bool seekable = true;
    int64_t at = 0;
    int64_t fail_at = -1;  // a write that would pass it fails

    static int64_t write(void *user, const uint8_t *buf, int64_t n) {
        sink *s = static_cast<sink *>(user);
        if (s->fail_at >= 0 && s->at + n > s->fail_at) return -1;
        if (s->at + n > (int64_t)s->file.size()) s->file.resize((size_t)(s->at + n));
        std::memcpy(s->file.data() + s->at, buf, (size_t)n);
        s->at += n;
        return n;
    }
    static int32_t seek(void *user, int64_t offset) {
        sink *s = static_cast<sink *>(user);
        if (offset < 0 || offset > (int64_t)s->file.size()) return -1;
        s->at = offset;
        return 0;
    }
    nibwell_wav_output output() {
        return nibwell_wav_output{write, seekable ? seek : nullptr, this};
    }
};

struct kept {
    std::string tag;
    int32_t after;
    bytes body;
    bool operator==(const kept &o) const {
        return tag == o.tag && after == o.after && body == o.body;
    }
};

// Everything a reader gives for one file, read through in pieces of up to
// `read_piece` bytes.
struct read_result {
    int32_t open = -1, end = -1;  // result codes
    std::string reason;
    nibwell_wav_format format{};
    bytes data;
    std::vector<kept> chunks;
    std::vector<std::string> warnings;
};

inline read_result read_all(source &src, int64_t read_piece = 4096) {
    read_result out;
    nibwell_wav_input in = src.input();
    nibwell_wav_reader *r = nullptr;
    const char *why = nullptr;
    out.open = nibwell_wav_reader_open(&in, &r, &why);
    if (why) out.reason = why;
    if (out.open != IMA_OK) return out;
    std::mt19937 rng(src.seed + 99);
    bytes buf((size_t)read_piece);
    for (;;) {
        const int64_t want = 1 + (int64_t)(rng() % (uint32_t)read_piece);
        const int64_t got = nibwell_wav_reader_read(r, buf.data(), want);
        if (got <= 0) {
            out.end = got < 0 ? (int32_t)got : IMA_OK;
            break;
        }
        out.data.insert(out.data.end(), buf.begin(), buf.begin() + got);
    }
    out.format = *nibwell_wav_reader_format(r);
    const nibwell_wav_chunk *c = nullptr;
    const int32_t n = nibwell_wav_reader_chunks(r, &c);
    for (int32_t i = 0; i < n; ++i)
        out.chunks.push_back(kept{std::string(c[i].tag, 4), c[i].after_data,
                                  bytes(c[i].body, c[i].body + c[i].size)});
    for (int32_t i = 0; nibwell_wav_reader_warning(r, i); ++i)
        out.warnings.push_back(nibwell_wav_reader_warning(r, i));
    nibwell_wav_reader_free(r);
    return out;
}

}  // namespace wavfix
