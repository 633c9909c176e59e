"""ctypes prototypes and records of the toolkit's shared module."""
import ctypes
from ctypes import POINTER, Structure, c_char_p, c_int32, c_int64, c_size_t, c_void_p

from ._errors import LoadError

# The layout of the records below is that of this major version of
# nibwell_host.h; the loader refuses a toolkit of another.
VERSION_MAJOR = 2


class MidSettings(Structure):
    _fields_ = [("look", c_int32), ("fork", c_int32), ("cap", c_int32), ("band", c_int32),
                ("near_codes", c_int32), ("ends", c_int32), ("reserved", c_int32 * 6)]


class Encoder(Structure):
    _fields_ = [("kind", c_int32), ("survivors", c_int32), ("chunk", c_int64),
                ("policy", c_void_p), ("unchecked", c_int32), ("reserved", c_int32),
                ("mid", MidSettings)]


PROGRESS_FN = ctypes.CFUNCTYPE(None, c_void_p, c_int64, c_int64)


class Options(Structure):
    _fields_ = [("encoder", Encoder), ("carry_index", c_int32), ("threads", c_int32),
                ("progress", PROGRESS_FN), ("progress_user", c_void_p)]


class Layout(Structure):
    _fields_ = [("form", c_int32), ("channels", c_int32), ("rate", c_int32),
                ("block_align", c_int32), ("pad_last", c_int32), ("nibbles", c_int32),
                ("start_predictor", c_int32), ("start_index", c_int32), ("planar", c_int32),
                ("reserved", c_int32 * 3)]


class WavInfo(Structure):
    _fields_ = [("format_tag", c_int32), ("form", c_int32), ("channels", c_int32),
                ("rate", c_int32), ("block_align", c_int32), ("bits_per_sample", c_int32),
                ("samples_per_block", c_int32), ("reserved", c_int32), ("frames", c_int64),
                ("blocks", c_int64), ("data_offset", c_int64), ("data_length", c_int64)]


_prototypes = {
    "nibwell_host_version": (c_int32, []),
    "nibwell_strerror": (c_char_p, [c_int32]),
    "nibwell_encoder_parse": (c_int32, [c_char_p, POINTER(Encoder), POINTER(c_char_p)]),
    "nibwell_encoder_format": (c_int32, [POINTER(Encoder), c_char_p, c_size_t]),
    "nibwell_encoder_check": (c_int32, [POINTER(Encoder), POINTER(c_char_p)]),
    "nibwell_policy_check": (c_int32, [c_char_p]),
    "nibwell_policy_name": (c_char_p, [c_int32]),
    "nibwell_encode": (c_int32, [POINTER(Encoder), c_void_p, c_void_p, c_int64, c_int32,
                                 c_int32, c_void_p, c_void_p, c_void_p]),
    "nibwell_decode": (c_int32, [c_void_p, c_int64, c_int32, c_int32, c_void_p, c_void_p]),
    "nibwell_level_max": (c_int32, []),
    "nibwell_level_default": (c_int32, []),
    "nibwell_preset_text": (c_char_p, [c_int32]),
    "nibwell_preset": (c_int32, [c_int32, POINTER(Encoder)]),
    "nibwell_default_block_align": (c_int32, [c_int32, c_int32]),
    "nibwell_ima_block_samples": (c_int64, [c_int32, c_int32]),
    "nibwell_file_size": (c_int64, [POINTER(Layout), c_int64]),
    "nibwell_encode_file": (c_int32, [POINTER(Layout), POINTER(Options), c_void_p, c_int64,
                                      c_void_p, c_int64, POINTER(c_int64)]),
    "nibwell_wav_parse": (c_int32, [c_void_p, c_int64, POINTER(WavInfo), POINTER(c_char_p)]),
    "nibwell_decode_file": (c_int32, [c_void_p, c_int64, POINTER(WavInfo), c_void_p, c_int64]),
    "nibwell_xbox_file_stats": (c_int32, [c_void_p, c_int64, POINTER(WavInfo), c_void_p]),
    "nibwell_raw_frames": (c_int64, [POINTER(Layout), c_int64]),
    "nibwell_raw_decode": (c_int32, [POINTER(Layout), c_void_p, c_int64, c_void_p, c_int64]),
    "nibwell_ima_wav_decode": (c_int64, [c_void_p, c_int64, c_int32, c_int32, c_void_p,
                                         c_int64]),
    "nibwell_pack_mono": (None, [c_void_p, c_int64, c_void_p]),
    "nibwell_pack_stereo": (None, [c_void_p, c_void_p, c_int64, c_void_p]),
    "nibwell_pack_xbox_block": (None, [c_int32, c_void_p, c_void_p, c_void_p, c_void_p]),
}


# What a library must have to be taken for the toolkit at all.
REQUIRED = ("nibwell_host_version", "nibwell_strerror", "nibwell_encode")


def missing(cdll):
    """The required toolkit functions this library lacks."""
    return [name for name in REQUIRED if not hasattr(cdll, name)]


class ToolkitExports:
    """The toolkit's functions of one loaded shared module, typed. One that
    this build lacks fails when called, naming itself, rather than at load."""

    def __init__(self, cdll, path):
        self.path = path
        for name, (restype, argtypes) in _prototypes.items():
            fn = getattr(cdll, name, None)
            if fn is None:
                continue
            fn.restype = restype
            fn.argtypes = argtypes
            setattr(self, name, fn)

    def __getattr__(self, name):
        if name in _prototypes:
            raise LoadError("load", None, f"the toolkit at {self.path} lacks {name}")
        raise AttributeError(name)
