"""lin2adpcm and adpcm2lin against Python's own audioop, where this Python still has it."""
import warnings

import numpy as np
import pytest

import nibwell
from nibwell import audioop as ours

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    theirs = pytest.importorskip("audioop")  # removed from Python 3.13


STATES = [None, (0, 0), (1234, 40), (-32768, 88), (32767, 0)]


# Random bytes of every width (so every sample value, clamps at both ends
# included), every length parity, several starting states: the same bytes
# and the same state both ways, and decoding gives audioop's samples.
@pytest.mark.parametrize("width", [1, 2, 3, 4])
def test_the_same_bytes_and_states_as_audioop(width):
    rng = np.random.default_rng(width)
    for frames in (0, 1, 2, 3, 1001):
        fragment = rng.integers(0, 256, frames * width, dtype=np.uint8).tobytes()
        for state in STATES:
            coded = ours.lin2adpcm(fragment, width, state)
            assert coded == theirs.lin2adpcm(fragment, width, state), (frames, state)
            assert ours.adpcm2lin(coded[0], width, state) == \
                theirs.adpcm2lin(coded[0], width, state), (frames, state)


# Each piece goes on from the state the last one returned: the classic
# coder gives one call's bytes; the middle search, which commits its paths
# at its own spans, other codes, but a decoder of the pieces ends in the
# state they returned.
def test_a_stream_in_pieces_continues_from_each_state():
    x = (np.sin(np.arange(4000) * 0.02) * 20000).astype(np.int16).tobytes()
    for level in (None, 4):
        whole, end = ours.lin2adpcm(x, 2, None, level=level)
        parts, state = b"", None
        for at in range(0, len(x), 1000):  # 500 samples a piece: whole bytes
            piece, state = ours.lin2adpcm(x[at:at + 1000], 2, state, level=level)
            parts += piece
        assert theirs.adpcm2lin(parts, 2, None)[1] == state
        if level is None:
            assert parts == whole and state == end


def test_nibwell_encoders_code_the_same_stream_with_less_error():
    t = np.arange(30000)
    x = (9000 * np.sin(t / 7.1) + 4000 * np.sign(np.sin(t / 97.0))).astype(np.int16)
    errors = {}
    for level in (None, 4, 9):
        coded, _ = nibwell.lin2adpcm(x.tobytes(), 2, None, level=level)
        y = np.frombuffer(theirs.adpcm2lin(coded, 2, None)[0], np.int16)
        errors[level] = float(((y.astype(float) - x) ** 2).sum())
    assert errors[4] < errors[None] and errors[9] <= errors[4]
    by_text, _ = nibwell.lin2adpcm(x.tobytes(), 2, None, encoder=nibwell.presets()[4])
    assert by_text == nibwell.lin2adpcm(x.tobytes(), 2, None, level=4)[0]


@pytest.mark.parametrize("call, argument", [
    (lambda: ours.lin2adpcm(b"\x00\x00\x00", 2, None), "fragment"),
    (lambda: ours.lin2adpcm(b"\x00\x00", 5, None), "width"),
    (lambda: ours.lin2adpcm(b"\x00\x00", 2, (0, 89)), "state"),
    (lambda: ours.lin2adpcm(b"\x00\x00", 2, (32768, 0)), "state"),
    (lambda: ours.lin2adpcm(b"\x00\x00", 2, (1,)), "state"),
    (lambda: ours.adpcm2lin(b"\x00", 2, (0, -1)), "state"),
    (lambda: ours.lin2adpcm(b"\x00\x00", 2, None, level=10), "level"),
])
def test_what_audioop_refused_is_refused(call, argument):
    with pytest.raises(ours.error) as caught:
        call()
    assert caught.value.argument == argument and isinstance(caught.value, ValueError)
