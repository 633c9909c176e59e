"""Every export through the binding gives the C results on the same inputs."""
import numpy as np
import pytest

import nibwell
from conftest import SIGNALS, make_signal


def cheapest(costs, k):
    return np.argsort(costs, kind="stable")[:k]


def split_codes(out, head):
    """result, state, the head's other int64 fields, codes of a c_results reply."""
    result, pred, step = np.frombuffer(out[:12], np.int32)
    fields = np.frombuffer(out[12:12 + 8 * head], np.int64)
    return int(result), (int(pred), int(step)), fields, np.frombuffer(out[12 + 8 * head:],
                                                                      np.uint8)


@pytest.mark.parametrize("kind", SIGNALS)
@pytest.mark.parametrize("state", [(0, 0), (-1200, 40), (32767, 88)])
def test_greedy_and_beam4_equal_c(c_results, kind, state):
    x = make_signal(kind, 3001, seed=1)
    codes, st = nibwell.greedy(x, state)
    result, c_state, _, c_codes = split_codes(c_results("greedy", state, x.tobytes()), 0)
    assert result == 0 and st == c_state and np.array_equal(codes, c_codes)
    for chunk in (1, 64, 5000):
        codes, st = nibwell.beam4(x, state, chunk=chunk)
        result, c_state, _, c_codes = split_codes(
            c_results("beam4", state + (chunk,), x.tobytes()), 0)
        assert result == 0 and st == c_state and np.array_equal(codes, c_codes)


@pytest.mark.parametrize("kind", SIGNALS)
@pytest.mark.parametrize("k, fast", [(1, False), (5, False), (16, True), (64, True)])
def test_wide_with_a_python_callable_equals_c(c_results, kind, k, fast):
    x = make_signal(kind, 700, seed=2)
    w = np.random.default_rng(3).uniform(0.25, 2.0, x.size)
    codes, st, stats = nibwell.wide(x, K=k, state=(100, 20), weights=w, fast=fast,
                                    select=cheapest, stats=True)
    out = c_results("wide", (100, 20, k, int(fast)), x.tobytes() + w.tobytes())
    result, c_state, c_stats, c_codes = split_codes(out, 4)
    assert result == 0 and st == c_state and np.array_equal(codes, c_codes)
    assert tuple(stats) == tuple(c_stats)


@pytest.mark.parametrize("channels", [1, 2])
def test_pc_decode_equals_c(c_results, channels):
    data = np.random.default_rng(4).integers(0, 256, 999, dtype=np.uint8)
    y = nibwell.pc_decode(data, channels)
    out = c_results("pc_decode", (channels,), data.tobytes())
    assert np.frombuffer(out[:4], np.int32)[0] == 0
    c_out = np.frombuffer(out[4:], np.int16)
    assert y.shape == (channels, 2 * data.size // channels)
    assert np.array_equal(y.ravel(), c_out)  # planar, channel after channel


@pytest.mark.parametrize("channels, extra", [(1, 0), (2, 17), (8, 35)])
def test_xbox_decode_equals_c(c_results, channels, extra):
    data = np.random.default_rng(5).integers(0, 256, 36 * channels * 3 + extra, dtype=np.uint8)
    y, stats = nibwell.xbox_decode(data.tobytes(), channels)
    out = c_results("xbox_decode", (channels,), data.tobytes())
    assert np.frombuffer(out[:4], np.int32)[0] == 0
    c_stats = np.frombuffer(out[4:44], np.int64)
    assert tuple(stats) == tuple(c_stats) and stats.blocks == 3 and stats.trailing_bytes == extra
    assert y.shape == (channels, 3 * 64)
    assert np.array_equal(y.ravel(), np.frombuffer(out[44:], np.int16))


def test_the_callable_sees_the_offered_costs_in_state_order():
    # One sample 5 from (0, 0): fifteen states (codes 0 and 8 merge), offered
    # with their squared errors in ascending predictor order.
    seen = []

    def pick_index_10(costs, k):
        seen.append((costs.copy(), k, costs.flags.writeable))
        return [10]

    codes, st, stats = nibwell.wide([5], K=1, select=pick_index_10, stats=True)
    costs, k, writeable = seen[0]
    expected = [256, 225, 169, 144, 81, 64, 36, 25, 16, 4, 1, 4, 9, 25, 36]
    assert len(seen) == 1 and k == 1 and not writeable
    assert costs.tolist() == expected
    assert codes.tolist() == [3] and st == (4, 0) and stats == (1, 1, 1, 0)
    # With room for all fifteen nobody is asked.
    codes, st, stats = nibwell.wide([5], K=16, select=pick_index_10, stats=True)
    assert len(seen) == 1 and codes.tolist() == [3] and stats == (1, 0, 0, 0)


@pytest.mark.parametrize("encode", [nibwell.greedy, lambda x, s: nibwell.beam4(x, s, chunk=100)],
                         ids=["greedy", "beam4"])
def test_a_stream_continues_across_calls(encode):
    x = make_signal("tone", 1000, seed=6)
    whole, end = encode(x, (0, 0))
    first, mid = encode(x[:600], (0, 0))
    second, end2 = encode(x[600:], mid)
    assert isinstance(mid, nibwell.State)
    assert np.array_equal(np.concatenate([first, second]), whole) and end2 == end
