"""The small records that calls take and return."""
from collections import namedtuple

# collections' named tuples rather than typing's: the binding imports fast.
State = namedtuple("State", "predictor step_index")
State.__doc__ = "A coder state: pass the one a call returns to the next to continue a stream."

WideStats = namedtuple("WideStats", "samples selections callbacks reselections")
WideStats.__doc__ = "Counters of one wide call."

XboxStats = namedtuple("XboxStats",
                       "blocks clamped_indices reserved_nonzero discontinuities trailing_bytes")
XboxStats.__doc__ = "The Xbox decoder's stream counters."

WavInfoRecord = namedtuple("WavInfo", "form format_tag channels rate block_align bits_per_sample "
                           "samples_per_block frames blocks data_offset data_length")
WavInfoRecord.__doc__ = ("What a WAV file holds: form is 'ima-wav', 'xbox-wav' or None for "
                         "another format; frames is the exact length.")
