#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into corpus/<target>/.

Each seed is a small input in the byte format that the target's reader takes
(see fuzz_input.h): worked cases, boundaries and a few bad arguments. Run it
from anywhere; it rewrites the folders it owns.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def i16(v): return struct.pack('<h', v)
def i32(v): return struct.pack('<i', v)
def u16(v): return struct.pack('<H', v)
def i64(v): return struct.pack('<q', v)


def sample(v):
    """reader::sample(): 16-bit values by selector 0x60, others as raw 32 bits."""
    if -32768 <= v <= 32767:
        return b'\x60' + i16(v)
    return b'\x20' + i32(v)


def step(i):
    """reader::step_index(): 0..88 by selector 0, the bad ones by 240..243."""
    bad = {89: 0, -1: 1, -2**31: 2, 2**31 - 1: 3}
    if 0 <= i <= 88:
        return b'\x00' + bytes([i])
    return bytes([240 + bad[i]])


def predictor(p):
    if -32768 <= p <= 32767:
        return b'\x00' + i16(p)
    return b'\x01' + sample(p)


def samples(xs): return b''.join(sample(x) for x in xs)


def write(target, seeds):
    folder = os.path.join(HERE, 'corpus', target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


def tone(n, amp, period):
    import math
    return [int(amp * math.sin(2 * math.pi * k / period)) for k in range(n)]


def greedy_seeds():
    return {
        'tie-smaller-delta': predictor(0) + step(0) + u16(2) + samples([3, -3, 0, 0]),
        'clamp-top': predictor(32767) + step(88) + u16(3) + samples([32767] * 5),
        'unclamped-start': predictor(100000) + step(10) + u16(1) + samples([0, 0, 0]),
        'extremes': predictor(2**31 - 1) + step(88) + u16(1) + samples([-2**31, 2**31 - 1, -2**31, 40000]),
        'tone': predictor(0) + step(0) + u16(77) + samples(tone(200, 30000, 37)),
        'bad-step': predictor(0) + step(89) + u16(0) + samples([1, 2]),
        'negative-step': predictor(0) + step(-1) + u16(0) + samples([1]),
        'empty': predictor(123) + step(7) + u16(0),
    }


def beam_chunk(c):
    """The chunk selector of fuzz_beam4: small chunks directly, others raw."""
    if 1 <= c <= 32:
        return bytes([4 + ((c - 1) << 3)])
    return b'\x06' + i64(c)


def beam_seeds():
    # flags: bit 0 a 32-bit predictor, bits 1-2 the heap request to refuse.
    def seed(flags, p, s, chunk, xs):
        pred = sample(p) if flags & 1 else i16(p)
        return bytes([flags]) + pred + step(s) + chunk + samples(xs)
    return {
        'chunk4-tie': seed(0, 0, 0, beam_chunk(4), [3, -3, 0, 0]),
        'chunk2': seed(0, 0, 0, beam_chunk(2), [3, -3, 0, 0]),
        'chunk1-greedy': seed(0, 0, 0, b'\x00', tone(120, 20000, 23)),
        'chunk-beyond-count': seed(0, 5, 3, b'\x01', tone(50, 3000, 9)),
        'chunk-huge': seed(0, 0, 40, b'\x0a', tone(30, 30000, 7)),
        'chunk-zero': seed(0, 0, 0, b'\x03', [1, 2, 3]),
        'chunk-negative': seed(0, 0, 0, b'\x06' + i64(-5), [1]),
        'bad-step': seed(0, 0, 89, beam_chunk(3), [1, 2]),
        'extremes': seed(1, 2**31 - 1, 88, beam_chunk(3), [-2**31, 2**31 - 1, 0, -2**31, 70000]),
        'refuse-first': seed(2, 0, 0, beam_chunk(5), [10, 20, 30]),
        'refuse-second': seed(4, 0, 0, beam_chunk(5), [10, 20, 30]),
        'empty-refused': seed(4, 9, 9, beam_chunk(5), []),
        'empty': seed(0, 9, 9, beam_chunk(5), []),
    }


def xbox_seeds():
    # Byte 0 picks the channel count (1 + b % 8 below 224; 224.. bad ones),
    # byte 1 the length (3: all the bytes, 0: a few bytes fewer, 1: negative).
    mono = bytes([0xE8, 0x03, 0x0A, 0x00, 0x70, 0x08]) + bytes(30)
    stereo = bytearray(75)
    stereo[0:4] = bytes([0x00, 0x80, 0x00, 0x00])
    stereo[4:8] = bytes([0xFF, 0x7F, 0x58, 0x05])
    stereo[8] = 0x07
    stereo[12] = 0x0F
    stereo[67] = 0xF0  # position 64 of channel 0: never decoded
    import random
    rng = random.Random(7)
    noisy = bytes(rng.randrange(256) for _ in range(3 * 36 * 3 + 5))
    cont = bytearray()
    for b in range(3):  # headers that restate, or not, the previous block's end
        cont += bytes([0x10, 0x00, 0x59 + b, 0x00]) + bytes(32)
    return {
        'mono-worked': b'\x00\x03' + mono,
        'stereo-worked': b'\x01\x03' + bytes(stereo),
        'three-channels-noise': b'\x02\x03' + noisy,
        'eight-channels': b'\x07\x03' + bytes(rng.randrange(256) for _ in range(2 * 36 * 8)),
        'clamped-headers': b'\x00\x03' + bytes(cont),
        'short': b'\x00\x03' + bytes(20),
        'trailing-cut': b'\x00\x28' + mono * 2,
        'negative-length': b'\x00\x71' + mono,
        'min-length': b'\x00\x0a' + mono,
        'zero-channels': b'\xe0\x03' + mono,
        'nine-channels': b'\xe1\x03' + mono,
        'raw-channels': b'\xf0\x03' + i32(-1) + mono,
    }


def wide_seeds():
    # flags: 1 raw predictor, 2 unit weights, 4 K up to 64, 8 fast mode,
    # 16 switch 1 (else -7), 32 no record, 64/128 the heap request to refuse.
    # host: 7 a null callback, 8 the K-cheapest host (else the script), 16
    # ties to the higher index, 32 callbacks that call the library again.
    def seed(flags, host, k_sel, p, s, xs, ws=None, script=b''):
        pred = sample(p) if flags & 1 else i16(p)
        body = b''
        for t, x in enumerate(xs):
            body += sample(x)
            if not flags & 2:
                body += ws[t]
        return bytes([flags, host, k_sel]) + pred + step(s) + bytes([len(xs)]) + body + script
    one = b'\x60'     # weight 1.0
    zero = b'\x00'    # weight 0.0
    nan = b'\x21'     # NaN
    inf = b'\x31'
    neg = b'\x12'     # -1.5
    huge = b'\x5f'    # 1.5e301
    cheap, valid, bad, refuse = b'\x00', b'\xa0', b'\xc0', b'\xe0'
    walk = [0, 120, -300, 900, 2000, -5000, 12000, 32767, -32768, 5, 5, 5]
    return {
        'plain-k1-worked': seed(0, 0, 0, 0, 0, [5], [one], cheap),
        'plain-k16-no-callback': seed(4, 0, 15, 0, 0, [5], [one]),
        'fast-tie-repair': seed(8 | 16, 8, 1, 0, 1, [0, 0], [one, one]),
        'fast-zero-weight': seed(8 | 16, 0, 0, 0, 0, [5], [zero], cheap),
        'fast-nan': seed(8, 0, 1, 0, 0, [5, 6, 7], [one, nan, one]),
        'plain-nan-inf': seed(0, 0, 2, 0, 0, [5, 6, 7, 8], [nan, inf, neg, one], cheap * 4),
        'conforming-walk': seed(4 | 8 | 16, 8, 5, 0, 0, walk, [one, zero, neg, one] * 3),
        'conforming-unit-k1': seed(2, 8, 0, 0, 0, walk),
        # Found by fuzzing: codes 12 and 13 both reach -32768, greedy and the
        # first-of-equals host take different ones.
        'k1-clamp-tie': seed(2, 8, 0, -32389, 40, [-32768, -32768]),
        'conforming-k64': seed(2 | 4 | 8 | 16, 8 | 16, 63, 100, 30, walk),
        'huge-weights': seed(8 | 16, 8, 3, 0, 0, walk[:6], [huge, one, huge, inf, one, one]),
        'refuse-third': seed(0, 0, 0, 0, 0, walk[:5], [one] * 5, cheap + cheap + refuse),
        'out-of-range-answer': seed(0, 0, 1, 0, 0, walk[:5], [one] * 5, cheap + b'\xc2'),
        'duplicate-answer': seed(0, 0, 3, 0, 0, walk[:5], [one] * 5, cheap + b'\xc1'),
        'random-valid-fast': seed(8 | 16, 0, 3, 0, 0, walk, [one] * 12, (valid + b'\x07\x03\x09\x01') * 12),
        'reentrant': seed(8, 32, 1, 0, 0, walk[:6], [one] * 6, cheap * 6),
        'reentrant-plain': seed(0, 32 | 8, 2, 0, 0, walk[:6], [one] * 6),
        'null-callback': seed(0, 7, 0, 0, 0, [5, 6], [one, one]),
        'extremes': seed(1 | 8 | 16, 8, 2, 2**31 - 1, 88, [-2**31, 2**31 - 1, 40000, -40000], [one, one, neg, zero]),
        'bad-k': seed(0, 0, 240, 0, 0, [5], [one]),
        'bad-step': seed(0, 0, 0, 0, -1, [5], [one]),
        'refuse-first-heap': seed(64, 0, 0, 0, 0, [5], [one], cheap),
        'refuse-third-heap': seed(192 | 8, 0, 0, 0, 0, [5], [one], cheap),
        'empty': seed(0, 0, 3, 123, 7, []),
    }


def pc_seeds():
    # Byte 0 picks the layout (0 mono, 3 stereo, 6 small values, 7 raw), byte 1
    # the length (3: all the bytes, 1: negative, 2: zero or INT64_MIN).
    return {
        'mono-sevens': b'\x00\x03' + b'\x77' * 3,
        'mono-saturate': b'\x00\x03' + b'\x77' * 6 + b'\xff' * 6,
        'stereo-worked': b'\x03\x03\x70\x07',
        'stereo-saturate': b'\x03\x03' + b'\x7f' * 16,
        'silence': b'\x00\x03\x00\x08\x80',
        'negative-length': b'\x00\x09\x77\x77',
        'zero-length': b'\x03\x02\x77',
        'min-length': b'\x00\x0a\x77',
        'layout-zero': b'\x46\x03\x77\x77',   # (0x46 >> 3) - 8 = 0
        'layout-three': b'\x5e\x03\x77',      # (0x5e >> 3) - 8 = 3
        'layout-raw': b'\x07\x03' + i32(-1) + b'\x12\x34',
    }


def riff(chunks, riff_delta=0):
    body = b'WAVE'
    for tag, data in chunks:
        body += tag + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')
    return b'RIFF' + struct.pack('<I', len(body) + riff_delta) + body


def fmt(tag, ch, rate, align, bits, ext=b''):
    head = u16(tag) + u16(ch) + struct.pack('<II', rate, rate * align // 64) + u16(align) + u16(bits)
    return (b'fmt ', head + (u16(len(ext)) + ext if ext else b''))


def wav_seeds():
    ima2 = fmt(0x11, 2, 22050, 64, 4, u16(57))
    blocks = bytes((i * 37 + 11) % 256 for i in range(64 * 3 + 24))
    guid = u16(0x11) + bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    return {
        'ima-stereo-short-last': riff([ima2, (b'fact', i32(57 * 3 + 17)), (b'data', blocks)]),
        'ima-mono-no-fact': riff([fmt(0x11, 1, 8000, 36, 4, u16(65)), (b'data', blocks[:108])]),
        'ima-extensible': riff([(b'fmt ', fmt(0xFFFE, 1, 44100, 36, 4)[1][:16] + u16(22) + u16(65)
                                 + i32(4) + guid), (b'fact', i32(60)), (b'data', blocks[:72])]),
        'xbox-three': riff([fmt(0x69, 3, 44100, 108, 4, u16(64)), (b'fact', i32(130)),
                            (b'data', blocks[:216] * 2)]),
        'odd-chunk-first': riff([(b'junk', b'abc'), ima2, (b'data', blocks[:64])]),
        'pcm': riff([fmt(1, 2, 44100, 4, 16), (b'data', blocks[:40])]),
        'truncated': riff([ima2, (b'data', blocks)])[:100],
        'data-past-end': riff([ima2, (b'data', blocks)]).replace(b'data\xd8', b'data\xff'),
        'empty': b'',
    }


def wav_reader_seeds():
    """fuzz_wav_reader: a shape byte (piece sizes, the writer's size mode), a
    seed byte, then the file."""
    pcm = fmt(1, 2, 44100, 4, 16)
    ima = fmt(0x11, 2, 22050, 64, 4, u16(57))
    xbox = fmt(0x69, 1, 22050, 36, 4, u16(64))
    f32 = fmt(3, 1, 48000, 4, 32)
    guid = u16(1) + bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
    s24 = (b'fmt ', fmt(0xFFFE, 2, 48000, 6, 24)[1][:16] + u16(22) + u16(24) + i32(3) + guid)
    samples = bytes((i * 37 + 11) % 256 for i in range(200))
    blocks = bytes((i * 53 + 5) % 256 for i in range(64 * 3 + 24))
    cue = i32(2) + b''.join(i32(k) + i32(0) + b'data' + i32(0) + i32(64 * k) + i32(3)
                            for k in (1, 2))
    smpl = i32(0) * 7 + i32(1) + i32(0) + i32(1) + i32(0) + i32(10) + i32(99) + i32(0) * 2
    info = b'INFOINAM' + i32(3) + b'ab\0\0'

    def streamed(chunks, tail=b''):
        body = riff(chunks)
        body = body[:4] + b'\xff\xff\xff\xff' + body[8:]
        return body.replace(b'data' + body[body.index(b'data') + 4:body.index(b'data') + 8],
                            b'data\xff\xff\xff\xff', 1) + tail

    def rf64(chunks, data_size, frames):
        ds = (b'ds64', struct.pack('<QQQI', 0, data_size, frames, 0))
        body = riff([ds] + chunks)
        body = b'RF64\xff\xff\xff\xff' + body[8:]
        at = body.index(b'data')
        return body[:at + 4] + b'\xff\xff\xff\xff' + body[at + 8:]

    files = {
        'pcm-list-cue-smpl': riff([(b'LIST', info), pcm, (b'cue ', cue), (b'data', samples),
                                   (b'smpl', smpl), (b'note', b'abc')]),
        'ima-fact-after': riff([ima, (b'data', blocks), (b'fact', i32(180))]),
        'ima-stream-trailing-fact': streamed([ima, (b'data', blocks)], b'fact' + i32(4) + i32(180)),
        'pcm-ffmpeg-stream': streamed([pcm, (b'LIST', info), (b'data', samples)]),
        'xbox-rf64': rf64([xbox, (b'fact', b'\xff' * 4), (b'data', blocks[:144])], 144, 250),
        'float-peak': riff([f32, (b'fact', i32(50)), (b'PEAK', bytes(16)), (b'data', samples)]),
        's24-extensible-cut': riff([s24, (b'data', samples)])[:-7],
        'fmt-after-data': riff([(b'data', samples), pcm]),
        'riff-too-small': riff([pcm, (b'data', samples)], riff_delta=-150),
        'junk-after-riff': riff([pcm, (b'data', samples[:40])]) + b'ID3\x03garbage',
    }
    seeds = {}
    for k, (name, blob) in enumerate(sorted(files.items())):
        seeds[name] = bytes([(k * 37) & 0xFF, k]) + blob
    return seeds
def caf(chunks, version=1):
    body = b''.join(tag + struct.pack('>q', len(data) if size is None else size) + data
                    for tag, data, size in chunks)
    return b'caff' + struct.pack('>HH', version, 0) + body


def desc(ch, rate, fmt=b'ima4', bpp=None, fpp=64, bits=0):
    bpp = 34 * ch if bpp is None else bpp
    return (b'desc', struct.pack('>d', rate) + fmt + struct.pack('>IIIII', 0, bpp, fpp, ch, bits),
            None)


def pakt(packets, valid, priming=0, remainder=None):
    remainder = packets * 64 - valid - priming if remainder is None else remainder
    return (b'pakt', struct.pack('>qqii', packets, valid, priming, remainder), None)


def aiff(chunks, form=b'AIFC', form_size=None):
    body = form
    for tag, data, size in chunks:
        body += tag + struct.pack('>I', len(data) if size is None else size) + data
        body += b'\0' if len(data) % 2 else b''
    return b'FORM' + struct.pack('>I', len(body) if form_size is None else form_size) + body


def comm(ch, count, kind=b'ima4'):
    """COMM at 22,050 Hz; AIFF-C's compression type and empty name unless kind is None."""
    rate = b'\x40\x0d\xac\x44' + bytes(6)
    tail = kind + b'\0\0' if kind else b''
    return (b'COMM', struct.pack('>hIh', ch, count, 16) + rate + tail, None)


def ssnd(data, size=None, offset=0):
    return (b'SSND', struct.pack('>II', offset, 0) + bytes(offset) + data, size)


def ima4_seeds():
    """CAF and AIFF-C files of IMA4 packets (any bytes are packets), as we,
    FFmpeg and libsndfile write them, and the odd ones."""
    packets = bytes((i * 53 + 7) % 256 for i in range(34 * 16))
    packets = bytes(b if i % 34 else 0x00 for i, b in enumerate(packets))
    data = lambda n, size=None: (b'data', i32(0) + packets[:n], size)
    chan = (b'chan', struct.pack('>III', (100 << 16) | 1, 0, 0), None)
    info = (b'info', i32(1) + b'encoder\0Lavf\0', None)
    fver = (b'FVER', struct.pack('>I', 0xA2805140), None)
    return {
        'caf-mono': caf([desc(1, 22050), chan, pakt(3, 150), data(102)]),
        'caf-stereo-ffmpeg': caf([desc(2, 44100, bits=4), info, data(136)]),
        'caf-streamed': caf([desc(1, 8000), (b'free', bytes(24), None), data(136, -1)]),
        'caf-pakt-after-data': caf([desc(2, 8000), data(136), pakt(2, 100)]),
        'caf-priming': caf([desc(1, 48000), pakt(6, 200, 100), data(204)]),
        'caf-truncated': caf([desc(1, 22050), pakt(6, 380), data(204)])[:-50],
        'caf-lpcm': caf([desc(1, 44100, b'lpcm', 2, 1, 16), data(40)]),
        'caf-eight': caf([desc(8, 96000), data(34 * 16)]),
        'caf-bad-version': caf([desc(1, 22050), data(34)], version=2),
        'aiff-mono': aiff([fver, comm(1, 3), ssnd(packets[:102])]),
        'aiff-stereo-half-count': aiff([fver, comm(2, 1), ssnd(packets[:136])]),
        'aiff-streamed': aiff([fver, comm(1, 0), ssnd(packets[:102], 0xFFFFFFFE)], form_size=0xFFFFFFFE),
        'aiff-ffmpeg-pipe': aiff([fver, comm(1, 0), ssnd(packets[:68], 0)], form_size=0),
        'aiff-comm-after-ssnd': aiff([fver, ssnd(packets[:68]), comm(1, 2)]),
        'aiff-offset': aiff([fver, comm(1, 1), ssnd(packets[:34], offset=6)]),
        'aiff-plain': aiff([comm(1, 4, None), ssnd(bytes(8))], form=b'AIFF'),
        'aiff-high-index': aiff([fver, comm(1, 1), ssnd(b'\x12\xff' + packets[2:34])]),
        'aiff-ssnd-offset-past-streamed': aiff([fver, comm(1, 0), (b'SSND', struct.pack(
            '>II', 0xFFFFFFFF, 0) + packets[:68], 0xFFFF)], form_size=0),
        'caf-data-larger-than-any-file': caf([desc(1, 22050), pakt(6, 380),
                                              data(136, 0x4E83B8ED22578CC1)]),
        'caf-data-to-the-last-offset': caf([desc(8, 96000), data(544, 2**63 - 1 - 64)]),
        'empty': b'',
    }


def stream_seeds():
    """fuzz_stream: form, channels, block size (IMA) or nibble order (raw),
    a mode (bit 0: a length at create, bit 1: one at finish, then threads
    and a carried index), a split, and the data."""
    def noise(n, seed):
        out, r = bytearray(), seed
        for _ in range(n):
            r = (r * 1664525 + 1013904223) & 0xFFFFFFFF
            out.append(r >> 24)
        return bytes(out)

    def seed(form, ch, extra, mode, known=None, length=None, split=b'', data=b''):
        head = bytes([form, ch - 1]) + extra + bytes([mode])
        if known is not None:
            head += u16(known)
        if length is not None:
            head += u16(length)
        return head + bytes([len(split)]) + split + data

    return {
        'ima-stereo-held-block': seed(0, 2, bytes([3]), 0, split=bytes([7, 200, 1]),
                                      data=noise(3 * 32 + 20, 1)),
        'ima-mono-length-at-finish': seed(0, 1, bytes([0]), 2, length=50,
                                          split=bytes([4, 1, 0]), data=noise(4 * 5 + 8, 2)),
        'ima-length-below-handed': seed(0, 1, bytes([1]), 3, known=40, length=3,
                                        split=bytes([9]), data=noise(64, 3)),
        'xbox-three-seams-threads': seed(1, 3, b'', 0x1C, split=bytes([108, 1, 107]),
                                         data=noise(108 * 5 + 11, 4)),
        'xbox-one-length-first': seed(1, 1, b'', 1, known=100, split=bytes([36, 35, 2]),
                                      data=noise(36 * 4, 5)),
        'raw-mono-high': seed(2, 1, bytes([1]), 0, split=bytes([1, 2, 3]), data=noise(301, 6)),
        'raw-stereo-length': seed(2, 2, bytes([0]), 6, length=77, split=bytes([10]),
                                  data=noise(200, 7)),
        'empty': b'',
    }


def loop_seeds():
    """A kind byte, the MARK's share, the bodies: one of each reader's forms."""
    def smpl(start, last):
        return struct.pack('<9I', 0, 0, 22676, 60, 0, 0, 0, 1, 0) + \
            struct.pack('<6I', 1, 0, start, last, 0, 0)

    def mark(*markers):
        out = struct.pack('>H', len(markers))
        for i, frame, name in markers:
            text = bytes([len(name)]) + name
            out += struct.pack('>HI', i, frame) + text + b'\x00' * (len(text) & 1)
        return out
    inst = bytes([60, 0, 0, 127, 1, 127]) + struct.pack('>h6H', 0, 1, 1, 2, 0, 0, 0)

    def caf(*markers):
        return struct.pack('>II', 0, len(markers)) + b''.join(
            kind + struct.pack('>dI', frame, i) + bytes(12) for kind, frame, i in markers)
    m = mark((1, 1000, b'beg loop'), (2, 5000, b'end'))
    share = len(m) * 255 // (len(m) + len(inst)) + 1
    return {
        'smpl': bytes([0, 0]) + bytes(16) + smpl(1000, 4999),
        'smpl-empty-loop': bytes([0, 0]) + smpl(5000, 4999),
        'aiff': bytes([1, share]) + m + inst,
        'aiff-no-marker': bytes([1, share]) + mark((3, 10, b'x'), (2, 5000, b'end')) + inst,
        'caf': bytes([2, 0]) + caf((b'slbg', 1000.0, 1), (b'slen', 5000.0, 2)),
        'caf-fraction': bytes([2, 0]) + caf((b'slbg', 10.5, 1), (b'slen', 5000.0, 2)),
        'caf-count-past-end': bytes([2, 0]) + struct.pack('>II', 0, 1 << 31),
        'bounds-past-32-bits': bytes([0xFE] * 16),
    }


if __name__ == '__main__':
    write('fuzz_loop_chunks', loop_seeds())
    write('fuzz_greedy', greedy_seeds())
    write('fuzz_pc_decode', pc_seeds())
    write('fuzz_wav', wav_seeds())
    write('fuzz_wav_reader', wav_reader_seeds())
    write('fuzz_ima4', ima4_seeds())
    write('fuzz_stream', stream_seeds())
    for target, seeds in (('fuzz_beam4', beam_seeds), ('fuzz_xbox_decode', xbox_seeds),
                          ('fuzz_wide', wide_seeds)):
        if os.path.exists(os.path.join(HERE, target + '.cpp')):
            write(target, seeds())
