"""The command's headerless layouts: start states, nibble orders, planar halves, and C arrays."""
import re
import shutil
import struct
import subprocess
import warnings

import numpy as np
import pytest

from cli_command import CMD, run_command

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop  # CPython's own DVI decoder (high nibble first), gone in 3.13
    except ImportError:
        audioop = None

# Plain IMA tables, written out here so the check does not lean on the code under test.
STEPS = [7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55,
         60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307,
         337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411,
         1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358,
         5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500,
         20350, 22385, 24623, 27086, 29794, 32767]
MOVES = [-1, -1, -1, -1, 2, 4, 6, 8]


def ref_decode(codes, predictor, index):
    out = []
    for c in codes:
        step = STEPS[index]
        diff = (step >> 3) + (step if c & 4 else 0) + (step >> 1 if c & 2 else 0) + \
            (step >> 2 if c & 1 else 0)
        predictor = max(-32768, min(32767, predictor - diff if c & 8 else predictor + diff))
        index = max(0, min(88, index + MOVES[c & 7]))
        out.append(predictor)
    return out


def ref_decode_layout(data, channels, start, high, planar):
    """The stream read by its layout's own words: frames x channels."""
    def pairs(blob):
        for b in blob:
            yield from ((b >> 4, b & 15) if high else (b & 15, b >> 4))
    if channels == 1:
        return np.array(ref_decode(list(pairs(data)), *start), np.int16)[:, None]
    if planar:
        half = len(data) // 2
        halves = [list(pairs(data[:half])), list(pairs(data[half:]))]
    else:
        codes = list(pairs(data))
        halves = [codes[0::2], codes[1::2]]
    return np.array([ref_decode(h, *start) for h in halves], np.int16).T


def run(*args, ok=True, **kw):
    p = run_command(list(map(str, args)), capture_output=True, timeout=60, **kw)
    if ok:
        assert p.returncode == 0, p.stderr.decode()
    return p


def wav(path, x, rate=16000):
    data = x.astype("<i2").tobytes()
    ch = x.shape[1]
    fmt = struct.pack("<HHIIHH", 1, ch, rate, rate * 2 * ch, 2 * ch, 16)
    body = b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)
    return path


def pcm(path):
    blob = path.read_bytes()
    at, ch, data = 12, 1, b""
    while at + 8 <= len(blob):
        tag, size = blob[at:at + 4], struct.unpack_from("<I", blob, at + 4)[0]
        if tag == b"fmt ":
            ch = struct.unpack_from("<H", blob, at + 10)[0]
        if tag == b"data":
            data = blob[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return np.frombuffer(data, "<i2").reshape(-1, ch)


def tone(frames, channels, seed=1):
    rng = np.random.default_rng(seed)
    t = np.arange(frames)[:, None]
    x = 8000 * np.sin(0.03 * t * (1 + np.arange(channels))) + rng.normal(0, 300, (frames, channels))
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


LAYOUTS = [  # channels, start, nibbles, planar
    (1, (0, 0), "low", False), (1, (-1500, 30), "high", False), (1, (32767, 88), "low", False),
    (2, (0, 0), "high", False), (2, (200, 12), "low", True), (2, (-32768, 5), "high", True),
]


@pytest.mark.parametrize("channels, start, order, planar", LAYOUTS)
def test_device_streams_and_c_arrays_round_trip(tmp_path, channels, start, order, planar):
    frames = 2001  # odd: a mono stream's and each planar half's last byte holds one code
    x = tone(frames, channels)
    src = wav(tmp_path / "in.wav", x)
    opts = ["--start", f"{start[0]},{start[1]}", "--nibbles", order] + (["--planar"] if planar else [])
    run("encode", "-3", *opts, src, tmp_path / "dev.raw")
    data = (tmp_path / "dev.raw").read_bytes()
    assert len(data) == {1: (frames + 1) // 2, 2: 2 * ((frames + 1) // 2) if planar else frames}[channels]
    want = ref_decode_layout(data, channels, start, order == "high", planar)
    run("decode", "--channels", channels, "--rate", 16000, *opts, tmp_path / "dev.raw",
        tmp_path / "dev.wav")
    np.testing.assert_array_equal(pcm(tmp_path / "dev.wav"), want)
    if audioop and order == "high" and (channels == 1 or planar):
        half = len(data) // channels
        for j in range(channels):
            got, _ = audioop.adpcm2lin(data[j * half:(j + 1) * half], 2, start)
            np.testing.assert_array_equal(np.frombuffer(got, "<i2"), want[:, j])
    # The same stream as a C array: the same bytes, read back to the exact length.
    run("encode", "-3", *opts, src, tmp_path / "dev.c")
    text = (tmp_path / "dev.c").read_text()
    body = text[text.index("{") + 1:text.index("}")]
    assert bytes(int(v, 16) for v in re.findall(r"0x[0-9a-f]{2}", body)) == data
    for name, value in [("CHANNELS", channels), ("START_PREDICTOR", start[0]),
                        ("START_INDEX", start[1]), ("HIGH_NIBBLE_FIRST", int(order == "high")),
                        ("PLANAR", int(planar)), ("RATE", 16000), ("FRAMES", frames),
                        ("BYTES", len(data))]:
        assert re.search(rf"#define DEV_{name} {value}\b", text), name
    run("decode", tmp_path / "dev.c", tmp_path / "dev-c.wav")
    np.testing.assert_array_equal(pcm(tmp_path / "dev-c.wav"), want[:frames])


def test_c_arrays_compile_as_c99_and_cxx_and_link(tmp_path):
    cc, cxx = shutil.which("gcc"), shutil.which("g++")
    if not cc or not cxx:
        pytest.skip("needs gcc and g++")
    src = wav(tmp_path / "in.wav", tone(777, 2))
    empty = wav(tmp_path / "empty.wav", np.zeros((0, 1), np.int16))
    run("encode", "-0", "--planar", src, tmp_path / "7 chime.h")
    run("encode", "-0", empty, tmp_path / "empty.c")
    main = tmp_path / "main.c"
    main.write_text('#include "7 chime.h"\n#include "7 chime.h"\n#include "empty.c"\n'
                    "int main(void) {\n"
                    "    return !(sizeof adpcm_7_chime == ADPCM_7_CHIME_BYTES &&\n"
                    "             ADPCM_7_CHIME_FRAMES == 777 && ADPCM_7_CHIME_CHANNELS == 2 &&\n"
                    "             ADPCM_7_CHIME_PLANAR == 1 && EMPTY_BYTES == 0 && empty[0] == 0);\n"
                    "}\n")
    for compiler, flags in [(cc, ["-std=c99", "-pedantic", "-x", "c"]), (cxx, ["-x", "c++"])]:
        exe = tmp_path / "main"
        p = subprocess.run([compiler, "-Wall", "-Wextra", "-Werror", *flags, str(main), "-o",
                            str(exe)], capture_output=True, text=True)
        assert p.returncode == 0, p.stderr
        assert subprocess.run([str(exe)]).returncode == 0, compiler
    # The array has C linkage in C++ too: one definition a C program links to.
    p = subprocess.run([cxx, "-Wall", "-Wextra", "-Werror", "-x", "c++", "-c",
                        str(tmp_path / "7 chime.h"), "-o", str(tmp_path / "a.o")],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    syms = subprocess.run(["nm", str(tmp_path / "a.o")], capture_output=True, text=True).stdout
    assert re.search(r" R adpcm_7_chime$", syms, re.M), syms
    run("decode", tmp_path / "empty.c", tmp_path / "empty-back.wav")
    assert pcm(tmp_path / "empty-back.wav").shape == (0, 1)


@pytest.mark.parametrize("output, name", [
    ("chime.c", "chime"), ("3-chime.c", "adpcm_3_chime"), ("my sound.v2.h", "my_sound_v2"),
    ("int.c", "adpcm_int"), ("__x.h", "adpcm__x"), ("Ünï.c", "adpcm__n__"), (".c", "adpcm"),
])
def test_c_array_names_come_from_the_stem(tmp_path, output, name):
    run("encode", "-0", wav(tmp_path / "in.wav", tone(10, 1)), tmp_path / output)
    assert f"const uint8_t {name}[] = {{" in (tmp_path / output).read_text()


def test_c_arrays_through_pipes_and_edited_by_hand(tmp_path):
    x = tone(3001, 1)
    src = wav(tmp_path / "in.wav", x)
    p = run("encode", "--format", "c-array", "--nibbles", "high", "-", "-",
            input=src.read_bytes())
    text = p.stdout.decode()
    assert "const uint8_t adpcm[] = {" in text
    run("decode", "-", tmp_path / "piped.wav", input=p.stdout)
    # Comments, other spacing, CRLF lines and decimal bytes read the same.
    edited = re.sub(r"0x([0-9a-f]{2}),", lambda m: f"{int(m.group(1), 16)} /* b */,\n", text)
    (tmp_path / "edited.h").write_bytes(("// by hand\n" + edited).replace("\n", "\r\n").encode())
    run("decode", tmp_path / "edited.h", tmp_path / "edited.wav")
    np.testing.assert_array_equal(pcm(tmp_path / "edited.wav"), pcm(tmp_path / "piped.wav"))
    assert pcm(tmp_path / "piped.wav").shape == (3001, 1)
    broken = text.replace("0x", "0z", 1)
    (tmp_path / "broken.c").write_text(broken)
    p = run("decode", tmp_path / "broken.c", tmp_path / "b.wav", ok=False)
    assert p.returncode == 1 and b"not a byte" in p.stderr and not (tmp_path / "b.wav").exists()


def test_planar_halves_from_a_pipe_equal_those_of_a_file(tmp_path):
    # A file's length is known: the second half is placed as it is coded. A
    # pipe's is not: it is held to the end. Decoding reads a file's halves
    # where they lie and a pipe's once gathered.
    src = wav(tmp_path / "in.wav", tone(70001, 2))
    opts = ["--planar", "--nibbles", "high", "--start", "-7,3"]
    run("encode", "-1", *opts, src, tmp_path / "file.raw")
    piped = run("encode", "-1", *opts, "--format", "raw", "-", tmp_path / "pipe.raw",
                input=src.read_bytes())
    assert piped.stdout == b""
    data = (tmp_path / "file.raw").read_bytes()
    assert (tmp_path / "pipe.raw").read_bytes() == data
    want = ref_decode_layout(data, 2, (-7, 3), True, True)
    shape = ["--channels", 2, "--rate", 16000, *opts]
    run("decode", *shape, tmp_path / "file.raw", tmp_path / "a.wav")
    run("decode", *shape, "-", tmp_path / "b.wav", input=data)
    np.testing.assert_array_equal(pcm(tmp_path / "a.wav"), want)
    np.testing.assert_array_equal(pcm(tmp_path / "b.wav"), want)


@pytest.mark.parametrize("args, words", [
    (["encode", "--planar", "--format", "raw", "IN", "-"], "cannot go to a pipe"),
    (["encode", "--planar", "--format", "c-array", "IN", "-"], "cannot go to a pipe"),
    (["encode", "--start", "0,89", "IN", "o.raw"], "step index must lie in 0..88"),
    (["encode", "--start", "40000,0", "IN", "o.raw"], "predictor must lie in -32768..32767"),
    (["encode", "--start", "1;2", "IN", "o.raw"], "--start takes PRED,INDEX"),
    (["encode", "--nibbles", "high", "IN", "o.wav"], "not IMA WAV"),
    (["encode", "--planar", "MONO", "o.raw"], "need 2 channels"),
    (["decode", "--start", "1,1", "C", "o.wav"], "not a C array (which says its own)"),
    (["decode", "--channels", "2", "C", "o.wav"], "not a C array"),
    (["decode", "--nibbles", "high", "W", "o.wav"], "not IMA WAV (which says its own)"),
])
def test_layout_options_refused_in_one_line(tmp_path, args, words):
    stereo = wav(tmp_path / "in.wav", tone(100, 2))
    mono = wav(tmp_path / "mono.wav", tone(100, 1))
    run("encode", mono, tmp_path / "c.c")
    run("encode", mono, tmp_path / "w.wav")
    names = {"IN": stereo, "MONO": mono, "C": tmp_path / "c.c", "W": tmp_path / "w.wav"}
    p = run(*[names.get(a, tmp_path / a if a.startswith("o.") else a) for a in args], ok=False)
    err = p.stderr.decode()
    assert p.returncode != 0 and words in err and err.count("\n") == 1, err
    assert p.stdout == b"" and not list(tmp_path.glob("o.*"))


def test_inspect_names_the_layout(tmp_path):
    src = wav(tmp_path / "in.wav", tone(400, 2))
    run("encode", "--planar", "--start", "9,9", src, tmp_path / "x.h")
    run("encode", "--nibbles", "high", src, tmp_path / "x.raw")
    out = run("inspect", "--json", tmp_path / "x.h").stdout.decode()
    assert '"form": "c-array"' in out and "start 9,9" in out and "planar" in out
    assert '"frames": 400' in out
    out = run("inspect", "--channels", "2", "--nibbles", "high", tmp_path / "x.raw").stdout.decode()
    assert "headerless IMA ADPCM nibble stream, high nibble first" in out
