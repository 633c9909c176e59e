"""The wide search from Python: a Python callable choosing survivors, or the
toolkit's C policies with no Python in the per-sample loop."""
import ctypes

import numpy as np

from . import _arrays as arr
from . import _select
from ._coders import check_result, step_index_fault
from ._errors import ERR_ARG, ERR_SELECTION, OK, ArgumentError
from ._library import current
from ._toolkit_exports import Encoder
from ._records import State, WideStats

K_MAX = 64
ENCODER_WIDE_FAST = 2
ENCODER_WIDE = 3


def wide(samples, K=16, state=(0, 0), weights=None, fast=False, select=None, policy=None,
         stats=False, unchecked=False):
    """Wide search keeping up to K (1 .. 64) paths, each scored by the sum of
    weights[t] * error[t]**2 (weights None: all 1.0).

    Survivors are chosen by, in this order of precedence:
    - select: a callable(costs, K) -> K distinct indices into costs, called
      whenever more than K coder states compete; costs is a read-only view of
      the candidates' costs in ascending coder-state order, valid during the
      call. In fast mode it is asked only where the K-th and (K+1)-th costs tie;
    - policy: the name and parameters of one of the toolkit's C policies
      ("cheapest", "diverse:2", "lookahead:2:2"; see policies()), plain mode;
    - neither: the K cheapest, chosen in C.
    A C policy in plain mode runs under the toolkit's search mirror, which
    checks every offer against its own and raises MirrorError on a mismatch;
    unchecked=True turns those checks off.
    Returns (codes, state), and with stats=True (codes, state, WideStats)."""
    x = arr.samples32(samples, "wide")
    predictor, step_index = arr.state_arg(state, "wide")
    k = arr.int_arg(K, "wide", "K")
    if select is not None and policy is not None:
        raise ArgumentError("wide", "policy", "give either select or policy, not both")
    codes = np.empty(x.size, np.uint8)
    out = np.zeros(2, np.int32)
    counters = np.zeros(4, np.int64)
    faults = [step_index_fault(step_index),
              ("K", not 1 <= k <= K_MAX, f"must lie in 1 .. {K_MAX}, got {k}")]
    if select is not None:
        _by_callable(x, weights, predictor, step_index, k, fast, select, codes, out, counters,
                     faults)
    else:
        _by_policy(x, weights, predictor, step_index, k, fast, policy, unchecked, codes, out,
                   counters, faults)
    result = codes, State(int(out[0]), int(out[1]))
    if stats:
        result += (WideStats(*(int(v) for v in counters)),)
    return result


def _by_callable(x, weights, predictor, step_index, k, fast, select, codes, out, counters,
                 faults):
    if not callable(select):
        raise ArgumentError("wide", "select", f"needs a callable, got {type(select).__name__}")
    w = np.ones(x.size) if weights is None else arr.reals(weights, x.size, "wide", "weights")
    # A K the module refuses still needs buffers to point at; it never reads them.
    ctx = _select.Context(select, k, k if 1 <= k <= K_MAX else 1)
    with _select.active(ctx):
        code = current().module.ima_wide(
            arr.address(x), arr.address(w), x.size, predictor, step_index, k, 1 if fast else 0,
            arr.address(ctx.costs), arr.address(ctx.selection), _select.answer,
            arr.address(codes), arr.address(out), arr.address(counters))
    if ctx.error is not None:
        raise ctx.error
    check_result(code, "wide", faults + nan_fault(code, w) + [
        ("select", code == ERR_SELECTION,
         "answered an invalid selection (an index repeated, outside 0 .. n - 1, or in fast "
         "mode dearer than the K-th cheapest of a repeated offer)")])


def nan_fault(code, w):
    # Fast mode cannot rank NaN costs; only a NaN weight makes them.
    nan = code == ERR_SELECTION and w is not None and bool(np.isnan(w).any())
    return [("weights", nan, "a NaN weight makes costs that fast mode cannot rank")]


def _by_policy(x, weights, predictor, step_index, k, fast, policy, unchecked, codes, out,
               counters, faults):
    toolkit = current().toolkit()
    if not 1 <= k <= K_MAX:  # the toolkit would read K = 0 as its default
        check_result(ERR_ARG, "wide", faults)
    if policy is not None and not isinstance(policy, str):
        raise ArgumentError("wide", "policy", f"needs a string, got {type(policy).__name__}")
    if fast and policy not in (None, "cheapest"):
        raise ArgumentError("wide", "policy", "fast mode keeps the K cheapest; policies run "
                            "in plain mode")
    # Fast mode keeps the K cheapest itself and runs no mirror: neither a
    # policy nor unchecked applies to it.
    policy_c = None if policy is None or fast else ctypes.create_string_buffer(
        policy.encode("utf-8"))
    encoder = Encoder(kind=ENCODER_WIDE_FAST if fast else ENCODER_WIDE, survivors=k,
                      policy=None if policy_c is None else ctypes.addressof(policy_c),
                      unchecked=1 if unchecked and not fast else 0)
    w = None if weights is None else arr.reals(weights, x.size, "wide", "weights")
    code = toolkit.nibwell_encode(encoder, arr.address(x), None if w is None else arr.address(w),
                               x.size, predictor, step_index, arr.address(codes),
                               arr.address(out), arr.address(counters))
    if code != OK and policy_c is not None:
        faults = faults + [("policy", toolkit.nibwell_policy_check(policy_c) != OK,
                            f"unknown policy or bad parameter: {policy!r}")]
    check_result(code, "wide", faults + nan_fault(code, w))


def policies():
    """The names of the toolkit's C policies."""
    toolkit = current().toolkit()
    names, i = [], 0
    while True:
        name = toolkit.nibwell_policy_name(i)
        if name is None:
            return names
        names.append(name.decode("ascii"))
        i += 1
