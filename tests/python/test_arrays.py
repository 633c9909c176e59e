"""Arrays reach C without a copy when they can, and are converted once, exactly, when not."""
import numpy as np
import pytest

import nibwell
from nibwell._library import current


@pytest.fixture
def seen(monkeypatch):
    """The arguments each export of the module received, call by call."""
    calls = {}
    module = current().module
    for name in ("ima_greedy", "ima_beam4", "ima_wide", "ima_pc_decode", "ima_xbox_decode"):
        real = getattr(module, name)

        def spy(*args, _real=real, _name=name):
            calls.setdefault(_name, []).append(args)
            return _real(*args)
        monkeypatch.setattr(module, name, spy)
    return calls


def data_pointer(a):
    return np.asarray(a).__array_interface__["data"][0]


def test_contiguous_arrays_of_the_right_dtype_are_passed_as_they_are(seen):
    x = np.arange(-500, 500, 3, dtype=np.int32)
    w = np.linspace(0.5, 1.5, x.size)
    nibwell.greedy(x)
    nibwell.beam4(x)
    nibwell.wide(x, K=2, weights=w, select=lambda c, k: np.argsort(c, kind="stable")[:k])
    assert seen["ima_greedy"][0][0] == data_pointer(x)
    assert seen["ima_beam4"][0][0] == data_pointer(x)
    assert seen["ima_wide"][0][:2] == (data_pointer(x), data_pointer(w))
    for data in (bytes(range(72)), bytearray(range(72)), np.arange(72, dtype=np.uint8)):
        nibwell.pc_decode(data)
        nibwell.xbox_decode(data, 2)
        expected = data_pointer(np.frombuffer(data, np.uint8))
        assert seen["ima_pc_decode"][-1][0] == seen["ima_xbox_decode"][-1][0] == expected


@pytest.mark.parametrize("x", [
    np.arange(-700, 700, 7, dtype=np.int16),
    np.arange(-700, 700, 7, dtype=np.int64),
    np.arange(-700, 700, 7, dtype=np.int32).repeat(2)[::2],  # strided
    np.arange(-700, 700, 7, dtype=np.int32).astype(">i4"),  # byte-swapped
    list(range(-700, 700, 7)),
], ids=["int16", "int64", "strided", "big-endian", "list"])
def test_other_integer_arrays_give_the_same_codes(seen, x):
    want, want_state = nibwell.greedy(np.arange(-700, 700, 7, dtype=np.int32))
    codes, st = nibwell.greedy(x)
    assert np.array_equal(codes, want) and st == want_state
    assert seen["ima_greedy"][-1][0] != data_pointer(x)


def test_outputs_are_fresh_arrays_of_the_documented_dtypes():
    codes, st = nibwell.greedy(np.zeros(10, np.int32))
    pcm = nibwell.pc_decode(b"\x00" * 6, 2)
    xbox, _ = nibwell.xbox_decode(bytes(36), 1)
    assert (codes.dtype, pcm.dtype, xbox.dtype) == (np.uint8, np.int16, np.int16)
    assert codes.flags.writeable and pcm.shape == (2, 6) and xbox.shape == (1, 64)
    assert type(st.predictor) is int and type(st.step_index) is int


def test_empty_input_keeps_the_state():
    for encode in (nibwell.greedy, nibwell.beam4,
                   lambda x, s: nibwell.wide(x, K=4, state=s, select=lambda c, k: 1 / 0)):
        codes, st = encode(np.zeros(0, np.int32), (123, 7))
        assert codes.size == 0 and st == (123, 7)
    assert nibwell.pc_decode(b"").shape == (1, 0)
