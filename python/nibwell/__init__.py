"""nibwell: IMA ADPCM encoders and decoders, and the host toolkit, from Python."""
from ._coders import beam4, greedy, info, pc_decode, xbox_decode
from ._errors import (ArgumentError, CallbackError, FormatError, LoadError, MirrorError,
                      NibwellError, OutOfMemoryError, SelectionError)
from ._library import Library, load
from ._records import State, WideStats, XboxStats
from ._wide import policies, wide

__all__ = [
    "ArgumentError", "CallbackError", "FormatError", "Library", "LoadError", "MirrorError",
    "NibwellError", "OutOfMemoryError", "SelectionError", "State", "WideStats", "XboxStats",
    "beam4", "greedy", "info", "load", "pc_decode", "policies", "wide", "xbox_decode",
]
