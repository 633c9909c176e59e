"""Headerless streams from a start state, high nibble first and in planar halves, from Python."""
import warnings

import numpy as np
import pytest

import nibwell
from conftest import make_signal

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    try:
        import audioop as stdlib_audioop  # CPython's own decoder, gone in 3.13
    except ImportError:
        stdlib_audioop = None


def split(codes, nibbles):
    """Mono codes packed two a byte, the earlier in the half `nibbles` names."""
    c = np.append(codes, np.zeros(codes.size % 2, np.uint8)).astype(np.uint8)
    first, second = c[0::2], c[1::2]
    return (first << 4 | second if nibbles == "high" else second << 4 | first).tobytes()


SHAPES = [  # channels, start, nibbles, planar
    (1, (0, 0), "low", False), (1, (-1234, 40), "high", False),
    (2, (300, 12), "high", False), (2, (0, 0), "low", True), (2, (-32768, 88), "high", True),
]


@pytest.mark.parametrize("channels, start, nibbles, planar", SHAPES)
def test_raw_options_pack_the_greedy_codes_from_the_start(channels, start, nibbles, planar):
    frames = 1001
    x = np.stack([make_signal("tone", frames, seed=3 + j) // 2 for j in range(channels)])
    data = nibwell.encode(x if channels == 2 else x[0], 8000, "raw", level=0, start=start,
                          nibbles=nibbles, planar=planar)
    codes = [nibwell.greedy(x[j], start)[0] for j in range(channels)]
    if channels == 1 or planar:
        want = b"".join(split(c, nibbles) for c in codes)
    else:
        hi, lo = (codes[0], codes[1]) if nibbles == "high" else (codes[1], codes[0])
        want = (hi << 4 | lo).astype(np.uint8).tobytes()
    assert data == want
    y, rate = nibwell.decode(data, form="raw", channels=channels, rate=8000, start=start,
                             nibbles=nibbles, planar=planar)
    assert rate == 8000 and y.shape[0] == channels and y.shape[1] in (frames, frames + 1)
    if stdlib_audioop is not None and nibbles == "high" and (channels == 1 or planar):
        # Python's own audioop decodes the DVI order from a given state.
        half = len(data) // channels
        for j in range(channels):
            pcm, _ = stdlib_audioop.adpcm2lin(data[j * half:(j + 1) * half], 2, start)
            assert np.array_equal(np.frombuffer(pcm, "<i2"), y[j])


@pytest.mark.parametrize("kwargs, argument", [
    ({"start": (32768, 0)}, "start"), ({"start": (0, 89)}, "start"), ({"start": 5}, "start"),
    ({"nibbles": "middle"}, "nibbles"), ({"planar": True, "mono": True}, "planar"),
])
def test_bad_raw_options_name_the_argument(kwargs, argument):
    x = make_signal("tone", 64, seed=1)
    samples = x if kwargs.pop("mono", False) else np.stack([x, x])
    with pytest.raises(nibwell.ArgumentError) as e:
        nibwell.encode(samples, 8000, "raw", **kwargs)
    assert e.value.argument == argument


def test_raw_options_belong_to_raw_streams():
    x = make_signal("tone", 64, seed=1)
    with pytest.raises(nibwell.ArgumentError):
        nibwell.encode(x, 8000, "ima-wav", nibbles="high")
    wav = nibwell.encode(x, 8000, "ima-wav")
    with pytest.raises(nibwell.ArgumentError):
        nibwell.decode(wav, start=(5, 5))
    with pytest.raises(nibwell.FormatError):
        nibwell.decode(b"\x00" * 5, form="raw", channels=2, planar=True)
