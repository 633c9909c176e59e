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


if __name__ == '__main__':
    write('fuzz_greedy', greedy_seeds())
    write('fuzz_pc_decode', pc_seeds())
