// Fuzz target for the streaming WAV reader and writer: arbitrary files, read
// from memory with seek and as a pipe in pieces drawn from the first bytes.
// Oracle: both ways agree on the outcome, the format, the data, the chunks
// and the warnings (a pipe may only refuse a file whose fmt chunk follows
// the data); the data fits the input, the kept chunks the caps; PCM read as
// int16 equals one conversion of the data; and a file the writer writes
// from what was read (in a size mode drawn from the input) reads back with
// the same data, length and chunks.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "nibwell_host.h"

namespace {

typedef std::vector<uint8_t> bytes;

// Input cursor behind read_memory and seek_memory. `limit` is used as a divisor only when `rng` is
// nonzero, so callers that pass rng 0 may pass limit 0.
struct memory {
    const uint8_t *p;
    int64_t size, at;
    uint32_t rng;   // 0: hand out all that is asked
    int64_t limit;  // largest piece
};

// Returns 0 only at the end of the input or for a request of 0, because a cut piece holds at least
// one byte. A short read therefore never looks like the end.
int64_t read_memory(void *user, uint8_t *buf, int64_t n) {
    memory *m = static_cast<memory *>(user);
    int64_t k = m->size - m->at < n ? m->size - m->at : n;
    if (m->rng && k > 1) {
        m->rng = m->rng * 1664525u + 1013904223u;
        // The low bits of a generator modulo a power of two repeat quickly, so the piece is drawn
        // from bits 8 and up. With limit 7 it is 1 to 7 bytes.
        const int64_t piece = 1 + (int64_t)((m->rng >> 8) % (uint32_t)m->limit);
        if (piece < k) k = piece;
    }
    std::memcpy(buf, m->p + m->at, (size_t)k);
    m->at += k;
    return k;
}

int32_t seek_memory(void *user, int64_t offset) {
    memory *m = static_cast<memory *>(user);
    // An offset equal to the size is accepted; the next read then returns 0.
    if (offset < 0 || offset > m->size) return -1;
    m->at = offset;
    return 0;
}

struct chunk_copy {
    std::string tag;
    int32_t after;
    bytes body;
    bool operator==(const chunk_copy &o) const {
        return tag == o.tag && after == o.after && body == o.body;
    }
};

// Everything one reading of a file yields, copied out so that it outlives the reader and two
// readings can be compared. After a refusal only `code` and `reason` are filled.
struct outcome {
    int32_t code = 0;
    std::string reason;
    nibwell_wav_format format{};
    bytes data;
    std::vector<chunk_copy> chunks;
    std::vector<std::string> warnings;
};

bool same_format(const nibwell_wav_format &a, const nibwell_wav_format &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

outcome read_file(const uint8_t *p, int64_t size, bool seekable, uint32_t rng, int64_t limit,
                  int64_t read_piece) {
    outcome o;
    memory m{p, size, 0, rng, limit};
    // A pipe is an input with a null seek callback, and its size is passed as 0.
    nibwell_wav_input in{read_memory, seekable ? seek_memory : nullptr, &m, seekable ? size : 0};
    nibwell_wav_reader *r = nullptr;
    const char *why = nullptr;
    o.code = nibwell_wav_reader_open(&in, &r, &why);
    if (o.code != IMA_OK) {
        // A refused open must leave the reader null, so the early return has nothing to free.
        FUZZ_CHECK(r == nullptr && why != nullptr && why[0] != '\0');
        o.reason = why;
        return o;
    }
    FUZZ_CHECK(why == nullptr);
    std::vector<uint8_t> buf((size_t)read_piece);
    // Request sizes come from a generator of their own, apart from the one that cuts the input.
    // With rng 0 the input is handed out uncut, yet the requests still vary.
    uint32_t s = rng + 7;
    for (;;) {
        s = s * 1664525u + 1013904223u;
        // At least one byte is asked for each time, so a result of 0 below can only mean the end
        // of the data.
        const int64_t want = 1 + (int64_t)((s >> 8) % (uint32_t)read_piece);
        const int64_t got = nibwell_wav_reader_read(r, buf.data(), want);
        FUZZ_CHECK(got >= 0 && got <= want);
        if (got == 0) break;
        o.data.insert(o.data.end(), buf.begin(), buf.begin() + got);
    }
    // Finish comes after the data is drained and before format, chunks and warnings are copied,
    // and all copying is done before the reader is freed.
    FUZZ_CHECK(nibwell_wav_reader_finish(r) == IMA_OK);
    o.format = *nibwell_wav_reader_format(r);
    const nibwell_wav_chunk *c = nullptr;
    const int32_t n = nibwell_wav_reader_chunks(r, &c);
    for (int32_t i = 0; i < n; ++i)
        o.chunks.push_back(chunk_copy{std::string(c[i].tag, 4), c[i].after_data,
                                      bytes(c[i].body, c[i].body + c[i].size)});
    for (int32_t i = 0; nibwell_wav_reader_warning(r, i); ++i)
        o.warnings.push_back(nibwell_wav_reader_warning(r, i));
    nibwell_wav_reader_free(r);
    return o;
}

// Bytes per sample of a PCM or float encoding. The 0 for any other encoding tells the fuzz entry
// to skip the PCM checks.
int32_t pcm_encoding_bytes(int32_t encoding) {
    switch (encoding) {
        case NIBWELL_WAV_U8:
            return 1;
        case NIBWELL_WAV_S16:
            return 2;
        case NIBWELL_WAV_S24:
            return 3;
        case NIBWELL_WAV_S32:
        case NIBWELL_WAV_F32:
            return 4;
        case NIBWELL_WAV_F64:
            return 8;
    }
    return 0;
}

// read_pcm16 in pieces of `frames` equals one conversion of the data.
void check_pcm16(const uint8_t *p, int64_t size, const outcome &o, int64_t frames) {
    const nibwell_wav_format &f = o.format;
    // Rounds down to whole frames: 10 bytes of 16-bit stereo (block_align 4) give 2 frames, 4
    // samples, and the last 2 bytes are not converted.
    const int64_t whole = f.present / f.block_align, samples = whole * f.channels;
    std::vector<int16_t> once((size_t)samples);
    int64_t clipped_once = 0;
    FUZZ_CHECK(nibwell_wav_to_int16(f.encoding, o.data.data(), samples, once.data(),
                                    &clipped_once) == IMA_OK);
    memory m{p, size, 0, 0, 0};
    nibwell_wav_input in{read_memory, seek_memory, &m, size};
    nibwell_wav_reader *r = nullptr;
    FUZZ_CHECK(nibwell_wav_reader_open(&in, &r, nullptr) == IMA_OK);
    std::vector<int16_t> got, buf((size_t)(frames * f.channels));
    int64_t clipped = 0, n;
    while ((n = nibwell_wav_reader_read_pcm16(r, buf.data(), frames, &clipped)) > 0)
        got.insert(got.end(), buf.begin(), buf.begin() + n * f.channels);
    // The loop ends on zero and on negative results alike; only zero is a proper end.
    FUZZ_CHECK(n == 0);
    FUZZ_CHECK(got == once && clipped == clipped_once);
    nibwell_wav_reader_free(r);
}

// Output file held in memory. A write at `at` overwrites what is there and extends the file only
// past its end, so a writer can seek back and change earlier bytes without cutting off the rest.
struct grow {
    bytes file;
    int64_t at = 0;
    static int64_t write(void *user, const uint8_t *buf, int64_t n) {
        grow *g = static_cast<grow *>(user);
        if (g->at + n > (int64_t)g->file.size()) g->file.resize((size_t)(g->at + n));
        std::memcpy(g->file.data() + g->at, buf, (size_t)n);
        g->at += n;
        return n;
    }
    static int32_t seek(void *user, int64_t offset) {
        static_cast<grow *>(user)->at = offset;
        return 0;
    }
};

// What was read, written again in one of the writer's size modes and read
// back: the same data, length and chunks.
void check_rewrite(const outcome &o, uint8_t mode) {
    const nibwell_wav_format &f = o.format;
    nibwell_wav_settings s{};
    s.encoding = f.encoding;
    s.channels = f.channels;
    s.rate = f.rate;
    s.block_align = f.encoding == NIBWELL_WAV_IMA ? f.block_align : 0;
    // The fmt field for frames per block has 16 bits, so a larger block cannot be written again.
    if (f.encoding == NIBWELL_WAV_IMA && f.frames_per_block > 65535) return;
    bytes data = o.data;
    // Drops a trailing partial frame, 10 bytes becoming 8 at block_align 4. The comparison after
    // reading back uses this trimmed data.
    if (f.encoding == NIBWELL_WAV_S16)
        data.resize((size_t)(f.present / f.block_align * f.block_align));
    // The two bits give four modes: length known or unknown in advance, output with or without
    // seek.
    const bool length_given = mode & 1, seekable = mode & 2;
    s.frames = NIBWELL_WAV_UNKNOWN;
    std::vector<nibwell_wav_chunk> chunks;
    for (const chunk_copy &c : o.chunks) {
        nibwell_wav_chunk v;
        std::memcpy(v.tag, c.tag.data(), 4);
        v.after_data = c.after;
        v.size = (int64_t)c.body.size();
        // Points into `o.chunks`, so the outcome must stay alive and unchanged until the writer is
        // done.
        v.body = c.body.data();
        chunks.push_back(v);
    }
    grow out;
    nibwell_wav_output op{grow::write, seekable ? grow::seek : nullptr, &out};
    nibwell_wav_writer *w = nullptr;
    if (length_given) {
        // A length is given only where the data is what it would take.
        s.frames = f.frames;
        s.pad_last = 0;
        // Trimmed S16 data matches its frame count by construction. For other encodings a trial
        // run into a scratch file finds out whether the writer takes this data with this length;
        // if not, the real run leaves the length unknown.
        if (f.encoding != NIBWELL_WAV_S16) {
            nibwell_wav_settings probe = s;
            grow scratch;
            nibwell_wav_output sp{grow::write, nullptr, &scratch};
            if (nibwell_wav_writer_open(&probe, &sp, nullptr, 0, &w) != IMA_OK) return;
            const int32_t r = nibwell_wav_writer_write(w, data.data(), (int64_t)data.size());
            const bool fits =
                r == IMA_OK && nibwell_wav_writer_finish(w, f.frames, nullptr, 0) == IMA_OK;
            nibwell_wav_writer_free(w);
            w = nullptr;
            if (!fits) s.frames = NIBWELL_WAV_UNKNOWN;
        }
    }
    FUZZ_CHECK(nibwell_wav_writer_open(&s, &op, chunks.data(), (int32_t)chunks.size(), &w) ==
               IMA_OK);
    FUZZ_CHECK(nibwell_wav_writer_write(w, data.data(), (int64_t)data.size()) == IMA_OK);
    const int32_t done =
        nibwell_wav_writer_finish(w, f.frames, chunks.data(), (int32_t)chunks.size());
    nibwell_wav_writer_free(w);
    // With neither a length in advance nor a seek, the writer cannot go back to its header. This
    // mode is allowed to refuse a length at finish and to lose the chunks after the data.
    const bool streamed = s.frames < 0 && !seekable;
    if (done == IMA_ERR_ARG && streamed) return;  // a length before the stream's last block
    FUZZ_CHECK(done == IMA_OK);
    const outcome back = read_file(out.file.data(), (int64_t)out.file.size(), true, 0, 0, 4096);
    FUZZ_CHECK(back.code == IMA_OK);
    FUZZ_CHECK(back.data == data);
    FUZZ_CHECK(back.format.encoding == f.encoding && back.format.channels == f.channels &&
               back.format.rate == f.rate && back.format.block_align == f.block_align);
    if (f.encoding != NIBWELL_WAV_S16) FUZZ_CHECK(back.format.frames == f.frames);
    std::vector<chunk_copy> expected;
    for (const chunk_copy &c : o.chunks)
        if (!(streamed && c.after)) expected.push_back(c);
    FUZZ_CHECK(back.chunks == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // Bits 0-1 of `shape` pick the largest input piece, bits 2-3 the largest request, and the
    // upper bits the rewrite mode. For 0x26 that is 300, 7 and mode 2: length unknown, with seek.
    const uint8_t shape = data[0], seed = data[1];
    const uint8_t *file = data + 2;
    const int64_t n = (int64_t)size - 2;
    static const int64_t kPieces[4] = {1, 7, 300, 1 << 16};
    const int64_t limit = kPieces[shape & 3], read_piece = kPieces[(shape >> 2) & 3];

    const outcome seekable = read_file(file, n, true, 0, 0, 4096);
    // Adding 1 keeps the generator state nonzero for seed 0, which would otherwise turn the
    // cutting into pieces off.
    const outcome pipe = read_file(file, n, false, 1u + seed, limit, read_piece);
    if (seekable.code != IMA_OK) {
        FUZZ_CHECK(seekable.code == NIBWELL_ERR_FORMAT);
        FUZZ_CHECK(pipe.code == seekable.code);
        // The pipe may give a different reason only when it met the data before any fmt chunk; the
        // code must match regardless.
        FUZZ_CHECK(pipe.reason == seekable.reason ||
                   pipe.reason.find("no fmt chunk before the data") == 0);
        return 0;
    }
    if (pipe.code != IMA_OK) {
        FUZZ_CHECK(pipe.reason.find("no fmt chunk before the data") == 0);
    } else {
        FUZZ_CHECK(same_format(pipe.format, seekable.format));
        FUZZ_CHECK(pipe.data == seekable.data && pipe.chunks == seekable.chunks);
        FUZZ_CHECK(pipe.warnings == seekable.warnings);
    }
    const nibwell_wav_format &f = seekable.format;
    FUZZ_CHECK(f.channels >= 1 && f.rate >= 1 && f.block_align >= 1 && f.frames_per_block >= 1);
    FUZZ_CHECK(f.present == (int64_t)seekable.data.size());
    // 12 bytes is the RIFF header: tag, size and form type. No data can start before its end.
    FUZZ_CHECK(f.data_offset >= 12 && f.data_offset + f.present <= n);
    FUZZ_CHECK(f.declared == -1 || f.declared >= 0);
    FUZZ_CHECK(f.frames >= 0);
    int64_t kept = 0;
    for (const chunk_copy &c : seekable.chunks) {
        kept += (int64_t)c.body.size();
        // None of these tags may come back as a kept chunk, so check_rewrite never hands the
        // writer a second fmt or data chunk.
        FUZZ_CHECK(c.tag != "fmt " && c.tag != "data" && c.tag != "fact" && c.tag != "ds64" &&
                   c.tag != "JUNK" && c.tag != "PEAK");
    }
    FUZZ_CHECK(kept <= NIBWELL_WAV_KEEP_BYTES &&
               seekable.chunks.size() <= (size_t)NIBWELL_WAV_KEEP_CHUNKS);
    if (pcm_encoding_bytes(f.encoding) > 0) {
        FUZZ_CHECK(f.frames == f.present / f.block_align);
        FUZZ_CHECK(f.block_align == pcm_encoding_bytes(f.encoding) * f.channels);
        // Frames per call are 1, 51, 101, 151 or 201; seed 7 gives 1 + 2 * 50 = 101.
        check_pcm16(file, n, seekable, 1 + (seed % 5) * 50);
    }
    if (f.encoding == NIBWELL_WAV_S16 || f.encoding == NIBWELL_WAV_IMA ||
        f.encoding == NIBWELL_WAV_XBOX)
        check_rewrite(seekable, shape >> 4);
    return 0;
}
