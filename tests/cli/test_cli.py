"""Tests of the nibwell command: forms, inputs, other decoders, errors, files."""
import json
import os
import pathlib
import pty
import re
import select
import signal
import socket
import struct
import subprocess
import threading
import time

import numpy as np
import pytest

from cli_command import CMD, ON_WINE, SHELL_CMD, run_command

# A build without libsndfile reads and writes WAV and the ADPCM forms only.
HAS_SNDFILE = os.environ.get("NIBWELL_SNDFILE", "1") not in ("0", "")
SNDFILE_FRAMES = os.environ.get("NIBWELL_SNDFILE_FRAMES")
needs_sndfile = pytest.mark.skipif(not HAS_SNDFILE, reason="this build has no libsndfile")
WITHOUT_SNDFILE = "this build reads and writes WAV and the ADPCM forms"

# Plain IMA tables, written out here so the check does not lean on the code under test.
STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55,
         60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307,
         337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411,
         1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358,
         5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
         20350, 22385, 24623, 27086, 29794, 32767]
INDEX_MOVE = [-1, -1, -1, -1, 2, 4, 6, 8]


def ref_decode(codes, predictor, index):
    """Shift-and-add decode of a list of codes from (predictor, index)."""
    out = []
    for c in codes:
        step = STEPS[index]
        diff = step >> 3
        if c & 4:
            diff += step
        if c & 2:
            diff += step >> 1
        if c & 1:
            diff += step >> 2
        predictor = max(-32768, min(32767, predictor - diff if c & 8 else predictor + diff))
        index = max(0, min(88, index + INDEX_MOVE[c & 7]))
        out.append(predictor)
    return out


def nibbles(data):
    for b in data:
        yield b & 15
        yield b >> 4


def chunk_list(blob):
    """The chunks of a RIFF/WAVE file in order, as (tag, body)."""
    assert blob[:4] == b"RIFF" and blob[8:12] == b"WAVE"
    found, at = [], 12
    while at + 8 <= len(blob):
        tag, size = blob[at:at + 4], struct.unpack_from("<I", blob, at + 4)[0]
        found.append((tag, blob[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return found


def chunks(blob):
    """The chunks of a RIFF/WAVE file by tag."""
    return dict(chunk_list(blob))


def ref_decode_blocks(blob):
    """Decodes an IMA WAV or Xbox WAV file by its own reading of the format:
    per channel a header (sample, index), then 4-byte words interleaved by
    channel; returns the frames the fact chunk counts, as an array."""
    c = chunks(blob)
    tag, ch, rate = struct.unpack_from("<HHI", c[b"fmt "])
    align = struct.unpack_from("<H", c[b"fmt "], 12)[0]
    frames = struct.unpack_from("<I", c[b"fact"])[0]
    data = c[b"data"]
    per_block = 64 if tag == 0x69 else (align // ch - 4) * 2 + 1
    chans = [[] for _ in range(ch)]
    for start in range(0, len(data), align):
        block = data[start:start + align]
        words = (len(block) // ch - 4) // 4
        for j in range(ch):
            pred, idx = struct.unpack_from("<hB", block, 4 * j)
            body = b"".join(block[4 * ch + 4 * (w * ch + j):4 * ch + 4 * (w * ch + j) + 4]
                            for w in range(words))
            codes = list(nibbles(body))[:per_block - 1]
            chans[j] += [pred] + ref_decode(codes, pred, min(idx, 88))
    return np.array(chans, dtype=np.int16).T[:frames], tag, ch, rate, align, frames


def held_frames(blob):
    """Frames the blocks of an IMA WAV file hold, the last one as it is."""
    c = chunks(blob)
    ch = struct.unpack_from("<H", c[b"fmt "], 2)[0]
    align = struct.unpack_from("<H", c[b"fmt "], 12)[0]
    return sum(1 + 2 * (len(c[b"data"][i:i + align]) // ch - 4)
               for i in range(0, len(c[b"data"]), align))


def ref_decode_raw(blob, ch):
    codes = list(nibbles(blob))
    if ch == 1:
        return np.array(ref_decode(codes, 0, 0), dtype=np.int16)[:, None]
    return np.array([ref_decode(codes[0::2], 0, 0), ref_decode(codes[1::2], 0, 0)],
                    dtype=np.int16).T


def run(*args, ok=True, timeout=60):
    p = run_command(list(map(str, args)), capture_output=True, text=True, timeout=timeout)
    if ok:
        assert p.returncode == 0, p.stderr
    return p


def wav_bytes(samples, rate, tag=1, bits=16, extensible=False):
    """A WAV file of frames x channels samples, already in the stored type."""
    samples = np.asarray(samples)
    ch = samples.shape[1]
    if bits == 24:
        b = samples.astype("<i4").tobytes()
        data = b"".join(b[i:i + 3] for i in range(0, len(b), 4))
    else:
        data = samples.astype({8: "u1", 16: "<i2", 32: "<f4" if tag == 3 else "<i4"}[bits]).tobytes()
    align = ch * bits // 8
    fmt = struct.pack("<HHIIHH", 0xFFFE if extensible else tag, ch, rate, rate * align, align, bits)
    if extensible:
        guid = struct.pack("<H", tag) + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        fmt += struct.pack("<HHI", 22, bits, 0) + guid
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def signal_frames(frames, ch, seed):
    """Speech-like test signal: tones, a square edge, noise and a click."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)[:, None] / 22050.0
    x = (6000 * np.sin(2 * np.pi * 220 * t * (1 + np.arange(ch)[None, :] * 0.1))
         + 3000 * np.sign(np.sin(2 * np.pi * 55 * t)) + rng.normal(0, 400, (frames, ch)))
    x[frames // 3] = 30000
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def read_pcm_wav(path):
    c = chunks(open(path, "rb").read())
    ch = struct.unpack_from("<H", c[b"fmt "], 2)[0]
    return np.frombuffer(c[b"data"], dtype="<i2").reshape(-1, ch)


def snr(a, b):
    a, b = a.astype(float), b.astype(float)
    return 10 * np.log10((a ** 2).sum() / ((a - b) ** 2).sum())


@pytest.fixture
def clip(tmp_path):
    """A 16-bit stereo clip at 22.05 kHz, 7,001 frames (a short last block)."""
    pcm = signal_frames(7001, 2, 1)
    path = tmp_path / "clip.wav"
    path.write_bytes(wav_bytes(pcm, 22050))
    return path, pcm


# Every form and shape: the file's own fields, exact length, and our decode
# equal to an independent one of the stored bytes.
# The long cases span several of the runs of blocks that decode works in.
@pytest.mark.parametrize("form,channels,extra,frames", [
    ("ima-wav", 1, [], 5003), ("ima-wav", 2, [], 5003),
    ("ima-wav", 3, ["--block-size", "1536"], 5003), ("ima-wav", 2, ["--pad-last"], 5003),
    ("ima-wav", 2, ["--no-index-search", "-2"], 5003), ("ima-wav", 2, ["-0"], 140001),
    ("xbox-wav", 1, [], 5003), ("xbox-wav", 2, ["-3"], 5003), ("xbox-wav", 8, [], 5003),
    ("xbox-wav", 1, ["-0"], 140001), ("raw", 1, [], 5003), ("raw", 2, ["-2"], 5003),
])
def test_forms_decode_exactly(tmp_path, form, channels, extra, frames):
    pcm = signal_frames(frames, channels, channels)
    src = tmp_path / "in.wav"
    src.write_bytes(wav_bytes(pcm, 22050))
    out = tmp_path / ("out.raw" if form == "raw" else "out.wav")
    run("encode", "-q", "--format", form, *extra, src, out)
    blob = out.read_bytes()
    raw_args = ["--channels", channels, "--rate", 22050] if form == "raw" else []
    run("decode", *raw_args, out, tmp_path / "back.wav")
    ours = read_pcm_wav(tmp_path / "back.wav")
    if form == "raw":
        ref = ref_decode_raw(blob, channels)
        assert len(blob) == ((frames + 1) // 2 if channels == 1 else frames)
    else:
        ref, tag, ch, rate, align, stored = ref_decode_blocks(blob)
        fmt = chunks(blob)[b"fmt "]
        assert (ch, rate, stored) == (channels, 22050, frames)
        if form == "ima-wav":
            cb_size, per_block = struct.unpack_from("<HH", fmt, 16)
            assert tag == 0x11 and struct.unpack_from("<H", fmt, 14)[0] == 4
            assert cb_size == 2 and per_block == (align // ch - 4) * 2 + 1
            assert align == (1536 if "--block-size" in extra else 512 * ch)
            data_len = len(chunks(blob)[b"data"])
            blocks = -(-frames // per_block)
            assert (data_len == blocks * align) == ("--pad-last" in extra)
        else:
            assert tag == 0x69 and align == 36 * ch
        assert len(ours) == frames
    np.testing.assert_array_equal(ours, ref)
    assert snr(pcm, ref[:frames]) > 15


def test_output_same_for_every_thread_count(clip, tmp_path):
    path, _ = clip
    for form, level in [("ima-wav", "-0"), ("xbox-wav", "-4"), ("ima-wav", "-6")]:
        outs = []
        for j in (1, 3, 8):
            out = tmp_path / f"{form}{level}j{j}.wav"
            run("encode", "-q", level, "--format", form, "-j", j, path, out)
            outs.append(out.read_bytes())
        assert outs[0] == outs[1] == outs[2], (form, level)


def test_other_decoders_read_our_ima_wav(clip, tmp_path):
    path, pcm = clip
    for extra in ([], ["--pad-last"]):
        out = tmp_path / "o.wav"
        run("encode", "-q", "-f", *extra, path, out)
        run("decode", "-f", out, tmp_path / "back.wav")
        ours = read_pcm_wav(tmp_path / "back.wav")
        held = held_frames(out.read_bytes())
        assert held > 7001 or extra
        sox = np.frombuffer(subprocess.run(["sox", out, "-t", "s16", "-"], capture_output=True,
                                           check=True).stdout, dtype="<i2").reshape(-1, 2)
        np.testing.assert_array_equal(sox[:7001], ours)
        assert len(sox) in (7001, held)
        ff = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "s16le", "-"],
                            capture_output=True, check=True).stdout
        assert len(ff) // 4 in (7001, held)
        # libsndfile ignores the fact chunk and decodes a short last block
        # as a whole one. (Its helper is built where the build has libsndfile.)
        if SNDFILE_FRAMES:
            sf = subprocess.run([SNDFILE_FRAMES, out], capture_output=True, text=True, check=True)
            assert int(sf.stdout) in (7001, held, -(-7001 // 1017) * 1017)


def test_decodes_what_sox_and_ffmpeg_write(clip, tmp_path):
    path, _ = clip
    sox_file, ff_file = tmp_path / "sox.wav", tmp_path / "ff.wav"
    subprocess.run(["sox", path, "-e", "ima-adpcm", sox_file], check=True)
    subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-c:a", "adpcm_ima_wav", ff_file],
                   check=True)
    for f in (sox_file, ff_file):
        run("decode", f, tmp_path / (f.stem + "-back.wav"))
        ours = read_pcm_wav(tmp_path / (f.stem + "-back.wav"))
        sox = np.frombuffer(subprocess.run(["sox", f, "-t", "s16", "-"], capture_output=True,
                                           check=True).stdout, dtype="<i2").reshape(-1, 2)
        assert len(ours) >= 7001
        np.testing.assert_array_equal(ours, sox[:len(ours)])


# Inputs of other sample types are rounded to nearest (ties to even) and
# clipped, and the clipped samples are counted: the encoding equals that of
# the correctly converted 16-bit file.
def test_inputs_converted_with_rounding_and_clipping(tmp_path):
    rng = np.random.default_rng(5)
    n = 3000
    wide = rng.integers(-2 ** 23, 2 ** 23, (n, 2))
    wide[:4, 0] = [0x180, 0x280, -0x180, 2 ** 23 - 1]  # ties 1.5, 2.5, -1.5 and the top
    floats = (wide / 2 ** 23).astype(np.float32)
    # 1.0, 1.5 and -1.25 are beyond full scale; -1.0 is -32768 exactly, and
    # 0.99999 (like the 24-bit top, 2^23 - 1) only rounds past 32767.
    floats[10:15, 1] = [1.0, 1.5, -1.0, -1.25, 0.99999]
    cases = {
        "24.wav": (wav_bytes(wide, 22050, bits=24), np.round(wide / 256), 0),
        "32.wav": (wav_bytes(wide * 256, 22050, bits=32), np.round(wide / 256), 0),
        "ext24.wav": (wav_bytes(wide, 22050, bits=24, extensible=True), np.round(wide / 256), 0),
        "f32.wav": (wav_bytes(floats, 22050, tag=3, bits=32),
                    np.round(floats.astype(np.float64) * 32768), 3),
        "u8.wav": (wav_bytes((wide >> 16) + 128, 22050, bits=8), (wide >> 16) * 256, 0),
    }
    for name, (blob, expect, clipped) in cases.items():
        (tmp_path / name).write_bytes(blob)
        ref16 = tmp_path / ("ref-" + name)
        ref16.write_bytes(wav_bytes(np.clip(expect, -32768, 32767).astype(np.int16), 22050))
        a, b = tmp_path / ("a-" + name), tmp_path / ("b-" + name)
        p = run("encode", "-0", tmp_path / name, a)
        run("encode", "-0", ref16, b)
        assert a.read_bytes() == b.read_bytes(), name
        counted = re.findall(r"(\d+) samples clipped", p.stderr)
        assert [int(c) for c in counted] == ([clipped] if clipped else []), (name, p.stderr)
    flac = tmp_path / "24.flac"
    subprocess.run(["sox", tmp_path / "24.wav", flac], check=True)
    if HAS_SNDFILE:
        run("encode", "-0", flac, tmp_path / "flac.wav")
        assert (tmp_path / "flac.wav").read_bytes() == (tmp_path / "b-24.wav").read_bytes()


def malformed_files(good_ima):
    """Broken files, each with the reason it must be refused. (A data chunk
    whose size runs past the end is not among them: it is read as far as it
    goes, with a warning.)"""
    fmt_at = good_ima.index(b"fmt ")
    data_at = good_ima.index(b"data")

    def patch(offset, fmt, value, blob=good_ima):
        b = bytearray(blob)
        struct.pack_into(fmt, b, offset, value)
        return bytes(b)
    xbox = bytearray(good_ima)
    struct.pack_into("<HHIIH", xbox, fmt_at + 8, 0x69, 9, 22050, 22050 * 9 * 36 // 64, 36 * 9)
    return {
        "empty": b"",
        "truncated-riff": good_ima[:10],
        "truncated-fmt": good_ima[:fmt_at + 12],
        "fmt-size-past-end": patch(fmt_at + 4, "<I", 0x7FFFFFF0),
        "not-wave": good_ima[:8] + b"AVI " + good_ima[12:],
        "ms-adpcm-tag": patch(fmt_at + 8, "<H", 0x0002),
        "unknown-tag": patch(fmt_at + 8, "<H", 0x7777),
        "zero-channels": patch(fmt_at + 10, "<H", 0),
        "too-many-channels": patch(fmt_at + 10, "<H", 300),
        "xbox-nine-channels": bytes(xbox),
        "align-not-channels": patch(fmt_at + 20, "<H", 513),
        "odd-align-stereo": patch(fmt_at + 20, "<H", 6),
        "no-data": good_ima[:data_at],
    }


# Every malformed input: a one-line error naming the file, a non-zero exit,
# no crash, no hang, nothing left behind.
def test_malformed_inputs_fail_cleanly(clip, tmp_path):
    path, _ = clip
    good = tmp_path / "good.wav"
    run("encode", "-q", path, good)
    bad_dir = tmp_path / "bad"
    bad_dir.mkdir()
    names = []
    for name, blob in malformed_files(good.read_bytes()).items():
        (bad_dir / (name + ".wav")).write_bytes(blob)
        names.append(name + ".wav")
    names += ["missing.wav", "."]
    for name in names:
        f = bad_dir / name
        for cmd in (["decode", f, tmp_path / "out.wav"], ["inspect", f],
                    ["encode", f, tmp_path / "out.wav"]):
            p = run(*cmd, ok=False, timeout=20)
            assert p.returncode != 0, (cmd, p.stdout)
            lines = p.stderr.splitlines()
            assert len(lines) == 1 and lines[0].startswith(f"nibwell: {f}: "), (cmd, p.stderr)
            assert "ore dumped" not in p.stderr and p.returncode > 0
        assert not (tmp_path / "out.wav").exists()
    assert sorted(os.listdir(tmp_path)) == ["bad", "clip.wav", "good.wav"]


def test_outputs_never_clobbered(clip, tmp_path):
    path, _ = clip
    out = tmp_path / "o.wav"
    out.write_bytes(b"keep")
    p = run("encode", path, out, ok=False)
    assert p.returncode == 1 and "exists" in p.stderr and out.read_bytes() == b"keep"
    run("encode", "-f", path, out)
    assert out.read_bytes()[:4] == b"RIFF"
    before = path.read_bytes()
    for cmd in (["encode", "-f", path, path], ["decode", "-f", out, out]):
        p = run(*cmd, ok=False)
        assert p.returncode == 1 and "input" in p.stderr
    assert path.read_bytes() == before
    # A failure after the temporary output was made (a raw stream cannot
    # hold three channels) leaves nothing behind either.
    three = tmp_path / "three.wav"
    three.write_bytes(wav_bytes(signal_frames(100, 3, 0), 22050))
    p = run("encode", three, tmp_path / "x.raw", ok=False)
    assert p.returncode == 1 and "3" in p.stderr
    assert sorted(os.listdir(tmp_path)) == ["clip.wav", "o.wav", "three.wav"]


def test_interrupt_leaves_no_partial_file(tmp_path):
    src = tmp_path / "long.wav"
    src.write_bytes(wav_bytes(signal_frames(22050 * 20, 2, 3), 22050))
    out = tmp_path / "o.wav"
    p = subprocess.Popen([*CMD, "encode", "--encoder", "wide-fast:K=64", "-j", "1", src, out],
                         stderr=subprocess.PIPE)
    # Wait until the temporary output exists, so the signal comes mid-work.
    deadline = time.time() + 30
    while time.time() < deadline and not any(".nibwell-" in f for f in os.listdir(tmp_path)):
        assert p.poll() is None
        time.sleep(0.01)
    p.send_signal(signal.SIGINT)
    p.wait(timeout=30)
    # Wine hands SIGINT to the console control handler, as Ctrl-C; Windows
    # has no signals to die of, so the command ends with the shell's 130.
    assert p.returncode == (130 if ON_WINE else -signal.SIGINT)
    assert os.listdir(tmp_path) == ["long.wav"]


def test_many_files_one_failing(clip, tmp_path):
    path, _ = clip
    a, b = tmp_path / "a.wav", tmp_path / ("b.flac" if HAS_SNDFILE else "b.wav")
    a.write_bytes(path.read_bytes())
    subprocess.run(["sox", path, b], check=True)
    bad = tmp_path / "bad.wav"
    bad.write_bytes(b"RIFF\x04\x00\x00\x00WAVE")
    outdir = tmp_path / "out"
    outdir.mkdir()
    p = run("encode", "-q", "-j", "4", "-o", outdir, a, bad, b, ok=False)
    assert p.returncode == 1
    assert p.stderr.splitlines() == [l for l in p.stderr.splitlines() if l.startswith(f"nibwell: {bad}: ")]
    assert len(p.stderr.splitlines()) == 1
    assert sorted(os.listdir(outdir)) == ["a.wav", "b.wav"]
    run("encode", "-q", "-j", "2", a, tmp_path / "single.wav")
    assert (outdir / "a.wav").read_bytes() == (tmp_path / "single.wav").read_bytes()
    run("encode", "-q", "--format", "raw", "--suffix", ".ima", a, b)
    assert (tmp_path / "a.ima").stat().st_size == 7001 and (tmp_path / "b.ima").exists()
    p = run("encode", a, b, tmp_path / "c.wav", ok=False)
    assert p.returncode == 2 and "-o DIR" in p.stderr


def test_inspect_reports_xbox_counters(clip, tmp_path):
    path, _ = clip
    x = tmp_path / "x.wav"
    run("encode", "-q", "--format", "xbox-wav", "--no-index-search", path, x)
    blob = bytearray(x.read_bytes())
    data_at = blob.index(b"data") + 8
    blob[data_at + 72 * 2 + 3] = 1  # reserved byte of block 2, channel 0
    blob[data_at + 72 * 3 + 4 + 2] = 100  # step index of block 3, channel 1
    blob += b"\x00" * 5
    struct.pack_into("<I", blob, blob.index(b"data") + 4, len(blob) - data_at)
    struct.pack_into("<I", blob, 4, len(blob) - 8)
    x.write_bytes(bytes(blob))
    info = json.loads(run("inspect", "--json", x).stdout)
    assert info["form"] == "xbox-wav" and info["format_tag"] == 0x69
    assert (info["channels"], info["rate"], info["frames"]) == (2, 22050, 7001)
    blocks = -(-7001 // 64)
    assert info["blocks"] == blocks and info["duration"] == pytest.approx(7001 / 22050, 1e-5)
    xb = info["xbox"]
    assert (xb["blocks"], xb["clamped_indices"], xb["reserved_nonzero"], xb["trailing_bytes"]) \
        == (blocks, 1, 1, 5)
    assert isinstance(xb["discontinuities"], int)
    text = run("inspect", x).stdout
    for key in ("clamped_indices", "reserved_nonzero", "discontinuities", "trailing_bytes"):
        assert re.search(key + r"\s+\d+\s+\S", text)


def test_compare_measures(clip, tmp_path):
    path, pcm = clip
    shifted = np.clip(pcm.astype(int) + [[100, -7]], -32768, 32767).astype(np.int16)[:6000]
    b = tmp_path / "b.wav"
    b.write_bytes(wav_bytes(shifted, 22050))
    same = json.loads(run("compare", "--json", path, path).stdout)
    assert same["all"]["snr"] is None and same["all"]["peak_error"] == 0
    assert same["all"]["seg_snr"] == 35
    r = json.loads(run("compare", "--json", path, b).stdout)
    assert (r["frames"], r["reference_frames"], r["test_frames"]) == (6000, 7001, 6000)
    assert [c["peak_error"] for c in r["channels"]] == [100, 7]
    assert r["channels"][1]["snr"] == pytest.approx(snr(pcm[:6000, 1], shifted[:, 1]), abs=1e-3)
    assert r["all"]["snr"] == pytest.approx(snr(pcm[:6000], shifted), abs=1e-3)
    # An encoded file is read through its own decoder, the same numbers as --report.
    enc = tmp_path / "e.wav"
    rep = run("encode", "--report", "-2", path, enc).stdout
    m = re.search(r"SNR ([\d.]+) dB, segmental SNR ([\d.]+) dB, peak error (\d+)", rep)
    c = json.loads(run("compare", "--json", path, enc).stdout)["all"]
    assert float(m[1]) == pytest.approx(c["snr"], abs=0.006)
    assert float(m[2]) == pytest.approx(c["seg_snr"], abs=0.006) and int(m[3]) == c["peak_error"]


def test_quiet_on_a_pipe_and_progress_on_a_terminal(tmp_path):
    # The progress line waits a second: the input is sized from a first run
    # so that the work takes about three (a sizing, not a timed assertion).
    slow = ["--encoder", "wide-fast:K=64", "-j", "1"]
    src = tmp_path / "in.wav"
    seconds = 1
    for _ in range(4):
        src.write_bytes(wav_bytes(signal_frames(int(22050 * seconds), 2, 2), 22050))
        start = time.time()
        p = run("encode", "-f", *slow, src, tmp_path / "a.wav")
        spent = time.time() - start
        assert p.stdout == "" and p.stderr == ""
        if spent > 2:
            break
        seconds *= min(3 / spent, 20)
    assert spent > 1.2

    def on_terminal(*args):
        master, slave = pty.openpty()
        proc = subprocess.Popen([*CMD, *map(str, args)], stderr=slave, stdout=subprocess.DEVNULL)
        os.close(slave)
        seen = b""
        while True:
            r, _, _ = select.select([master], [], [], 60)
            try:
                chunk = os.read(master, 4096) if r else b""
            except OSError:
                chunk = b""
            if not chunk:
                break
            seen += chunk
        assert proc.wait() == 0
        os.close(master)
        return seen
    seen = on_terminal("encode", *slow, src, tmp_path / "b.wav")
    assert b"%" in seen and b"\r" in seen
    assert on_terminal("encode", "-q", *slow, src, tmp_path / "c.wav") == b""


def test_help_version_and_usage_errors():
    version, module = run("--version").stdout.splitlines()
    header = (pathlib.Path(__file__).parents[2] / "include" / "nibwell_host.h").read_text()
    numbers = [re.search(rf"#define NIBWELL_HOST_VERSION_{p} (\d+)", header)[1]
               for p in ("MAJOR", "MINOR", "PATCH")]
    assert version == "nibwell " + ".".join(numbers)
    assert re.fullmatch(r"nibwell abi=1 src=[0-9a-f]{40}", module)
    for sub in ("encode", "decode", "inspect", "compare"):
        assert "Examples:" in run(sub, "--help").stdout
    for args in (["encode", "-K", "65", "a.wav", "b.wav"],
                 ["encode", "--encoder", "wide:nonsense", "a", "b"],
                 ["encode", "--policy", "cheapest", "a", "b"],
                 ["frobnicate"], ["decode", "only-one.wav"]):
        p = run(*args, ok=False)
        assert p.returncode == 2 and len(p.stderr.splitlines()) == 1 and p.stderr.startswith("nibwell: ")


def level_texts():
    """The levels as encode --help lists them: `-N  level N: TEXT`."""
    found = re.findall(r"^\s+-(\d)\s+level \1: (\S+)", run("encode", "--help").stdout, re.M)
    assert [int(n) for n, _ in found] == list(range(10))
    return [text for _, text in found]


# A level and its text are one encoder: the same bytes; -K replaces the K
# of either; what does not parse or apply is a usage error saying why.
def test_the_encoder_text_is_what_the_levels_run(clip, tmp_path):
    path, _ = clip
    texts = level_texts()

    def encode(*args):
        out = tmp_path / "o.wav"
        run("encode", "-q", "-f", *args, path, out)
        return out.read_bytes()
    for level in (0, 4, 9):
        assert encode("--encoder", texts[level]) == encode(f"-{level}")
    assert encode() == encode("-4")
    k8 = texts[4].replace("K=2", "K=8")
    assert encode("-4", "-K", "8") == encode("--encoder", k8) != encode("-4")
    rep = run("encode", "-f", "--report", "-4", "-K", "8", path, tmp_path / "r.wav").stdout
    assert k8 in rep
    assert f"{texts[9]} (level 9)" in run("encode", "-f", "--report", "-9", path,
                                         tmp_path / "r.wav").stdout
    for args, why in ((["--encoder", "mid:look=9"], "look must lie in 0 .. 8"),
                      (["--encoder", "greedy:K=2"], "unknown field"),
                      (["-0", "-K", "4"], "-K 4 does not apply to greedy (level 0)"),
                      (["--encoder", "beam4", "-K", "4"], "-K 4 does not apply to --encoder beam4")):
        p = run("encode", *args, path, tmp_path / "x.wav", ok=False)
        assert p.returncode == 2 and why in p.stderr and len(p.stderr.splitlines()) == 1, p.stderr
    assert not (tmp_path / "x.wav").exists()
    # The last of the level flags and --encoder is the one used, as --help says.
    assert encode("-0", "-9") == encode("-9") != encode("-9", "-0") == encode("-0")
    assert encode("-4", "--encoder", "greedy") == encode("-0")
    assert encode("--encoder", "greedy", "-4") == encode("-4")
    assert "the last one given is used" in run("encode", "--help").stdout


def sh(command):
    """Runs a pipeline in bash, failing when any part of it fails."""
    return subprocess.run(["bash", "-o", "pipefail", "-c", command], capture_output=True,
                          timeout=60)


def stream_args(form):
    return ["--channels", "2", "--rate", "22050"] if form == "raw" else []


# The pipeline gives exactly what the file-to-file path gives; a stream's
# header says "to the end", and a regular file as stdout gets the file's bytes.
@pytest.mark.parametrize("form", ["ima-wav", "xbox-wav", "raw"])
def test_pipeline_gives_the_file_paths_samples(clip, tmp_path, form):
    path, _ = clip
    n, raw = SHELL_CMD, " ".join(stream_args(form))
    piped = tmp_path / "piped.wav"
    p = sh(f"sox {path} -t wav - | {n} encode --format {form} - - | {n} decode {raw} - - "
           f"| sox -t wav - {piped}")
    assert p.returncode == 0, p.stderr
    coded = tmp_path / ("coded.raw" if form == "raw" else "coded.wav")
    run("encode", "--format", form, path, coded)
    run("decode", *stream_args(form), coded, tmp_path / "back.wav")
    np.testing.assert_array_equal(read_pcm_wav(piped), read_pcm_wav(tmp_path / "back.wav"))
    # What the pipe carried, and what a regular stdout gets.
    streamed = sh(f"sox {path} -t wav - | {n} encode --format {form} - - | cat").stdout
    if form != "raw":
        assert streamed[4:8] == b"\xff" * 4 and streamed[-12:-4] == b"fact\x04\x00\x00\x00"
    with open(tmp_path / "stdout.wav", "wb") as f:
        subprocess.run([*CMD, "encode", "--format", form, path, "-"], stdout=f, check=True)
    assert (tmp_path / "stdout.wav").read_bytes() == coded.read_bytes()


# FFmpeg's streamed WAV (0xFFFFFFFF sizes) reads as the file it came from;
# a file cut short reads as far as it goes, with the reader's warning.
def test_streamed_and_cut_wav_inputs(clip, tmp_path):
    path, _ = clip
    ff = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "wav", "-"],
                        capture_output=True, check=True).stdout
    assert ff[4:8] == b"\xff" * 4
    p = subprocess.run([*CMD, "encode", "-q", "--no-metadata", "-", tmp_path / "ff.wav"],
                       input=ff, capture_output=True)
    assert p.returncode == 0, p.stderr
    run("encode", path, tmp_path / "plain.wav")
    for f in ("ff.wav", "plain.wav"):
        run("decode", tmp_path / f, tmp_path / ("back-" + f))
    np.testing.assert_array_equal(read_pcm_wav(tmp_path / "back-ff.wav"),
                                  read_pcm_wav(tmp_path / "back-plain.wav"))
    info = json.loads(subprocess.run([*CMD, "inspect", "--json", "-"], input=ff,
                                     capture_output=True, check=True).stdout)
    assert info["frames"] == 7001 and info["wav"]["declared_bytes"] is None
    assert info["wav"]["data_bytes"] == 28004 and info["wav"]["chunks"][0]["tag"] == "LIST"
    cut = tmp_path / "cut.wav"
    cut.write_bytes(path.read_bytes()[:10000])
    p = run("encode", cut, tmp_path / "cut-out.wav")
    assert p.stderr == (f"nibwell: {cut}: the data chunk declares 28004 bytes, 9956 present: "
                        "read to the end\n")
    assert json.loads(run("inspect", "--json", tmp_path / "cut-out.wav").stdout)["frames"] == 2489


# Without libsndfile every other format is refused in one line saying what
# this build reads and writes, for reading, writing and inspecting alike.
@pytest.mark.skipif(HAS_SNDFILE, reason="this build reads other formats through libsndfile")
def test_other_formats_refused_without_libsndfile(clip, tmp_path):
    path, _ = clip
    coded = tmp_path / "coded.wav"
    run("encode", "-q", path, coded)
    made = {}
    for name, extra in (("in.flac", []), ("in.ogg", []), ("in.aiff", []),
                        ("alaw.wav", ["-e", "a-law"])):
        made[name] = tmp_path / name
        subprocess.run(["sox", path, *extra, made[name]], check=True)
    read = f": not a format nibwell reads: {WITHOUT_SNDFILE}"
    alaw = f": WAV of format tag 0x0006, 8-bit: the toolkit does not read it ({WITHOUT_SNDFILE})"
    for args, line in (
            (["encode", made["in.flac"], tmp_path / "o.wav"], f"{made['in.flac']}{read}"),
            (["decode", made["in.ogg"], tmp_path / "o.wav"], f"{made['in.ogg']}{read}"),
            (["inspect", made["in.aiff"]], f"{made['in.aiff']}{read}"),
            (["encode", made["alaw.wav"], tmp_path / "o.wav"], f"{made['alaw.wav']}{alaw}"),
            (["decode", coded, tmp_path / "o.flac"],
             f"{tmp_path / 'o.flac'}: cannot write .flac: {WITHOUT_SNDFILE}"),
            (["decode", coded, tmp_path / "o.ogg"],
             f"{tmp_path / 'o.ogg'}: cannot write .ogg: {WITHOUT_SNDFILE}")):
        p = run(*args, ok=False)
        assert (p.returncode, p.stderr) == (1, f"nibwell: {line}\n"), args
    assert sorted(os.listdir(tmp_path)) == sorted(["clip.wav", "coded.wav", *made])


# What libsndfile reads from a pipe: FLAC, and a WAV the toolkit's reader
# hands back (A-law), which is read again from its first byte.
@needs_sndfile
def test_libsndfile_formats_through_a_pipe(clip, tmp_path):
    path, _ = clip
    n = SHELL_CMD
    alaw = tmp_path / "alaw.wav"
    subprocess.run(["sox", path, "-e", "a-law", alaw], check=True)
    for kind, source in (("flac", path), ("wav", alaw)):
        p = sh(f"sox {source} -t {kind} - | {n} encode - {tmp_path / ('p-' + kind + '.wav')}")
        assert p.returncode == 0, p.stderr
    run("encode", path, tmp_path / "f-flac.wav")
    run("encode", alaw, tmp_path / "f-wav.wav")
    for kind in ("flac", "wav"):
        for way in "pf":
            run("decode", tmp_path / f"{way}-{kind}.wav", tmp_path / f"{way}-{kind}-pcm.wav")
        np.testing.assert_array_equal(read_pcm_wav(tmp_path / f"p-{kind}-pcm.wav"),
                                      read_pcm_wav(tmp_path / f"f-{kind}-pcm.wav"))


# Outputs by what they are: a FIFO and a device written in place, a link's
# target replaced and the link kept, a socket refused, -o making its folder.
def test_outputs_by_what_they_are(clip, tmp_path):
    path, _ = clip
    expect_file = tmp_path / "expect.wav"
    run("encode", path, expect_file)
    expect = expect_file.read_bytes()
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
    reader.start()
    run("encode", path, fifo)
    reader.join(30)
    assert got == [expect]
    run("encode", path, "/dev/null")
    run("decode", expect_file, "/dev/null")
    kinds = ["clip.wav", "expect.wav", "fifo", "made"]
    # Wine shows a Unix symbolic link as the file it names, and a Unix
    # socket as nothing it can open: those two are for the native command.
    if not ON_WINE:
        sub = tmp_path / "sub"
        sub.mkdir()
        (sub / "target.wav").write_bytes(b"old")
        link = tmp_path / "link.wav"
        link.symlink_to(sub / "target.wav")
        p = run("encode", path, link, ok=False)
        assert p.returncode == 1 and "exists (use -f" in p.stderr
        run("encode", "-f", path, link)
        assert link.is_symlink() and (sub / "target.wav").read_bytes() == expect
        assert os.listdir(sub) == ["target.wav"]
        sock = socket.socket(socket.AF_UNIX)
        sock.bind(str(tmp_path / "sock"))
        for args in (["encode", path, tmp_path / "sock"],
                     ["decode", expect_file, tmp_path / "sock"]):
            p = run(*args, ok=False)
            assert p.returncode != 0 and p.stderr == (
                f"nibwell: {tmp_path / 'sock'}: is a socket: outputs are regular files, "
                "character devices or FIFOs\n")
        sock.close()
        kinds += ["link.wav", "sock", "sub"]
    run("encode", "-o", tmp_path / "made", path)
    assert os.listdir(tmp_path / "made") == ["clip.wav"]
    p = run("encode", "-o", tmp_path / "no" / "such", path, ok=False)
    assert p.returncode == 1 and "does not exist (-o makes one folder" in p.stderr
    for args in (["encode", "-o", tmp_path / "made", "-"], ["encode", "--suffix", ".b.wav", "-"],
                 ["decode", "-o", tmp_path / "made", expect_file, "-"]):
        p = run(*args, ok=False)
        assert p.returncode == 2 and "standard input cannot be one of many inputs" in p.stderr
    assert sorted(os.listdir(tmp_path)) == sorted(kinds)


# A full disk is the output's fault, said in our words, and leaves nothing.
def test_a_full_disk_names_the_output(clip, tmp_path):
    path, _ = clip
    coded = tmp_path / "coded.wav"
    run("encode", path, coded)
    for args in (["encode", path, "/dev/full"], ["decode", coded, "/dev/full"]):
        p = run(*args, ok=False)
        assert p.returncode == 1 and p.stderr == "nibwell: /dev/full: no space left on device\n"
    with open("/dev/full", "wb") as full:
        for args in (["encode", path, "-"], ["decode", coded, "-"]):
            p = subprocess.run([*CMD, *map(str, args)], stdout=full, stderr=subprocess.PIPE,
                               text=True, timeout=60)
            assert p.returncode == 1 and p.stderr == "nibwell: stdout: no space left on device\n"
    assert sorted(os.listdir(tmp_path)) == ["clip.wav", "coded.wav"]


# An option that does not apply to the form or encoder chosen is a usage
# error naming both; nothing is written.
@pytest.mark.parametrize("args,why", [
    (["--format", "xbox-wav", "--block-size", "1024"], "--block-size applies to IMA WAV, not Xbox WAV"),
    (["--format", "raw", "--block-size", "1024"], "--block-size applies to IMA WAV, not a headerless stream"),
    (["--format", "raw", "--pad-last"], "--pad-last applies to IMA WAV, not a headerless stream"),
    (["--format", "xbox-wav", "--pad-last"], "--pad-last applies to IMA WAV, not Xbox WAV"),
    (["--format", "raw", "--no-index-search"], "--no-index-search applies to IMA WAV and Xbox WAV, not a headerless stream"),
    (["--format", "raw", "--no-metadata"], "--no-metadata applies to WAV outputs, not a headerless stream"),
    (["-0", "-K", "8"], "-K 8 does not apply to greedy (level 0)"),
    (["--encoder", "classic", "-K", "2"], "-K 2 does not apply to --encoder classic"),
])
def test_options_that_do_not_apply(clip, tmp_path, args, why):
    path, _ = clip
    p = run("encode", *args, path, tmp_path / "x.out", ok=False)
    assert p.returncode == 2 and len(p.stderr.splitlines()) == 1 and why in p.stderr, p.stderr
    assert not (tmp_path / "x.out").exists()


def test_decode_options_that_do_not_apply(clip, tmp_path):
    path, _ = clip
    run("encode", path, tmp_path / "c.wav")
    p = run("decode", "--no-metadata", tmp_path / "c.wav", tmp_path / "c.flac", ok=False)
    assert p.returncode == 2 and "--no-metadata applies to WAV outputs, not .flac" in p.stderr
    # A headerless stream's shape does not apply to a file that has a header.
    for args, why in ((["decode", "--rate", "8000", tmp_path / "c.wav", tmp_path / "d.wav"],
                       "--rate describes a headerless stream, not IMA WAV"),
                      (["inspect", "--channels", "1", tmp_path / "c.wav"],
                       "--channels describes a headerless stream, not a WAV file"),
                      (["compare", "--channels", "2", "--rate", "22050", path, tmp_path / "c.wav"],
                       "--channels and --rate describe a headerless stream, not either")):
        p = run(*args, ok=False)
        assert p.returncode == 1 and why in p.stderr and len(p.stderr.splitlines()) == 1, p.stderr
    assert not (tmp_path / "d.wav").exists()


def riff(chunk_items):
    body = b"WAVE" + b"".join(t + struct.pack("<I", len(b)) + b + b"\x00" * (len(b) & 1)
                              for t, b in chunk_items)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def cue_point(name, frame):
    return struct.pack("<II4sIII", name, frame, b"data", 0, 0, frame)


def smpl_loops(*loops):
    head = struct.pack("<9I", 0, 0, 45351, 60, 0, 0, 0, len(loops), 0)
    return head + b"".join(struct.pack("<6I", i, 0, start, end - 1, 0, 0)
                           for i, (start, end) in enumerate(loops))


# The user's chunks come through encode and decode in order and place, with
# cue points moved to the blocks; the toolkit's own are never copied;
# inspect lists them, and says which loop starts open a block.
def test_metadata_kept_in_order(tmp_path):
    pcm = signal_frames(5000, 2, 4)
    fmt = struct.pack("<HHIIHH", 1, 2, 22050, 22050 * 4, 4, 16)
    spb = 1017  # frames of a default stereo 22.05 kHz IMA block
    before = [(b"LIST", b"INFOINAM\x05\x00\x00\x00song\x00\x00"), (b"bext", b"x" * 31),
              (b"cue ", struct.pack("<I", 2) + cue_point(1, 100) + cue_point(2, 2 * spb))]
    after = [(b"smpl", smpl_loops((spb, 3000), (1500, 4000))), (b"zzzz", b"unknown")]
    src = tmp_path / "in.wav"
    src.write_bytes(riff([(b"fmt ", fmt), (b"JUNK", b"\x00" * 28)] + before +
                         [(b"PEAK", b"\x00" * 16), (b"data", pcm.tobytes())] + after))
    user = [t for t, _ in before + after]
    run("encode", src, tmp_path / "c.wav")
    coded = chunk_list((tmp_path / "c.wav").read_bytes())
    assert [t for t, _ in coded] == [b"fmt ", b"fact"] + user[:3] + [b"data"] + user[3:]
    kept = dict(coded)
    assert all(kept[t] == b for t, b in before[:2] + after)
    # Points in frames become the block holding them and the place within it.
    assert struct.unpack_from("<4s3I", kept[b"cue "], 4 + 24 + 8) == (b"data", 0, 2 * 1024, 0)
    run("decode", tmp_path / "c.wav", tmp_path / "d.wav")
    decoded = chunk_list((tmp_path / "d.wav").read_bytes())
    assert [t for t, _ in decoded] == [b"fmt "] + user[:3] + [b"data"] + user[3:]
    assert dict(decoded)[b"cue "] == before[2][1]
    for cmd, out in (("encode", "n.wav"), ("decode", "m.wav")):
        run(cmd, "--no-metadata", tmp_path / ("c.wav" if cmd == "decode" else "in.wav"),
            tmp_path / out)
        assert b"LIST" not in [t for t, _ in chunk_list((tmp_path / out).read_bytes())]
    info = json.loads(run("inspect", "--json", tmp_path / "c.wav").stdout)["wav"]
    assert [(c["tag"], c["place"]) for c in info["chunks"]] == \
        [(t.decode(), p) for t, p in zip(user, ["before"] * 3 + ["after"] * 2)]
    assert [(m["kind"], m["start"], m["end"], m["on_block_boundary"]) for m in info["markers"]] \
        == [("cue", 100, 100, False), ("cue", 2 * spb, 2 * spb, True),
            ("loop", spb, 3000, True), ("loop", 1500, 4000, False)]
    text = run("inspect", tmp_path / "c.wav").stdout
    assert "loop of cue 1, samples 1500 .. 3999 (forward), inside a block" in text
    # Through a pipe the chunks after the data cannot be counted in the
    # header: they are dropped, and the writer says so.
    p = sh(f"cat {src} | {SHELL_CMD} encode - - | cat > {tmp_path / 'p.wav'}")
    assert p.returncode == 0 and p.stderr.decode() == \
        "nibwell: stdout: 2 chunks after the data dropped: the output cannot seek to count them\n"


# Names in any script come through as they are: read, written, and named
# in messages byte for byte (UTF-8 on a pipe); a path past Windows' old
# 260-character limit works too.
def test_names_in_any_script_and_long_paths(clip, tmp_path):
    path, _ = clip
    names = ["héllo_ü.wav", "日本語.wav", "Ελληνικά 🎵.wav"]
    for name in names:
        (tmp_path / name).write_bytes(path.read_bytes())
        out = tmp_path / ("out-" + name)
        run("encode", "-q", "-0", tmp_path / name, out)
        run("decode", out, tmp_path / ("pcm-" + name))
        assert json.loads(run("inspect", "--json", out).stdout)["frames"] == 7001
    missing = tmp_path / "ñame_日本.wav"
    p = run("encode", missing, tmp_path / "x.wav", ok=False)
    assert p.returncode == 1 and p.stderr == f"nibwell: {missing}: no such file or directory\n"
    deep = tmp_path.joinpath(*["folder-" + "d" * 40] * 7)
    deep.mkdir(parents=True)
    assert len(str(deep / "long.wav")) > 300
    run("encode", "-q", "-0", path, deep / "long.wav")
    run("decode", deep / "long.wav", deep / "back.wav")
    assert sorted(os.listdir(deep)) == ["back.wav", "long.wav"]
    run("encode", "-q", "-0", "-o", deep / "made", path)
    assert os.listdir(deep / "made") == ["clip.wav"]


# cmd.exe leaves `*.wav` to the program: on Windows the command expands a
# pattern's last component itself, in name order, past names starting
# with a dot (its own temporary files are such names); a pattern that
# matches nothing stays as it was typed.
@pytest.mark.skipif(not ON_WINE, reason="a POSIX shell expands patterns itself")
def test_the_command_expands_wildcards_on_windows(clip, tmp_path):
    path, _ = clip
    src = tmp_path / "in"
    src.mkdir()
    for name in ("b.wav", "a.wav", "ü.wav", ".hidden.wav", "notes.txt", "c.wave"):
        (src / name).write_bytes(path.read_bytes())
    run("encode", "-q", "-0", "-o", tmp_path / "out", f"{src}/*.wav")
    assert sorted(os.listdir(tmp_path / "out")) == ["a.wav", "b.wav", "ü.wav"]
    run("encode", "-q", "-0", "-o", tmp_path / "one", src / "?.wav")
    assert sorted(os.listdir(tmp_path / "one")) == ["a.wav", "b.wav", "ü.wav"]
    info = run("inspect", "--json", f"{tmp_path}/out/*.wav").stdout
    assert info.count('"frames": 7001') == 3
    p = run("encode", "-o", tmp_path / "none", f"{src}/*.flac", ok=False)
    assert p.returncode == 1 and p.stderr.startswith(f"nibwell: {src}/*.flac: ")


# NUL and CON are devices in any folder: written in place, never renamed
# over, and no file of that name is made.
@pytest.mark.skipif(not ON_WINE, reason="NUL is a device name on Windows only")
def test_windows_device_names(clip, tmp_path):
    path, _ = clip
    coded = tmp_path / "coded.wav"
    run("encode", path, coded)
    for name in ("NUL", "nul", str(tmp_path / "nul.wav")):
        run("encode", path, name)
        run("decode", coded, name)
    assert sorted(os.listdir(tmp_path)) == ["clip.wav", "coded.wav"]


def coded_forms():
    """The stored forms encode --help offers, each with an output name (a
    form the command gains joins the table by itself)."""
    found = re.search(r"--format TEXT:\{([^}]*)\}", run("encode", "--help").stdout)
    names = {"raw": ".raw", "ima4-caf": ".caf", "ima4-aiff": ".aifc", "c-array": ".h"}
    return [(f, names.get(f, ".wav")) for f in found[1].split(",")]


def excerpts(tmp_path, seconds):
    """Excerpts of the corpus where it is made (five channels at 44.1 kHz,
    one at 22.05 kHz), else of the test signal."""
    corpus = pathlib.Path(os.environ.get("NIBWELL_CORPUS", "/work/corpus"))
    out = []
    for name, ch, start in (("music-synth_s44.wav", 2, 20), ("speech-alsa_m22.wav", 1, 3)):
        dest = tmp_path / f"{pathlib.Path(name).stem}-{seconds}s.wav"
        if (corpus / name).exists():
            subprocess.run(["sox", corpus / name, dest, "trim", str(start), str(seconds)],
                           check=True)
        else:
            dest.write_bytes(wav_bytes(signal_frames(int(seconds * 22050), ch, ch), 22050))
        out.append(dest)
    return out


class Pattern(str):
    """A wildcard: the Linux commands get the names a POSIX shell would
    expand it to, nibwell.exe the pattern itself."""


# nibwell.exe under Wine (or a build without libsndfile) writes the Linux
# command's bytes exactly: every form at levels 0 and 4 on one and on eight
# threads (excerpts of 3 s) and at level 9 (excerpts of 0.25 s, the search
# being slow), and decodes and inspects each form alike. Where the Linux
# command refuses (a headerless stream of five channels), it refuses in the
# same words with the same exit code. A non-ASCII name, a wildcard and a
# pipe give the same bytes too.
@pytest.mark.skipif("NIBWELL_REFERENCE" not in os.environ,
                    reason="needs the Linux command to compare against (NIBWELL_REFERENCE)")
def test_same_bytes_as_the_linux_command(tmp_path):
    # Each command writes into a folder of its own: a C array names itself
    # after its file, so the files' names must be the same.
    sides = (("side-ref", [os.environ["NIBWELL_REFERENCE"]]), ("side-new", CMD))
    for folder, _ in sides:
        (tmp_path / folder).mkdir()
    mine = tmp_path / "@"

    def both(*args, stdin=None, out=None):
        """Runs both commands, "@" in an argument standing for the folder of
        each, and holds their exit codes, messages and outputs (a file, a
        folder's files, or stdout for "-") equal."""
        seen = []
        for folder, cmd in sides:
            named = []
            for a in args:
                a_side = str(a).replace("@", folder)
                if isinstance(a, Pattern) and not (cmd is CMD and ON_WINE):
                    where = pathlib.Path(a_side)
                    named += sorted(str(f) for f in where.parent.glob(where.name))
                else:
                    named.append(a_side)
            p = subprocess.run([*cmd, *named], input=stdin, capture_output=True, timeout=120)
            target = pathlib.Path(str(out if out is not None else named[-1]).replace("@", folder))
            if str(target) == "-":
                got = p.stdout
            elif target.is_dir():
                got = {f.name: f.read_bytes() for f in sorted(target.iterdir())}
            else:
                got = target.read_bytes() if p.returncode == 0 else target.exists()
            seen.append((p.returncode, p.stderr.decode().replace(folder, "@"), got))
        assert seen[0] == seen[1], args
        return seen[0][0] == 0
    forms, long = coded_forms(), excerpts(tmp_path, 3)
    for src in long + excerpts(tmp_path, 0.25):
        fmt = chunks(src.read_bytes())[b"fmt "]
        ch, rate = struct.unpack_from("<HI", fmt, 2)
        short = "0.25s" in src.name
        settings = [("-9", 8)] if short else [("-0", 1), ("-0", 8), ("-4", 1), ("-4", 8)]
        for form, ext in forms:
            coded = mine / f"{src.stem}-{form}{ext}"
            for level, threads in settings:
                if not both("encode", "-q", "-f", level, "-j", threads, "--format", form, src,
                            coded):
                    break
            else:
                given = str(coded).replace("@", "side-ref")
                raw = ["--channels", ch, "--rate", rate] if form == "raw" else []
                both("decode", "-q", "-f", *raw, given, mine / f"pcm-{src.stem}-{form}.wav")
                both("inspect", *raw, given, out="-")
    mono = long[1]
    # Formats are named in the same words with libsndfile and without.
    wide = tmp_path / "24-bit.wav"
    subprocess.run(["sox", mono, "-b", "24", wide], check=True)
    both("inspect", wide, out="-")
    both("inspect", "--json", wide, out="-")
    named = tmp_path / "Ελληνικά 日本語 ü.wav"
    named.write_bytes(mono.read_bytes())
    both("encode", "-q", "-f", named, mine / "ü.wav")
    both("encode", "-q", "--format", "xbox-wav", "-", "-", stdin=mono.read_bytes(), out="-")
    both("decode", "-q", "-", "-", stdin=(tmp_path / "side-ref" / "ü.wav").read_bytes(),
         out="-")
    both("encode", "-q", "-o", mine / "many", Pattern(tmp_path / "*3s.wav"), out=mine / "many")
    assert sorted(os.listdir(tmp_path / "side-new" / "many")) == sorted(f.name for f in long)
