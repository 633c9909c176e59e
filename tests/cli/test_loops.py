"""Seamless loops through the command: the jump back repeats the first pass,
blocks open at the loop start, and the loop reaches the file's chunks."""
import json
import re
import shutil
import struct
import subprocess

import numpy as np
import pytest

from test_cli import (SNDFILE_FRAMES, STEPS, INDEX_MOVE, chunk_list, chunks, needs_sndfile, run,
                      signal_frames, smpl_loops, wav_bytes, riff)


def decode_code(state, c):
    """One code by the table's shift-and-add; state is [predictor, index]."""
    step = STEPS[state[1]]
    diff = (step >> 3) + (step if c & 4 else 0) + (step >> 1 if c & 2 else 0) + \
        (step >> 2 if c & 1 else 0)
    state[0] = max(-32768, min(32767, state[0] - diff if c & 8 else state[0] + diff))
    state[1] = max(0, min(88, state[1] + INDEX_MOVE[c & 7]))
    return state[0]


def play_twice(data, ch, start_byte, end_byte, start=(0, 0), high=False, planar=False):
    """A player of a raw stream: from the start state through the loop end, then
    back to the loop start's byte with the state it has, through the loop
    again (planar: in each half). Returns both passes of the loop, per channel."""
    halves = [data[:len(data) // 2], data[len(data) // 2:]] if planar else [data]
    states = [list(start) for _ in range(ch)]

    def play(lo, hi):
        out = [[] for _ in range(ch)]
        for h, half in enumerate(halves):
            for b in half[lo:hi]:
                codes = (b >> 4, b & 15) if high else (b & 15, b >> 4)
                for k, c in enumerate(codes):
                    j = h if planar else k if ch == 2 else 0
                    out[j].append(decode_code(states[j], c))
        return out

    play(0, start_byte)
    first = play(start_byte, end_byte)
    second = play(start_byte, end_byte)
    return first, second


@pytest.fixture
def tone(tmp_path):
    def make(ch, frames=12000, rate=22050):
        pcm = signal_frames(frames, ch, 7)
        path = tmp_path / f"tone{ch}.wav"
        path.write_bytes(wav_bytes(pcm, rate))
        return path, pcm
    return make


# The jump back from the loop end to the loop start's byte, keeping the
# decoder's state, plays what the first pass played; a mono loop's odd bounds
# round down to a byte, and the command says so.
@pytest.mark.parametrize("ch,loop,coded", [
    (1, (3001, 9001), (3000, 9000)), (1, (0, 5000), (0, 5000)),
    (2, (2001, 11999), (2001, 11999)), (1, (4000, 12000), (4000, 12000)),
])
def test_a_raw_loop_plays_again_as_it_played(tone, tmp_path, ch, loop, coded):
    src, pcm = tone(ch)
    out = tmp_path / "loop.raw"
    p = run("encode", "--report", "--loop", f"{loop[0]}:{loop[1]}", src, out)
    assert "loop %d:%d closed: SNR " % coded in p.stdout
    moved = coded != loop
    assert ("is coded as %d:%d" % coded in p.stderr) == moved, p.stderr
    data = out.read_bytes()
    per_byte = 2 if ch == 1 else 1
    first, second = play_twice(data, ch, coded[0] // per_byte, coded[1] // per_byte)
    assert first == second
    # The loop is still the signal: near what the level codes without it.
    plain = tmp_path / "plain.raw"
    run("encode", src, plain)
    decoded = np.array(first, dtype=float).T
    want = pcm[coded[0]:coded[1]].astype(float)
    ref = np.array(play_twice(plain.read_bytes(), ch, coded[0] // per_byte,
                              coded[1] // per_byte)[0], dtype=float).T
    if coded[0] > 0:  # a loop from sample 0 must end where the stream starts: (0, 0)
        assert ((want - decoded) ** 2).sum() < 1.5 * ((want - ref) ** 2).sum()
    assert len(data) == (len(pcm) + 1) // 2 if ch == 1 else len(pcm)


# Blocks of 8k + 1 frames are chosen so that one opens at the loop start; the
# loop is written as cue and smpl, which our inspect and libsndfile read back.
@pytest.mark.parametrize("ch,start,frames_per_block", [
    (1, 22050, 1225), (2, 8 * 1017, 1017), (1, 0, 1017), (2, 13 * 1089, 1089),
])
def test_blocks_open_at_the_loop_start(tone, tmp_path, ch, start, frames_per_block):
    src, _ = tone(ch, frames=60000)
    out = tmp_path / "loop.wav"
    p = run("encode", "--loop", f"{start}:{start + 20000}", src, out)
    assert p.stderr == ""
    blob = out.read_bytes()
    c = chunks(blob)
    align = struct.unpack_from("<H", c[b"fmt "], 12)[0]
    assert (align // ch - 4) * 2 + 1 == frames_per_block
    assert struct.unpack_from("<6I", c[b"smpl"], 36) == (1, 0, start, start + 19999, 0, 0)
    assert struct.unpack_from("<II4s", c[b"cue "], 4) == (1, start, b"data")
    info = json.loads(run("inspect", "--json", out).stdout)["wav"]
    assert [(m["kind"], m["start"], m["end"], m["on_block_boundary"]) for m in info["markers"]] \
        == [("cue", start, start, True), ("loop", start, start + 20000, True)]
    if SNDFILE_FRAMES:  # built where the build, or its reference, has libsndfile
        sf = subprocess.run([SNDFILE_FRAMES, "--loops", str(out)], capture_output=True, text=True)
        assert sf.stdout.split() == [str(start), str(start + 20000)]
    # Decoding keeps the loop, as the WAV chunks of any PCM output.
    run("decode", out, tmp_path / "d.wav")
    assert dict(chunk_list((tmp_path / "d.wav").read_bytes()))[b"smpl"] == c[b"smpl"]


# Where no block can open at the loop start, the command and inspect say so.
def test_a_loop_start_inside_a_block_is_warned_of(tone, tmp_path):
    src, _ = tone(1, frames=60000)
    prime = 20011  # no block of 8k + 1 frames near the default's divides it
    cases = [(["--format", "xbox-wav"], 20000, "Xbox blocks hold 64 frames; 19968 or 20032"),
             ([], prime, "blocks of 512 bytes hold 1017 frames; 19323 or 20340"),
             (["--block-size", "1024"], 22050, "blocks of 1024 bytes hold 2041 frames")]
    for extra, start, why in cases:
        out = tmp_path / "w.wav"
        p = run("encode", "-f", *extra, "--loop", f"{start}:{start + 9000}", src, out)
        assert p.stderr.startswith(f"nibwell: {src}: the loop start {start} falls inside a "
                                   f"block ({why}") and len(p.stderr.splitlines()) == 1, p.stderr
        q = run("inspect", out)
        assert f"the loop from sample {start} starts inside a block" in q.stderr
    # The quiet flag keeps it to the data.
    assert run("encode", "-q", "-f", "--format", "xbox-wav", "--loop", "20000:29000", src,
               tmp_path / "w.wav").stderr == ""


# The input's own smpl loop is used when --loop is not given: for a
# headerless stream it is closed; for blocks it picks the block size.
def test_the_inputs_loop_is_used(tmp_path):
    pcm = signal_frames(30000, 1, 3)
    fmt = struct.pack("<HHIIHH", 1, 1, 22050, 44100, 2, 16)
    src = tmp_path / "in.wav"
    src.write_bytes(riff([(b"fmt ", fmt), (b"data", pcm.tobytes()),
                          (b"smpl", smpl_loops((22050, 28000)))]))
    run("encode", src, tmp_path / "o.raw")
    first, second = play_twice((tmp_path / "o.raw").read_bytes(), 1, 22050 // 2, 28000 // 2)
    assert first == second
    run("encode", src, tmp_path / "o.wav")
    c = chunks((tmp_path / "o.wav").read_bytes())
    assert struct.unpack_from("<H", c[b"fmt "], 12)[0] == 616  # 1225 frames, 18 into 22050
    assert c[b"smpl"] == smpl_loops((22050, 28000))  # the input's, as it was
    run("encode", src, tmp_path / "o.c")
    assert constants((tmp_path / "o.c").read_text())["LOOP_START_BYTE"] == 22050 // 2
    # --loop overrides it, in place of the input's cue and smpl.
    run("encode", "-f", "--loop", "1225:20000", src, tmp_path / "o.wav")
    c = chunks((tmp_path / "o.wav").read_bytes())
    assert struct.unpack_from("<II", c[b"smpl"], 44) == (1225, 19999)


@pytest.mark.parametrize("args,why", [
    (["--loop", "100"], "--loop takes START:END in samples (END exclusive), not '100'"),
    (["--loop", "500:400"], "END must be past START"),
    (["--loop", "0:90000"], "--loop 0:90000 ends past the input's 12000 frames"),
    (["--loop", "1000:1050", "--format", "raw"],
     "a loop of a headerless stream needs at least 88 samples to close, not 50"),
])
def test_loops_that_cannot_be_are_refused(tone, tmp_path, args, why):
    src, _ = tone(1)
    p = run("encode", *args, src, tmp_path / "x.wav", ok=False)
    assert p.returncode != 0 and why in p.stderr and len(p.stderr.splitlines()) == 1, p.stderr
    assert not (tmp_path / "x.wav").exists()


def aiff_with_loop(pcm, rate, start, end):
    """A 16-bit mono AIFF with a sustain loop from marker 1 to marker 2."""
    def chunk(tag, body):
        return tag + struct.pack(">I", len(body)) + body + b"\x00" * (len(body) & 1)
    exponent, mantissa = 16383 + rate.bit_length() - 1, rate << (64 - rate.bit_length())
    comm = struct.pack(">hIh", 1, len(pcm), 16) + struct.pack(">HQ", exponent, mantissa)
    mark = struct.pack(">H", 2) + b"".join(struct.pack(">HI", i, f) + b"\x02ab\x00"
                                           for i, f in ((1, start), (2, end)))
    inst = bytes([60, 0, 0, 127, 1, 127]) + struct.pack(">h3H3H", 0, 1, 1, 2, 0, 0, 0)
    ssnd = struct.pack(">II", 0, 0) + pcm.astype(">i2").tobytes()
    body = b"AIFF" + chunk(b"COMM", comm) + chunk(b"MARK", mark) + chunk(b"INST", inst) + \
        chunk(b"SSND", ssnd)
    return b"FORM" + struct.pack(">I", len(body)) + body


# A loop libsndfile finds in another input (an AIFF instrument's sustain
# loop) is used as an smpl loop is, and written into a WAV output.
@needs_sndfile
def test_an_aiff_inputs_loop_is_used(tmp_path):
    pcm = signal_frames(20000, 1, 5)[:, 0]
    src = tmp_path / "in.aiff"
    src.write_bytes(aiff_with_loop(pcm, 22050, 4900, 17150))
    run("encode", src, tmp_path / "o.raw")
    first, second = play_twice((tmp_path / "o.raw").read_bytes(), 1, 4900 // 2, 17150 // 2)
    assert first == second
    run("encode", src, tmp_path / "o.wav")
    c = chunks((tmp_path / "o.wav").read_bytes())
    assert struct.unpack_from("<II", c[b"smpl"], 44) == (4900, 17149)
    assert (struct.unpack_from("<H", c[b"fmt "], 12)[0] - 4) * 2 + 1 == 1225  # 4 into 4900


def constants(text):
    return {m[0]: int(m[1]) for m in re.findall(r"^#define \w+?_([A-Z_]+) (-?\d+)", text, re.M)}


# A C array with a loop holds the .raw's closed codes and says where a player
# jumps: the jump back to LOOP_START_BYTE with the decoder's state plays the
# loop again as it played (planar: in each half); decode keeps the loop as an
# smpl loop and inspect lists it.
@pytest.mark.parametrize("ch,opts,loop,coded", [
    (1, ["--start", "-1500,30", "--nibbles", "high"], (3001, 9001), (3000, 9000)),
    (2, ["--start", "200,12", "--nibbles", "high"], (2001, 11999), (2001, 11999)),
    (2, ["--start", "-7,3", "--planar"], (1001, 12000), (1000, 12000)),
])
def test_a_c_array_loop_plays_again_as_it_played(tone, tmp_path, ch, opts, loop, coded):
    src, _ = tone(ch)
    run("encode", *opts, "--loop", f"{loop[0]}:{loop[1]}", src, tmp_path / "fx.raw")
    report = [] if "--planar" in opts else ["--report"]
    p = run("encode", *opts, *report, "--loop", f"{loop[0]}:{loop[1]}", src, tmp_path / "fx.c")
    assert ("is coded as %d:%d" % coded in p.stderr) == (coded != loop), p.stderr
    assert not report or ": c-array, " in p.stdout and "loop %d:%d closed" % coded in p.stdout
    text = (tmp_path / "fx.c").read_text()
    data = bytes(int(v, 16) for v in re.findall(r"0x[0-9a-f]{2}", text[text.index("{"):]))
    assert data == (tmp_path / "fx.raw").read_bytes()
    k = constants(text)
    planar = "--planar" in opts
    per_byte = 2 if ch == 1 or planar else 1
    assert (k["LOOP_START"], k["LOOP_END"]) == coded
    assert (k["LOOP_START_BYTE"], k["LOOP_END_BYTE"]) == (coded[0] // per_byte,
                                                          coded[1] // per_byte)
    assert text.index("LOOP_END_BYTE") < text.index("{")  # known before the data
    first, second = play_twice(data, ch, k["LOOP_START_BYTE"], k["LOOP_END_BYTE"],
                               (k["START_PREDICTOR"], k["START_INDEX"]),
                               k["HIGH_NIBBLE_FIRST"] == 1, k["PLANAR"] == 1)
    assert first == second and len(first[0]) == coded[1] - coded[0]
    run("decode", tmp_path / "fx.c", tmp_path / "d.wav")
    smpl = dict(chunk_list((tmp_path / "d.wav").read_bytes()))[b"smpl"]
    assert struct.unpack_from("<II", smpl, 44) == (coded[0], coded[1] - 1)
    decoded = np.frombuffer(dict(chunk_list((tmp_path / "d.wav").read_bytes()))[b"data"],
                            "<i2").reshape(-1, ch)
    assert decoded[coded[0]:coded[1]].T.tolist() == first
    info = json.loads(run("inspect", "--json", tmp_path / "fx.c").stdout)
    assert info["c_array"]["loops"] == [{"start": coded[0], "end": coded[1],
                                         "loop_type": "forward"}]
    # Loop constants edited by hand must still make a loop.
    for edit, why in [(("#define FX_LOOP_END ", "#define FX_LOOP_FIN "),
                       "needs both LOOP_START and LOOP_END"),
                      (("#define FX_LOOP_END %d" % coded[1], "#define FX_LOOP_END 99999"),
                       "its loop ends at 99999, past its FRAMES 12000")]:
        (tmp_path / "bad.c").write_text(text.replace(*edit))
        p = run("decode", tmp_path / "bad.c", tmp_path / "bad.wav", ok=False)
        assert p.returncode == 1 and why in p.stderr, p.stderr


# A firmware player written against the constants alone: compiled as C99 and
# C++, it plays to LOOP_END_BYTE, jumps back to LOOP_START_BYTE keeping its
# state, and finds the second pass equal to the first.
def test_a_c_array_loop_compiles_and_a_c_player_loops_it(tone, tmp_path):
    cc, cxx = shutil.which("gcc"), shutil.which("g++")
    if not cc or not cxx:
        pytest.skip("needs gcc and g++")
    src, _ = tone(2)
    run("encode", "-0", "--planar", "--start", "300,40", "--nibbles", "high", "--loop",
        "2000:10000", src, tmp_path / "fx.h")
    steps = ", ".join(map(str, STEPS))
    player = tmp_path / "player.c"
    player.write_text(f"""#include "fx.h"
#include "fx.h"
static const int steps[89] = {{{steps}}};
static const int moves[8] = {{-1, -1, -1, -1, 2, 4, 6, 8}};
static int decode(int *p, int *i, int c) {{
    int s = steps[*i], d = s >> 3;
    if (c & 4) d += s;
    if (c & 2) d += s >> 1;
    if (c & 1) d += s >> 2;
    *p += c & 8 ? -d : d;
    *p = *p < -32768 ? -32768 : *p > 32767 ? 32767 : *p;
    *i += moves[c & 7];
    *i = *i < 0 ? 0 : *i > 88 ? 88 : *i;
    return *p;
}}
static int first[FX_LOOP_END - FX_LOOP_START];
int main(void) {{
    int ch, b, k, n, pass, bad = 0;
    const int half = FX_BYTES / 2;
    for (ch = 0; ch < FX_CHANNELS; ++ch) {{
        int p = FX_START_PREDICTOR, i = FX_START_INDEX;
        const uint8_t *d = fx + ch * half;
        for (b = 0; b < FX_LOOP_START_BYTE; ++b)
            for (k = 0; k < 2; ++k) decode(&p, &i, (d[b] >> (4 * (k ^ FX_HIGH_NIBBLE_FIRST))) & 15);
        for (pass = 0; pass < 2; ++pass)
            for (n = 0, b = FX_LOOP_START_BYTE; b < FX_LOOP_END_BYTE; ++b)
                for (k = 0; k < 2; ++k, ++n) {{
                    int x = decode(&p, &i, (d[b] >> (4 * (k ^ FX_HIGH_NIBBLE_FIRST))) & 15);
                    if (pass == 0) first[n] = x;
                    else bad |= first[n] != x;
                }}
    }}
    return bad || sizeof fx != FX_BYTES || FX_PLANAR != 1 || FX_LOOP_END_BYTE * 2 != FX_LOOP_END;
}}
""")
    for compiler, flags in [(cc, ["-std=c99", "-pedantic", "-x", "c"]), (cxx, ["-x", "c++"])]:
        exe = tmp_path / "player"
        p = subprocess.run([compiler, "-Wall", "-Wextra", "-Werror", *flags, str(player), "-o",
                            str(exe)], capture_output=True, text=True)
        assert p.returncode == 0, p.stderr
        assert subprocess.run([str(exe)]).returncode == 0, compiler
