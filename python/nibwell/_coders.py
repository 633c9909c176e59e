"""One function per export of the module: encoders and decoders over NumPy arrays."""
import numpy as np

from . import _arrays as arr
from ._errors import OK, error_for
from ._library import current
from ._records import State, XboxStats

STEP_INDEX_MAX = 88
XBOX_BLOCK_BYTES = 36
XBOX_BLOCK_SAMPLES = 64


def check_result(code, call, faults):
    """Raises the exception for a failed call. `faults` lists (argument,
    is_at_fault, message) for the arguments the library range-checks, so that
    a rejected call names the one at fault."""
    if code == OK:
        return
    argument = message = None
    for name, at_fault, why in faults:
        if at_fault:
            argument, message = name, why
            break
    raise error_for(code, call, argument, message)


def step_index_fault(step_index):
    return ("state", not 0 <= step_index <= STEP_INDEX_MAX,
            f"step index must lie in 0 .. {STEP_INDEX_MAX}, got {step_index}")


def info():
    """The module's identification: "nibwell abi=1 src=" and its source revision."""
    return current().module.info


def greedy(samples, state=(0, 0)):
    """Greedy encoder: the nearest code for each sample. Returns (codes, state)."""
    x = arr.samples32(samples, "greedy")
    predictor, step_index = arr.state_arg(state, "greedy")
    codes = np.empty(x.size, np.uint8)
    out = np.zeros(2, np.int32)
    code = current().module.ima_greedy(arr.address(x), x.size, predictor, step_index,
                                       arr.address(codes), arr.address(out))
    check_result(code, "greedy", [step_index_fault(step_index)])
    return codes, State(int(out[0]), int(out[1]))


def beam4(samples, state=(0, 0), chunk=1024):
    """Beam encoder keeping the four cheapest paths, committed every `chunk`
    samples. To continue a stream over calls, give every call but the last a
    whole number of chunks. Returns (codes, state)."""
    x = arr.samples32(samples, "beam4")
    predictor, step_index = arr.state_arg(state, "beam4")
    chunk = arr.int_arg(chunk, "beam4", "chunk", -(1 << 63), (1 << 63) - 1)
    codes = np.empty(x.size, np.uint8)
    out = np.zeros(2, np.int32)
    code = current().module.ima_beam4(arr.address(x), x.size, predictor, step_index, chunk,
                                      arr.address(codes), arr.address(out))
    check_result(code, "beam4", [step_index_fault(step_index),
                                 ("chunk", chunk < 1, f"must be at least 1, got {chunk}")])
    return codes, State(int(out[0]), int(out[1]))


def pc_decode(data, channels=1):
    """Decodes a headerless nibble stream: mono (two samples a byte) or
    stereo (one sample of each channel a byte). Returns int16 samples of
    shape (channels, n), every channel starting from (0, 0)."""
    d = arr.byte_array(data, "pc_decode")
    channels = arr.int_arg(channels, "pc_decode", "channels")
    out = np.empty(2 * d.size, np.int16)
    code = current().module.ima_pc_decode(arr.address(d), d.size, channels, arr.address(out))
    check_result(code, "pc_decode", [("channels", channels not in (1, 2),
                                      f"must be 1 or 2, got {channels}")])
    return out.reshape(channels, -1)


def xbox_decode(data, channels):
    """Decodes Xbox ADPCM blocks of 1 .. 8 channels. Returns the int16 samples
    of shape (channels, 64 * blocks) and the stream's XboxStats."""
    d = arr.byte_array(data, "xbox_decode")
    channels = arr.int_arg(channels, "xbox_decode", "channels")
    blocks = d.size // (XBOX_BLOCK_BYTES * channels) if channels > 0 else 0
    out = np.empty((max(channels, 1), blocks * XBOX_BLOCK_SAMPLES), np.int16)
    stats = np.zeros(5, np.int64)
    code = current().module.ima_xbox_decode(arr.address(d), d.size, channels, arr.address(out),
                                            arr.address(stats))
    check_result(code, "xbox_decode", [("channels", not 1 <= channels <= 8,
                                        f"must lie in 1 .. 8, got {channels}")])
    return out, XboxStats(*(int(v) for v in stats))
