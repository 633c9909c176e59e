"""Result codes and refused arguments become exceptions naming the call and the argument."""
import os
import subprocess
import sys

import numpy as np
import pytest

import nibwell
from conftest import ROOT

X = np.arange(0, 4000, 40, dtype=np.int32)


def cheapest(costs, k):
    return np.argsort(costs, kind="stable")[:k]


# (what, the call, the exception, the call and argument it names)
CASES = [
    ("step index 89", lambda: nibwell.greedy(X, (0, 89)), nibwell.ArgumentError, "greedy", "state"),
    ("step index -1", lambda: nibwell.beam4(X, (0, -1)), nibwell.ArgumentError, "beam4", "state"),
    ("chunk 0", lambda: nibwell.beam4(X, chunk=0), nibwell.ArgumentError, "beam4", "chunk"),
    ("K 0, callable", lambda: nibwell.wide(X, K=0, select=cheapest), nibwell.ArgumentError,
     "wide", "K"),
    ("K 65, K cheapest in C", lambda: nibwell.wide(X, K=65), nibwell.ArgumentError, "wide", "K"),
    ("K 0, policy", lambda: nibwell.wide(X, K=0, policy="cheapest"), nibwell.ArgumentError,
     "wide", "K"),
    ("unknown policy", lambda: nibwell.wide(X, policy="loudest"), nibwell.ArgumentError,
     "wide", "policy"),
    ("policy in fast mode", lambda: nibwell.wide(X, policy="diverse:2", fast=True),
     nibwell.ArgumentError, "wide", "policy"),
    ("layout 3", lambda: nibwell.pc_decode(b"\x12", 3), nibwell.ArgumentError, "pc_decode",
     "channels"),
    ("9 channels", lambda: nibwell.xbox_decode(bytes(36 * 9), 9), nibwell.ArgumentError,
     "xbox_decode", "channels"),
    ("0 channels", lambda: nibwell.xbox_decode(bytes(36), 0), nibwell.ArgumentError,
     "xbox_decode", "channels"),
    ("float samples", lambda: nibwell.greedy(X / 2.0), nibwell.ArgumentError, "greedy",
     "samples"),
    ("samples past 32 bits", lambda: nibwell.greedy(np.array([1 << 31])), nibwell.ArgumentError,
     "greedy", "samples"),
    ("two-dimensional samples", lambda: nibwell.beam4(X.reshape(2, -1)), nibwell.ArgumentError,
     "beam4", "samples"),
    ("weights too short", lambda: nibwell.wide(X, weights=np.ones(3), select=cheapest),
     nibwell.ArgumentError, "wide", "weights"),
    ("predictor past 32 bits", lambda: nibwell.greedy(X, (1 << 40, 0)), nibwell.ArgumentError,
     "greedy", "state"),
    ("index repeated", lambda: nibwell.wide(X, K=2, select=lambda c, k: [0, 0]),
     nibwell.SelectionError, "wide", "select"),
    ("index n", lambda: nibwell.wide(X, K=2, select=lambda c, k: [0, len(c)]),
     nibwell.SelectionError, "wide", "select"),
    ("too few indices", lambda: nibwell.wide(X, K=3, select=lambda c, k: [0, 1]),
     nibwell.SelectionError, "wide", "select"),
    ("float indices", lambda: nibwell.wide(X, K=2, select=lambda c, k: [0.0, 1.0]),
     nibwell.SelectionError, "wide", "select"),
    ("NaN weight, fast mode", lambda: nibwell.wide(X, weights=np.full(X.size, np.nan), fast=True),
     nibwell.SelectionError, "wide", "weights"),
    ("NaN weight, callable", lambda: nibwell.wide(X, weights=np.full(X.size, np.nan), fast=True,
                                                  select=cheapest), nibwell.SelectionError,
     "wide", "weights"),
    ("select and policy", lambda: nibwell.wide(X, select=cheapest, policy="cheapest"),
     nibwell.ArgumentError, "wide", "policy"),
    ("select not callable", lambda: nibwell.wide(X, select=3), nibwell.ArgumentError, "wide",
     "select"),
]


@pytest.mark.parametrize("call, error, name, argument", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_errors_name_the_call_and_the_argument(call, error, name, argument):
    with pytest.raises(error) as caught:
        call()
    e = caught.value
    assert isinstance(e, nibwell.NibwellError)
    assert (e.call, e.argument) == (name, argument)
    assert str(e).startswith(f"{name}: {argument}: ")
    if error is nibwell.ArgumentError:
        assert isinstance(e, ValueError)


def test_results_keep_the_library_code():
    with pytest.raises(nibwell.ArgumentError) as caught:
        nibwell.greedy(X, (0, 89))
    assert caught.value.code == -1
    with pytest.raises(nibwell.SelectionError) as caught:
        nibwell.wide(X, K=2, select=lambda c, k: [1, 1])
    assert caught.value.code == -4


def test_a_refused_work_buffer_is_an_out_of_memory_error():
    # The search's traceback needs 2 * K bytes a sample: 1 GiB here, above
    # the address space left to the child.
    script = f"""
import resource, sys
import numpy as np
sys.path.insert(0, {str(ROOT / 'python')!r})
import nibwell
nibwell.greedy([0])
x = np.zeros(8 << 20, np.int32)
used = int(open('/proc/self/statm').read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (400 << 20),) * 2)
try:
    nibwell.wide(x, K=64, fast=True)
except nibwell.OutOfMemoryError as e:
    print(e.call, e.code, isinstance(e, MemoryError))
"""
    out = subprocess.run([sys.executable, "-c", script], env=dict(os.environ),
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    assert out.split() == ["wide", "-2", "True"]
