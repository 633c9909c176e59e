"""A Python selection callable: its exceptions, nested calls and threads."""
import threading
import traceback

import numpy as np
import pytest

import nibwell
from conftest import make_signal


def cheapest(costs, k):
    return np.argsort(costs, kind="stable")[:k]


class Boom(Exception):
    pass


@pytest.mark.parametrize("error", [Boom("third offer"), KeyboardInterrupt()])
def test_an_exception_in_the_callable_is_re_raised_with_its_traceback(error):
    calls = []

    def failing_select(costs, k):
        calls.append(len(costs))
        if len(calls) == 3:
            raise error
        return cheapest(costs, k)

    with pytest.raises(type(error)) as caught:
        nibwell.wide(make_signal("tone", 200, 1), K=2, select=failing_select)
    assert caught.value is error and len(calls) == 3  # the search stopped at once
    frames = [f.name for f in traceback.extract_tb(caught.value.__traceback__)]
    assert frames[-1] == "failing_select"
    # Nothing is left behind: the next call gets its own callable.
    codes, _ = nibwell.wide(make_signal("tone", 200, 1), K=2, select=cheapest)
    assert codes.size == 200


def test_writing_to_the_offered_costs_is_refused():
    def scribbler(costs, k):
        costs[0] = 0.0
        return cheapest(costs, k)

    with pytest.raises(ValueError, match="read-only"):
        nibwell.wide(make_signal("tone", 50, 1), K=2, select=scribbler)


def test_a_callable_that_calls_the_binding_again_gets_its_own_call():
    x = make_signal("edges", 300, 2)
    inner_x = make_signal("tone", 80, 3)
    expected_inner = nibwell.wide(inner_x, K=3, select=cheapest)
    inner_results = []

    def nested(costs, k):
        mine = costs.copy()
        if len(inner_results) < 5:
            inner_results.append(nibwell.wide(inner_x, K=3, select=cheapest))
            inner_results.append(nibwell.wide(inner_x, K=3, fast=True))
        assert np.array_equal(costs, mine)  # the inner calls left this offer alone
        return cheapest(costs, k)

    codes, st = nibwell.wide(x, K=4, select=nested)
    expected_codes, expected_state = nibwell.wide(x, K=4, select=cheapest)
    assert np.array_equal(codes, expected_codes) and st == expected_state
    assert len(inner_results) == 6
    for inner_codes, inner_state in inner_results:
        assert np.array_equal(inner_codes, expected_inner[0]) and inner_state == expected_inner[1]


def test_an_exception_in_a_nested_call_reaches_only_the_call_it_came_from():
    def inner_fails(costs, k):
        raise Boom("inner")

    caught = []

    def outer(costs, k):
        try:
            nibwell.wide([1, 900, -900, 5], K=1, select=inner_fails)
        except Boom as e:
            caught.append(e)
        return cheapest(costs, k)

    x = make_signal("tone", 60, 4)
    codes, _, stats = nibwell.wide(x, K=2, select=outer, stats=True)
    assert np.array_equal(codes, nibwell.wide(x, K=2, select=cheapest)[0])
    assert len(caught) == stats.callbacks == x.size


def test_calls_on_several_threads_each_see_their_own_callable():
    signals = [make_signal(kind, 2000, seed) for seed, kind in
               enumerate(["tone", "edges", "noise", "tone", "edges", "noise"])]
    expected = [nibwell.wide(x, K=3 + i, select=cheapest) for i, x in enumerate(signals)]
    results, errors = [None] * len(signals), []
    start = threading.Barrier(len(signals))

    def work(i):
        me = threading.get_ident()

        def own(costs, k):
            if threading.get_ident() != me or k != 3 + i:
                raise AssertionError("a callable ran for another thread's call")
            return cheapest(costs, k)
        try:
            start.wait()
            results[i] = nibwell.wide(signals[i], K=3 + i, select=own)
        except BaseException as e:
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(signals))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    for (codes, st), (want_codes, want_state) in zip(results, expected):
        assert np.array_equal(codes, want_codes) and st == want_state
