"""The command's Apple IMA4 forms (CAF and AIFF-C): other decoders on our
files, FFmpeg's files in ours, pipes, names, options, loops and levels."""
import json
import struct
import subprocess

import numpy as np
import pytest

from cli_command import CMD, SHELL_CMD
from test_cli import (INDEX_MOVE, STEPS, chunk_list, nibbles, read_pcm_wav, run, sh,
                      signal_frames, smpl_loops, snr, wav_bytes)

FORMS = {"ima4-caf": ".caf", "ima4-aiff": ".aifc"}


def be_chunks(blob, at, end, size_bytes):
    """(tag, offset of the body, size) of big-endian chunks from `at`."""
    while at + 4 + size_bytes <= end:
        tag = blob[at:at + 4]
        size = int.from_bytes(blob[at + 4:at + 4 + size_bytes], "big", signed=True)
        body = at + 4 + size_bytes
        yield tag, body, size
        if size < 0:
            return
        at = body + size + (size & 1 if size_bytes == 4 else 0)


def ima4_file(blob):
    """Our own reading of a CAF or AIFF-C file: channels, the packet bytes,
    and what the header says of the length (CAF's pakt as packets, valid,
    priming and remainder frames; AIFF-C's COMM frame count)."""
    if blob[:4] == b"caff":
        ch = said = data = None
        for tag, body, size in be_chunks(blob, 8, len(blob), 8):
            if tag == b"desc":
                assert blob[body + 8:body + 12] == b"ima4"
                ch = struct.unpack_from(">I", blob, body + 24)[0]
            elif tag == b"pakt":
                said = struct.unpack_from(">qqii", blob, body)
            elif tag == b"data":
                data = blob[body + 4:] if size < 0 else blob[body + 4:body + size]
        return ch, data, said
    assert blob[:4] == b"FORM" and blob[8:12] == b"AIFC"
    for tag, body, size in be_chunks(blob, 12, len(blob), 4):
        if tag == b"COMM":
            ch, said = struct.unpack_from(">HI", blob, body)
            assert blob[body + 18:body + 22] == b"ima4"
        elif tag == b"SSND":
            offset = struct.unpack_from(">I", blob, body)[0]
            data = blob[body + 8 + offset:] if size >= 0xFFFFFFFE else \
                blob[body + 8 + offset:body + size]
            return ch, data, said


def decode_codes(codes, predictor, index):
    """Shift-and-add decode from (predictor, index): the samples and the
    state after them."""
    out = []
    for c in codes:
        step = STEPS[index]
        diff = (step >> 3) + (step if c & 4 else 0) + (step >> 1 if c & 2 else 0) + \
            (step >> 2 if c & 1 else 0)
        predictor = max(-32768, min(32767, predictor - diff if c & 8 else predictor + diff))
        index = max(0, min(88, index + INDEX_MOVE[c & 7]))
        out.append(predictor)
    return out, (predictor, index)


def ref_decode_ima4(blob, continuing):
    """Decodes the packets by restarting from every header, or (continuing)
    keeping the running state when a header names its step index and a
    predictor within 127 of its own, as FFmpeg does."""
    ch, data, _ = ima4_file(blob)
    held = [(0, 0)] * ch
    chans = [[] for _ in range(ch)]
    for k in range(len(data) // (34 * ch)):
        for j in range(ch):
            p = data[34 * (k * ch + j):34 * (k * ch + j + 1)]
            pred, idx = struct.unpack(">h", bytes([p[0], p[1] & 0x80]))[0], p[1] & 0x7F
            if not (continuing and idx == held[j][1] and abs(pred - held[j][0]) <= 127):
                held[j] = (pred, min(idx, 88))
            out, held[j] = decode_codes(list(nibbles(p[2:])), *held[j])
            chans[j] += out
    return np.array(chans, dtype=np.int16).T


def ffmpeg_pcm(path, ch):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype="<i2").reshape(-1, ch)


# FFmpeg plays our files as we decode them, and so does a decoder that
# restarts from every header; it plays the last packet's padding too, as it
# takes no length from pakt. A CAF is exactly as long as the input (pakt:
# the packets, the input's frames, no priming, the rest of the last packet
# as remainder); AIFF-C keeps whole packets, and its COMM counts packets as
# Apple's files do. FFmpeg decodes one or two channels only (it downmixes
# more to stereo when it encodes), so wider files meet the references alone.
@pytest.mark.parametrize("form,channels,level,frames", [
    ("ima4-caf", 1, "-0", 3001), ("ima4-caf", 2, "-5", 3001), ("ima4-aiff", 2, "-0", 3001),
    ("ima4-aiff", 1, "-9", 3001), ("ima4-caf", 1, "-2", 1), ("ima4-caf", 2, "-1", 64 * 40),
    ("ima4-caf", 3, "-0", 700), ("ima4-aiff", 5, "-4", 700), ("ima4-caf", 8, "-1", 129),
    ("ima4-aiff", 8, "-0", 64 * 9),
])
def test_other_decoders_play_our_files(tmp_path, form, channels, level, frames):
    pcm = signal_frames(frames, channels, 7)
    src = tmp_path / "in.wav"
    src.write_bytes(wav_bytes(pcm, 22050))
    out = tmp_path / ("out" + FORMS[form])
    run("encode", "-q", level, src, out)
    blob = out.read_bytes()
    run("decode", out, tmp_path / "back.wav")
    ours = read_pcm_wav(tmp_path / "back.wav")
    restart = ref_decode_ima4(blob, continuing=False)
    np.testing.assert_array_equal(restart, ref_decode_ima4(blob, continuing=True))
    packets = -(-frames // 64)
    played = frames if form == "ima4-caf" else packets * 64
    assert len(ours) == played and len(restart) == packets * 64
    said = ima4_file(blob)[2]
    if form == "ima4-caf":
        assert said == (packets, frames, 0, packets * 64 - frames)
    else:
        assert said == packets
    np.testing.assert_array_equal(ours, restart[:played])
    if channels <= 2:
        np.testing.assert_array_equal(ffmpeg_pcm(out, channels), restart)
    if frames > 2000:  # a short one is all click
        assert snr(pcm, ours[:frames]) > 15
    info = json.loads(run("inspect", "--json", out).stdout)
    assert (info["form"], info["channels"], info["frames"]) == (form, channels, played)


# The last packet codes the input's last frame held to the packet's end:
# a file of 3001 frames holds the packets of that input padded to 3008, in
# both containers, so AIFF-C, which plays whole packets, ends on a hold
# rather than a jump to silence.
@pytest.mark.parametrize("level", ["-0", "-4"])
def test_last_packet_padded_with_the_last_frame(tmp_path, level):
    pcm = signal_frames(3001, 2, 4)
    padded = np.concatenate([pcm, np.repeat(pcm[-1:], 7, axis=0)])
    for name, x in (("cut", pcm), ("held", padded)):
        (tmp_path / f"{name}.wav").write_bytes(wav_bytes(x, 22050))
        for ext in (".caf", ".aifc"):
            run("encode", "-q", level, tmp_path / f"{name}.wav", tmp_path / f"{name}{ext}")
    for ext in (".caf", ".aifc"):
        cut, held = (ima4_file((tmp_path / f"{n}{ext}").read_bytes())[1] for n in ("cut", "held"))
        assert len(cut) == 47 * 68 and cut == held


# FFmpeg's own files (its greedy encoder, which relies on the decoder
# keeping its state) decode in nibwell as FFmpeg decodes them.
@pytest.mark.parametrize("ext,channels", [(".caf", 1), (".aiff", 2)])
def test_ffmpeg_files_decode_as_ffmpeg_decodes_them(tmp_path, ext, channels):
    pcm = signal_frames(5000, channels, 3)
    src = tmp_path / "in.wav"
    src.write_bytes(wav_bytes(pcm, 22050))
    theirs = tmp_path / ("ff" + ext)
    subprocess.run(["ffmpeg", "-v", "error", "-i", src, "-c:a", "adpcm_ima_qt", theirs],
                   check=True)
    run("decode", theirs, tmp_path / "back.wav")
    ours = read_pcm_wav(tmp_path / "back.wav")
    ff = ffmpeg_pcm(theirs, channels)
    assert len(ours) >= 5000
    np.testing.assert_array_equal(ours, ff[:len(ours)])


# Through pipes: a stream's CAF says "to the end" (data size -1, no pakt)
# and an AIFF-C 0xFFFFFFFE sizes; both decode to the file path's samples
# (the CAF then with its last packet's padding).
@pytest.mark.parametrize("form", list(FORMS))
def test_pipes_give_the_file_paths_samples(tmp_path, form):
    pcm = signal_frames(4000, 2, 5)
    src = tmp_path / "in.wav"
    src.write_bytes(wav_bytes(pcm, 22050))
    n = SHELL_CMD
    streamed = sh(f"sox {src} -t wav - | {n} encode --format {form} - - | cat").stdout
    if form == "ima4-caf":
        data_at = streamed.index(b"data")
        assert streamed[data_at + 4:data_at + 12] == b"\xff" * 8 and b"pakt" not in streamed
    else:
        assert streamed[4:8] == b"\xff\xff\xff\xfe"
    piped = tmp_path / "piped.wav"
    p = sh(f"sox {src} -t wav - | {n} encode --format {form} - - | {n} decode - - "
           f"| sox -t wav - {piped}")
    assert p.returncode == 0, p.stderr
    coded = tmp_path / ("coded" + FORMS[form])
    run("encode", src, coded)
    run("decode", coded, tmp_path / "back.wav")
    back, got = read_pcm_wav(tmp_path / "back.wav"), read_pcm_wav(piped)
    assert len(got) == 63 * 64
    np.testing.assert_array_equal(got[:len(back)], back)
    # A regular file as stdout gets the file's bytes.
    with open(tmp_path / "stdout.out", "wb") as f:
        subprocess.run([*CMD, "encode", "--format", form, src, "-"], stdout=f, check=True)
    assert (tmp_path / "stdout.out").read_bytes() == coded.read_bytes()


# The names choose the form, and each round trip gives the same samples
# (AIFF-C with its last packet's padding); -o DIR names outputs by the form.
def test_names_choose_the_form(tmp_path):
    pcm = signal_frames(300, 1, 1)
    src = tmp_path / "in.wav"
    src.write_bytes(wav_bytes(pcm, 8000))
    backs = []
    for name, form in (("a.caf", "ima4-caf"), ("b.aif", "ima4-aiff"), ("c.AIFF", "ima4-aiff"),
                       ("d.aifc", "ima4-aiff")):
        run("encode", src, tmp_path / name)
        assert json.loads(run("inspect", "--json", tmp_path / name).stdout)["form"] == form
        run("decode", tmp_path / name, tmp_path / (name + ".wav"))
        backs.append(read_pcm_wav(tmp_path / (name + ".wav")))
    assert [len(b) for b in backs] == [300, 320, 320, 320]
    for b in backs[1:]:
        np.testing.assert_array_equal(b[:300], backs[0])
    assert snr(pcm, backs[0]) > 15
    run("encode", "--format", "ima4-aiff", "-o", tmp_path / "dir", src)
    assert (tmp_path / "dir" / "in.aifc").exists()


@pytest.mark.parametrize("args,why", [
    (["--format", "ima4-caf", "--block-size", "1024"],
     "--block-size applies to IMA WAV, not IMA4 CAF (its packets are 34 bytes per channel)"),
    (["--format", "ima4-aiff", "--pad-last"], "--pad-last applies to IMA WAV, not IMA4 AIFF-C"),
    (["--format", "ima4-caf", "--no-index-search"],
     "--no-index-search applies to IMA WAV and Xbox WAV, not IMA4 CAF"),
    (["--format", "ima4-aiff", "--index-search"],
     "--index-search applies to IMA WAV and Xbox WAV, not IMA4 AIFF-C"),
])
def test_options_that_do_not_apply_to_ima4(tmp_path, args, why):
    src = tmp_path / "in.wav"
    src.write_bytes(wav_bytes(signal_frames(300, 1, 1), 8000))
    p = run("encode", *args, src, tmp_path / "x.caf", ok=False)
    assert p.returncode == 2 and len(p.stderr.splitlines()) == 1 and why in p.stderr, p.stderr
    assert not (tmp_path / "x.caf").exists()
    nine = tmp_path / "nine.wav"
    nine.write_bytes(wav_bytes(signal_frames(300, 9, 1), 8000))
    p = run("encode", nine, tmp_path / "nine.caf", ok=False)
    assert p.returncode == 1 and "IMA4 holds 1 to 8 channels, not 9" in p.stderr


# Every level on a short excerpt is at least level 0.
def test_no_level_below_level_zero(tmp_path):
    pcm = signal_frames(4000, 1, 9)
    src = tmp_path / "in.wav"
    src.write_bytes(wav_bytes(pcm, 22050))
    got = []
    for level in range(10):
        out = tmp_path / f"l{level}.caf"
        run("encode", f"-{level}", src, out)
        run("decode", out, tmp_path / f"l{level}.wav")
        got.append(snr(pcm, read_pcm_wav(tmp_path / f"l{level}.wav")))
    assert min(got[1:]) >= got[0], got


# A WAV input's smpl loops go into the IMA4 container (CAF's markers,
# AIFF-C's MARK and INST), inspect lists them and says which start a
# packet, decode gives them back as smpl; a loop starting inside a packet
# is kept with a warning, and other chunks are not copied.
@pytest.mark.parametrize("form", list(FORMS))
def test_loops_go_through(tmp_path, form):
    pcm = signal_frames(6000, 1, 2)
    fmt = struct.pack("<HHIIHH", 1, 1, 22050, 44100, 2, 16)
    body = b"".join(t + struct.pack("<I", len(b)) + b for t, b in (
        (b"fmt ", fmt), (b"LIST", b"INFOINAM\x04\x00\x00\x00abc\x00"),
        (b"smpl", smpl_loops((640, 3200), (100, 5000))), (b"data", pcm.tobytes())))
    src = tmp_path / "in.wav"
    src.write_bytes(b"RIFF" + struct.pack("<I", len(body) + 4) + b"WAVE" + body)
    out = tmp_path / ("out" + FORMS[form])
    p = run("encode", src, out)
    assert "samples 100 .. 4999 starts inside a packet" in p.stderr
    assert "the chunks 'LIST' are not copied" in p.stderr
    loops = json.loads(run("inspect", "--json", out).stdout)["ima4"]["loops"]
    assert [(m["start"], m["end"], m["on_packet_boundary"]) for m in loops] == \
        [(640, 3200, True), (100, 5000, False)]
    assert "inside a packet" in run("inspect", out).stdout
    run("decode", out, tmp_path / "back.wav")
    smpl = dict(chunk_list((tmp_path / "back.wav").read_bytes()))[b"smpl"]
    assert struct.unpack_from("<6I", smpl, 36)[2:4] == (640, 3199)
    assert struct.unpack_from("<6I", smpl, 60)[2:4] == (100, 4999)
    assert b"INST" in out.read_bytes() if form == "ima4-aiff" else b"mark" in out.read_bytes()
    # Without the input's metadata the loop the encode honours is still kept,
    # as in WAV outputs.
    run("encode", "-f", "--no-metadata", src, out)
    loops = json.loads(run("inspect", "--json", out).stdout)["ima4"]["loops"]
    assert [(m["start"], m["end"]) for m in loops] == [(640, 3200)]
