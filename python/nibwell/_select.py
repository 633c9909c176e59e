"""The selection callback: one C entry point that finds the current call's
Python callable on a thread-local stack of contexts."""
import threading

import numpy as np

from ._errors import SelectionError
from ._exports import SELECT_FN

_local = threading.local()


class Context:
    """What one wide call's callback needs: the user's callable, K, the cost
    and selection arrays the module shares with it, and the first exception
    the callable raised."""

    __slots__ = ("select", "k", "costs", "offered", "selection", "error")

    def __init__(self, select, k, room):
        self.select = select
        self.k = k
        self.costs = np.zeros(16 * room, np.float64)
        self.offered = self.costs.view()
        self.offered.flags.writeable = False
        self.selection = np.zeros(room, np.int64)
        self.error = None


def _stack():
    stack = getattr(_local, "stack", None)
    if stack is None:
        stack = _local.stack = []
    return stack


def _answer(n):
    # Nothing may escape into C: every exception, KeyboardInterrupt included,
    # is kept for the caller and turned into a refusal.
    ctx = None
    try:
        ctx = _stack()[-1]
        picked = np.asarray(ctx.select(ctx.offered[:n], ctx.k))
        if picked.shape != (ctx.k,) or picked.dtype.kind not in "iu":
            raise SelectionError("wide", "select", f"must return {ctx.k} integer indices, "
                                 f"got {picked.dtype} of shape {picked.shape}")
        ctx.selection[:] = picked
        return 1
    except BaseException as e:  # noqa: B902 - re-raised by the wide call
        if ctx is not None and ctx.error is None:
            ctx.error = e
        return 0


answer = SELECT_FN(_answer)


class active:
    """Makes a context the current one on this thread for the length of a
    wide call; nested calls stack theirs above it."""

    def __init__(self, ctx):
        self.ctx = ctx

    def __enter__(self):
        _stack().append(self.ctx)
        return self.ctx

    def __exit__(self, *exc):
        _stack().pop()
        return False
