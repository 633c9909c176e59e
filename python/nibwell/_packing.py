"""Packing of one-code-per-byte streams into the stored nibble layouts and Xbox blocks."""
import numpy as np

from . import _arrays as arr
from ._errors import ArgumentError
from ._library import current

XBOX_CODES = 63  # a block's header holds its first sample; 63 codes follow


def _codes(x, call, name, ndim=1):
    return arr.integers(x, call, name, np.uint8, 0, 15, ndim=ndim)


def pack_mono(codes):
    """Two codes a byte, low nibble first, as pc_decode reads one channel."""
    c = _codes(codes, "pack_mono", "codes")
    out = np.empty((c.size + 1) // 2, np.uint8)
    current().toolkit().nibwell_pack_mono(arr.address(c), c.size, arr.address(out))
    return out.tobytes()


def pack_stereo(left, right):
    """One code of each channel a byte, the left in the low nibble."""
    a = _codes(left, "pack_stereo", "left")
    b = _codes(right, "pack_stereo", "right")
    if a.size != b.size:
        raise ArgumentError("pack_stereo", "right", f"needs {a.size} codes like left, got "
                            f"{b.size}")
    out = np.empty(a.size, np.uint8)
    current().toolkit().nibwell_pack_stereo(arr.address(a), arr.address(b), a.size,
                                         arr.address(out))
    return out.tobytes()


def pack_xbox(first_samples, step_indices, codes):
    """Xbox ADPCM blocks from their headers and codes: first_samples and
    step_indices of shape (channels,) and codes of shape (channels, 63) make
    one block; a leading axis of blocks, (blocks, channels) and (blocks,
    channels, 63), makes them one after another. Returns 36 bytes per channel
    per block."""
    call = "pack_xbox"
    c = np.asarray(codes)
    if c.ndim == 2:
        c = c[np.newaxis]
    if c.ndim != 3 or c.shape[2] != XBOX_CODES or not 1 <= c.shape[1] <= 8:
        raise ArgumentError(call, "codes", f"needs shape (channels, 63) or (blocks, channels, "
                            f"63) for 1 .. 8 channels, got {np.shape(codes)}")
    blocks, channels, _ = c.shape
    c = _codes(c, call, "codes", ndim=3)
    heads = []
    for name, values, dtype, lo, hi in (("first_samples", first_samples, np.int16, -32768, 32767),
                                        ("step_indices", step_indices, np.int32, 0, 88)):
        v = np.asarray(values)
        v = v.reshape(1, -1) if v.ndim == 1 else v
        if v.shape != (blocks, channels):
            raise ArgumentError(call, name, f"needs shape ({channels},) or ({blocks}, "
                                f"{channels}) to match codes, got {np.shape(values)}")
        heads.append(arr.integers(v, call, name, dtype, lo, hi, ndim=2))
    first, index = heads
    block_bytes = 36 * channels
    out = np.empty(blocks * block_bytes, np.uint8)
    pack = current().toolkit().nibwell_pack_xbox_block
    base = arr.address(out)
    for b in range(blocks):
        pack(channels, arr.address(first[b]), arr.address(index[b]), arr.address(c[b]),
             base + b * block_bytes)
    return out.tobytes()
