"""nibwell: IMA ADPCM encoders and decoders, and the toolkit over them, from Python."""
from . import audioop
from ._coders import beam4, greedy, info, pc_decode, xbox_decode
from ._errors import (ArgumentError, CallbackError, FormatError, LoadError, MirrorError,
                      NibwellError, OutOfMemoryError, SelectionError)
from ._files import decode, encode, read_info
from ._library import Library, load
from ._packing import pack_mono, pack_stereo, pack_xbox
from ._records import State, WideStats, XboxStats
from ._records import WavInfoRecord as WavInfo
from ._toolkit_encoder import encoder_text, presets
from ._version import __version__
from ._wide import policies, wide
from .audioop import adpcm2lin, lin2adpcm

__all__ = [
    "ArgumentError", "CallbackError", "FormatError", "Library", "LoadError", "MirrorError",
    "NibwellError", "OutOfMemoryError", "SelectionError", "State", "WavInfo", "WideStats",
    "XboxStats", "DEFAULT_LEVEL", "LEVEL_MAX", "adpcm2lin", "audioop", "beam4", "decode",
    "encode", "encoder_text", "greedy", "info", "lin2adpcm", "load", "pack_mono", "pack_stereo",
    "pack_xbox", "pc_decode", "policies", "presets", "read_info", "wide", "xbox_decode",
]


def __getattr__(name):
    # The toolkit's own numbers, read from it when first asked for.
    from ._library import current
    if name == "DEFAULT_LEVEL":
        return current().toolkit().nibwell_level_default()
    if name == "LEVEL_MAX":
        return current().toolkit().nibwell_level_max()
    raise AttributeError(f"module 'nibwell' has no attribute {name!r}")
