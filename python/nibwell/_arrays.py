"""Conversions of the caller's arguments into what the C functions take."""
import operator

import numpy as np

from ._errors import ArgumentError

INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1


def address(a):
    """The data pointer of an array, as ctypes takes a void pointer."""
    return a.__array_interface__["data"][0]


def _passes_as_is(a, dtype):
    return a.dtype == dtype and a.flags.c_contiguous and a.flags.aligned


def integers(x, call, name, dtype, lo, hi, ndim=1):
    """x as a C-contiguous array of `dtype`: passed through when it already is
    one, else converted once. Values outside lo .. hi are refused, never wrapped."""
    a = np.asarray(x)
    if a.ndim != ndim:
        raise ArgumentError(call, name, f"needs {ndim} dimension(s), got shape {a.shape}")
    if a.size == 0:
        return a if _passes_as_is(a, dtype) else np.zeros(a.shape, dtype)
    if a.dtype.kind not in "iu":
        raise ArgumentError(call, name, f"needs integers, got {a.dtype}")
    # The range is checked whatever the dtype: uint8 codes of 17 are as
    # wrong as int64 ones. Only a dtype that cannot hold a value outside
    # lo .. hi skips the scan.
    info = np.iinfo(a.dtype)
    if info.min < lo or info.max > hi:
        low, high = int(a.min()), int(a.max())
        if low < lo or high > hi:
            raise ArgumentError(call, name, f"values must lie in {lo} .. {hi}, got {low} .. {high}")
    if _passes_as_is(a, dtype):
        return a
    return np.ascontiguousarray(a, dtype=dtype)


def samples32(x, call, name="samples"):
    return integers(x, call, name, np.int32, INT32_MIN, INT32_MAX)


def reals(x, count, call, name):
    """x as `count` C-contiguous doubles, passed through or converted once."""
    a = np.asarray(x)
    if a.shape != (count,):
        raise ArgumentError(call, name, f"needs shape ({count},), got {a.shape}")
    if _passes_as_is(a, np.float64):
        return a
    if a.size and a.dtype.kind not in "fiu":
        raise ArgumentError(call, name, f"needs real numbers, got {a.dtype}")
    return np.ascontiguousarray(a, dtype=np.float64)


def byte_array(data, call, name="data"):
    """Coded bytes as a one-dimensional uint8 array, without a copy for bytes,
    bytearray, memoryview or a contiguous uint8 array."""
    if isinstance(data, np.ndarray):
        if data.ndim != 1 or data.dtype != np.uint8:
            raise ArgumentError(call, name, f"needs a one-dimensional uint8 array, got "
                                f"{data.dtype} of shape {data.shape}")
        return np.ascontiguousarray(data)
    try:
        view = memoryview(data)
    except TypeError:
        raise ArgumentError(call, name, f"needs bytes or a uint8 array, got "
                            f"{type(data).__name__}") from None
    if not view.contiguous:
        raise ArgumentError(call, name, "needs a contiguous buffer")
    return np.frombuffer(view.cast("B"), dtype=np.uint8)


def int_arg(value, call, name, lo=INT32_MIN, hi=INT32_MAX):
    """A Python integer argument that the C type can hold."""
    try:
        v = operator.index(value)
    except TypeError:
        raise ArgumentError(call, name, f"needs an integer, got {type(value).__name__}") from None
    if not lo <= v <= hi:
        raise ArgumentError(call, name, f"must lie in {lo} .. {hi}, got {v}")
    return v


def state_arg(state, call):
    """A coder state given as any pair (predictor, step index)."""
    try:
        predictor, step_index = state
    except (TypeError, ValueError):
        raise ArgumentError(call, "state", "needs a pair (predictor, step_index)") from None
    return int_arg(predictor, call, "state"), int_arg(step_index, call, "state")
