"""nibwell: IMA ADPCM encoders and decoders, and the host toolkit, from Python."""
from ._coders import beam4, greedy, info, pc_decode, xbox_decode
from ._errors import (ArgumentError, CallbackError, FormatError, LoadError, MirrorError,
                      NibwellError, OutOfMemoryError, SelectionError)
from ._files import decode, encode, read_info
from ._library import Library, load
from ._packing import pack_mono, pack_stereo, pack_xbox
from ._records import State, WideStats, XboxStats
from ._records import WavInfoRecord as WavInfo
from ._toolkit_encoder import DEFAULT_LEVEL, presets
from ._wide import policies, wide

__all__ = [
    "ArgumentError", "CallbackError", "FormatError", "Library", "LoadError", "MirrorError",
    "NibwellError", "OutOfMemoryError", "SelectionError", "State", "WavInfo", "WideStats",
    "XboxStats", "DEFAULT_LEVEL", "beam4", "decode", "encode", "greedy", "info", "load",
    "pack_mono", "pack_stereo", "pack_xbox", "pc_decode", "policies", "presets", "read_info",
    "wide", "xbox_decode",
]
