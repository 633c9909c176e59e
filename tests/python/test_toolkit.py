"""The toolkit from Python: C policies, whole files in each form, packing."""
import io
import wave

import numpy as np
import pytest

import nibwell
from conftest import make_signal


def cheapest(costs, k):
    return np.argsort(costs, kind="stable")[:k]


def tone(channels, frames):
    return np.stack([make_signal("tone", frames, seed=10 + j) // 2 for j in range(channels)])


def snr(x, y):
    err = y.astype(float) - x
    return 10 * np.log10((x.astype(float) ** 2).sum() / (err ** 2).sum())


@pytest.mark.parametrize("k, fast", [(4, False), (16, False), (16, True)])
def test_c_policy_equals_the_same_choice_from_python(k, fast):
    x = make_signal("edges", 1500, 7)
    w = np.random.default_rng(8).uniform(0, 3, x.size)
    by_c = nibwell.wide(x, K=k, weights=w, fast=fast, policy="cheapest", stats=True)
    by_python = nibwell.wide(x, K=k, weights=w, fast=fast, select=cheapest, stats=True)
    assert np.array_equal(by_c[0], by_python[0]) and by_c[1:] == by_python[1:]
    unchecked = nibwell.wide(x, K=k, weights=w, fast=fast, unchecked=True, stats=True)
    assert np.array_equal(unchecked[0], by_c[0]) and unchecked[1:] == by_c[1:]
    unweighted = nibwell.wide(x, K=k, fast=fast)
    assert not np.array_equal(unweighted[0], by_c[0])  # the weights were used


@pytest.mark.parametrize("form, channels, frames, pad_last", [
    ("ima-wav", 1, 5000, False), ("ima-wav", 2, 4097, True), ("ima-wav", 3, 301, False),
    ("xbox-wav", 1, 64 * 5, False), ("xbox-wav", 8, 1000, False),
    ("raw", 1, 3001, False), ("raw", 2, 3001, False),
])
def test_a_round_trip_through_each_form(tmp_path, form, channels, frames, pad_last):
    x = tone(channels, frames)
    data = nibwell.encode(x, 22050, form, level=2, pad_last=pad_last)
    if form == "raw":
        y, rate = nibwell.decode(data, form="raw", channels=channels, rate=22050)
        y = y[:, :frames]  # a mono stream holds an even count
    else:
        y, rate = nibwell.decode(data)
        info = nibwell.read_info(data)
        assert (info.form, info.channels, info.rate, info.frames) == (form, channels, 22050,
                                                                      frames)
    assert rate == 22050 and y.shape == x.shape and y.dtype == np.int16
    assert snr(x, y) > 25
    path = tmp_path / "out.bin"
    assert nibwell.encode(x, 22050, form, level=2, pad_last=pad_last, path=path) is None
    assert path.read_bytes() == data
    if form != "raw":
        assert np.array_equal(nibwell.decode(path)[0], y) and nibwell.read_info(path) == info


def test_raw_streams_are_the_greedy_codes_packed_channel_by_channel():
    x = tone(2, 999)
    left, _ = nibwell.greedy(x[0])
    right, _ = nibwell.greedy(x[1])
    assert nibwell.encode(x, 8000, "raw", level=0) == nibwell.pack_stereo(left, right)
    assert nibwell.encode(x[0], 8000, "raw", level=0) == nibwell.pack_mono(left)
    assert nibwell.encode(x[0].astype(np.int16), 8000, "raw", encoder="greedy") == \
        nibwell.pack_mono(left)


@pytest.mark.parametrize("policy", ["diverse:2", "lookahead:2:2"])
def test_a_named_policy_codes_alike_through_wide_and_encode(policy):
    x = make_signal("edges", 2001, 14)
    codes, _ = nibwell.wide(x, K=8, policy=policy)
    assert not np.array_equal(codes, nibwell.wide(x, K=8)[0])
    raw = nibwell.encode(x, 8000, "raw", encoder=f"wide:K=8:{policy}")
    assert raw == nibwell.pack_mono(codes)
    # K over the text's own, as the command's -K.
    assert nibwell.encode(x, 8000, "raw", encoder=f"wide:K=3:{policy}", K=8) == raw


def test_xbox_files_decode_as_their_blocks_do():
    x = tone(2, 700)
    data = nibwell.encode(x, 44100, "xbox-wav", level=3)
    info = nibwell.read_info(data)
    blocks = data[info.data_offset:info.data_offset + info.data_length]
    planar, stats = nibwell.xbox_decode(blocks, 2)
    assert stats.blocks == info.blocks == 11 and stats.trailing_bytes == 0
    assert np.array_equal(nibwell.decode(data)[0], planar[:, :700])


def reconstructions(x, state):
    """What a decoder gives for greedy's codes of x: each prefix's final predictor."""
    return [nibwell.greedy(x[:t + 1], state)[1].predictor for t in range(len(x))]


def test_packed_nibbles_decode_to_the_encoders_reconstructions():
    x = make_signal("tone", 41, 11)
    codes, _ = nibwell.greedy(x)
    packed = nibwell.pack_mono(codes)
    assert len(packed) == 21 and packed[-1] >> 4 == 0
    assert nibwell.pc_decode(packed)[0, :41].tolist() == reconstructions(x, (0, 0))
    y = make_signal("edges", 41, 12)
    stereo = nibwell.pc_decode(nibwell.pack_stereo(codes, nibwell.greedy(y)[0]), 2)
    assert stereo.tolist() == [reconstructions(x, (0, 0)), reconstructions(y, (0, 0))]


def test_xbox_blocks_from_headers_and_codes():
    x = np.stack([make_signal(kind, 64 * 3, 13) for kind in ("tone", "edges")])
    firsts, indices, codes, want = [], [], [], []
    for b in range(3):
        block = x[:, 64 * b:64 * (b + 1)]
        index = [20 + b, 60 - b]
        firsts.append(block[:, 0])
        indices.append(index)
        codes.append([nibwell.greedy(block[j, 1:], (block[j, 0], index[j]))[0] for j in range(2)])
        want.append([[block[j, 0]] + reconstructions(block[j, 1:], (block[j, 0], index[j]))
                     for j in range(2)])
    data = nibwell.pack_xbox(firsts, indices, codes)
    planar, stats = nibwell.xbox_decode(data, 2)
    assert len(data) == 3 * 72 and stats.blocks == 3 and stats.reserved_nonzero == 0
    assert np.array_equal(planar, np.concatenate(want, axis=1))
    assert nibwell.pack_xbox(firsts[1], indices[1], codes[1]) == data[72:144]


def pcm_wav():
    f = io.BytesIO()
    with wave.open(f, "wb") as w:
        w.setnchannels(1), w.setsampwidth(2), w.setframerate(8000)
        w.writeframes(np.zeros(100, np.int16).tobytes())
    return f.getvalue()


X2 = tone(2, 500)
TOOLKIT_ERRORS = [
    ("unknown form", lambda: nibwell.encode(X2, 8000, "mp3"), nibwell.ArgumentError, "form"),
    ("level 10", lambda: nibwell.encode(X2, 8000, level=10), nibwell.ArgumentError, "level"),
    ("level and encoder", lambda: nibwell.encode(X2, 8000, level=1, encoder="greedy"),
     nibwell.ArgumentError, "encoder"),
    ("a policy for greedy", lambda: nibwell.encode(X2, 8000, encoder="greedy:cheapest"),
     nibwell.ArgumentError, "encoder"),
    ("unknown policy", lambda: nibwell.encode(X2, 8000, encoder="wide:x:1"),
     nibwell.ArgumentError, "encoder"),
    ("not a text", lambda: nibwell.encode(X2, 8000, encoder=4), nibwell.ArgumentError,
     "encoder"),
    ("K 65", lambda: nibwell.encode(X2, 8000, encoder="wide", K=65), nibwell.ArgumentError, "K"),
    ("K for greedy", lambda: nibwell.encode(X2, 8000, level=0, K=4), nibwell.ArgumentError, "K"),
    ("9 Xbox channels", lambda: nibwell.encode(tone(9, 100), 8000, "xbox-wav"),
     nibwell.ArgumentError, "samples"),
    ("3 raw channels", lambda: nibwell.encode(tone(3, 100), 8000, "raw"), nibwell.ArgumentError,
     "samples"),
    ("rate 0", lambda: nibwell.encode(X2, 0), nibwell.ArgumentError, "rate"),
    ("block align 3", lambda: nibwell.encode(X2, 8000, block_align=3), nibwell.ArgumentError,
     "block_align"),
    ("samples past 16 bits", lambda: nibwell.encode(X2 + 40000, 8000), nibwell.ArgumentError,
     "samples"),
    ("raw stream of 3 channels", lambda: nibwell.decode(b"\x00", form="raw", channels=3),
     nibwell.ArgumentError, "channels"),
    ("truncated file", lambda: nibwell.decode(nibwell.encode(X2, 8000)[:30]), nibwell.FormatError,
     "src"),
    ("PCM WAV", lambda: nibwell.decode(pcm_wav()), nibwell.FormatError, "src"),
    ("IMA WAV asked as Xbox", lambda: nibwell.decode(nibwell.encode(X2, 8000), form="xbox-wav"),
     nibwell.FormatError, "src"),
    ("code 16", lambda: nibwell.pack_mono([1, 16]), nibwell.ArgumentError, "codes"),
    ("code 17 of a uint8 array", lambda: nibwell.pack_mono(np.array([0, 17], np.uint8)),
     nibwell.ArgumentError, "codes"),
    ("stereo code 255 of a uint8 array",
     lambda: nibwell.pack_stereo(np.array([1], np.uint8), np.array([255], np.uint8)),
     nibwell.ArgumentError, "right"),
    ("Xbox step index 89 of an int32 array",
     lambda: nibwell.pack_xbox([0], np.array([89], np.int32), np.zeros((1, 63), np.uint8)),
     nibwell.ArgumentError, "step_indices"),
    ("stereo lengths", lambda: nibwell.pack_stereo([1, 2], [3]), nibwell.ArgumentError, "right"),
    ("Xbox step index 89", lambda: nibwell.pack_xbox([0], [89], np.zeros((1, 63), np.uint8)),
     nibwell.ArgumentError, "step_indices"),
    ("Xbox codes short", lambda: nibwell.pack_xbox([0], [0], np.zeros((1, 62), np.uint8)),
     nibwell.ArgumentError, "codes"),
]


@pytest.mark.parametrize("call, error, argument", [c[1:] for c in TOOLKIT_ERRORS],
                         ids=[c[0] for c in TOOLKIT_ERRORS])
def test_toolkit_errors_name_the_argument(call, error, argument):
    with pytest.raises(error) as caught:
        call()
    assert caught.value.argument == argument


def test_a_malformed_file_says_why():
    with pytest.raises(nibwell.FormatError) as caught:
        nibwell.read_info(b"RIFF\x10\x00\x00\x00WAVE")
    assert str(caught.value).startswith("read_info: src: ") and len(str(caught.value)) > 20


def test_progress_is_reported_and_its_exception_raised_after_the_call():
    x = tone(1, 20000)
    seen = []
    nibwell.encode(x, 8000, level=0, threads=1, progress=lambda d, t: seen.append((d, t)))
    assert seen and all(0 < d <= t == 20000 for d, t in seen)

    def stop(done, total):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        nibwell.encode(x, 8000, level=0, threads=1, progress=stop)


def test_levels_and_texts_are_the_toolkits():
    # The binding reads them from the library: nothing to keep in step by hand.
    import pathlib
    import re
    header = (pathlib.Path(__file__).parents[2] / "include" / "nibwell_host.h").read_text()
    assert nibwell.DEFAULT_LEVEL == int(re.search(r"#define NIBWELL_LEVEL_DEFAULT (\d+)",
                                                  header).group(1))
    assert nibwell.LEVEL_MAX == int(re.search(r"#define NIBWELL_LEVEL_MAX (\d+)", header).group(1))
    presets = nibwell.presets()
    assert sorted(presets) == list(range(nibwell.LEVEL_MAX + 1))
    x = tone(1, 3000)
    for level, text in presets.items():
        assert nibwell.encoder_text(level) == text
        assert nibwell.encode(x, 8000, "raw", encoder=text) == nibwell.encode(x, 8000, "raw",
                                                                              level=level)
    assert nibwell.encode(x, 8000) == nibwell.encode(x, 8000, level=nibwell.DEFAULT_LEVEL)
    assert nibwell.encoder_text(encoder="mid:ends=2:K=3") == "mid:K=3:ends=2"
    assert nibwell.encoder_text(4, K=8).startswith("mid:K=8:")
    with pytest.raises(nibwell.ArgumentError, match="look must lie in 0 .. 8"):
        nibwell.encoder_text(encoder="mid:look=9")


def test_the_classic_coder_is_reachable_by_its_text():
    # 6 from (0, 0): successive approximation takes code 3, the nearest is 4.
    assert nibwell.encode(np.array([6, 6]), 8000, "raw", encoder="classic")[0] & 15 == 3
    assert nibwell.encode(np.array([6, 6]), 8000, "raw", level=0)[0] & 15 == 4
    x = make_signal("tone", 999, 3)
    y, _ = nibwell.decode(nibwell.encode(x, 8000, "raw", encoder="classic"), form="raw")
    assert snr(x, y[0, :999]) > 20


def test_xbox_counters_come_with_a_decode_when_asked():
    x = tone(2, 700)
    data = nibwell.encode(x, 44100, "xbox-wav", level=3)
    info = nibwell.read_info(data)
    blocks = data[info.data_offset:info.data_offset + info.data_length]
    planar, want = nibwell.xbox_decode(blocks, 2)
    samples, rate, stats = nibwell.decode(data, stats=True)
    assert stats == want and rate == 44100 and np.array_equal(samples, planar[:, :700])
    assert nibwell.decode(nibwell.encode(x, 44100), stats=True)[2] is None
    assert nibwell.decode(b"\x00\x11", form="raw", stats=True)[2] is None


def test_file_functions_stand_on_the_toolkit_alone(monkeypatch):
    # encode, decode and read_info reach the codec only through the toolkit:
    # with every module export made to fail, they still work.
    lib = nibwell._library.current()
    lib.toolkit()

    class NoModule:
        def __getattr__(self, name):
            raise AssertionError(f"called the module's {name}")

    monkeypatch.setattr(lib, "module", NoModule())
    x = tone(2, 3000)
    for form in ("ima-wav", "xbox-wav", "raw"):
        data = nibwell.encode(x, 22050, form, level=1)
        if form == "raw":
            y, _ = nibwell.decode(data, form="raw", channels=2)
        else:
            y, _, _ = nibwell.decode(data, stats=True)
            assert nibwell.read_info(data).frames == 3000
        assert snr(x, y[:, :3000]) > 25
