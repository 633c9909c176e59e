"""ctypes prototypes of the module's six exports."""
import ctypes
from ctypes import c_char_p, c_int32, c_int64, c_void_p

# Pointers go across as plain addresses (an array's data pointer), which
# costs ctypes the least per call.
SELECT_FN = ctypes.CFUNCTYPE(c_int32, c_int64)

_prototypes = {
    "nibwell_info": (c_char_p, []),
    "ima_greedy": (c_int32, [c_void_p, c_int64, c_int32, c_int32, c_void_p, c_void_p]),
    "ima_beam4": (c_int32, [c_void_p, c_int64, c_int32, c_int32, c_int64, c_void_p, c_void_p]),
    "ima_wide": (c_int32, [c_void_p, c_void_p, c_int64, c_int32, c_int32, c_int32, c_int32,
                           c_void_p, c_void_p, SELECT_FN, c_void_p, c_void_p, c_void_p]),
    "ima_pc_decode": (c_int32, [c_void_p, c_int64, c_int32, c_void_p]),
    "ima_xbox_decode": (c_int32, [c_void_p, c_int64, c_int32, c_void_p, c_void_p]),
}


class Exports:
    """The six functions of one loaded module, typed."""

    def __init__(self, cdll, path):
        self.path = path
        for name, (restype, argtypes) in _prototypes.items():
            fn = getattr(cdll, name)
            fn.restype = restype
            fn.argtypes = argtypes
            setattr(self, name, fn)
        self.info = self.nibwell_info().decode("ascii")
