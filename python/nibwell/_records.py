"""The small records that calls take and return."""
from typing import NamedTuple


class State(NamedTuple):
    """A coder state: pass the one a call returns to the next to continue a stream."""
    predictor: int
    step_index: int


class WideStats(NamedTuple):
    """Counters of one wide call."""
    samples: int
    selections: int
    callbacks: int
    reselections: int


class XboxStats(NamedTuple):
    """The Xbox decoder's stream counters."""
    blocks: int
    clamped_indices: int
    reserved_nonzero: int
    discontinuities: int
    trailing_bytes: int
