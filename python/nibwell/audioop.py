"""lin2adpcm and adpcm2lin as Python's audioop module had them (it left the
standard library in 3.13): the same bytes and states by default, and
nibwell's encoders when asked. A program moves over by changing
`import audioop` into `from nibwell import audioop`."""
import sys

import numpy as np

from . import _arrays as arr
from ._errors import OK, ArgumentError, error_for
from ._library import current
from ._toolkit_encoder import make_encoder

# What audioop raised for a bad width or a fragment of partial samples.
error = ArgumentError

_CLASSIC = "classic"


def _width(width, call):
    if isinstance(width, bool) or width not in (1, 2, 3, 4):
        raise ArgumentError(call, "width", f"must be 1, 2, 3 or 4, got {width!r}")
    return width


def _state(state, call):
    if state is None:
        return 0, 0
    try:
        predictor, index = state
    except (TypeError, ValueError):
        raise ArgumentError(call, "state", "needs None or a pair (predictor, index)") from None
    predictor = arr.int_arg(predictor, call, "state", -32768, 32767)
    index = arr.int_arg(index, call, "state", 0, 88)
    return predictor, index


# audioop read and wrote samples in the machine's byte order.
_ORDER = "<" if sys.byteorder == "little" else ">"


def _to_16(fragment, width, call):
    """Each sample's top 16 bits, as audioop coded every width."""
    data = arr.byte_array(fragment, call, "fragment")
    if data.size % width:
        raise ArgumentError(call, "fragment", f"not a whole number of {width}-byte samples")
    if width == 1:
        return data.view(np.int8).astype(np.int32) << 8
    samples = data.reshape(-1, width)
    top = samples[:, width - 2:] if _ORDER == "<" else samples[:, :2]
    return np.ascontiguousarray(top).view(_ORDER + "i2")[:, 0].astype(np.int32)


def _from_16(y, width):
    """Samples of `width` bytes whose top 16 bits are y, the rest 0."""
    if width == 1:
        return (y >> 8).astype(np.int8).tobytes()
    out = np.zeros((y.size, width), np.uint8)
    top = y.astype(_ORDER + "i2").view(np.uint8).reshape(-1, 2)
    if _ORDER == "<":
        out[:, width - 2:] = top
    else:
        out[:, :2] = top
    return out.tobytes()


def lin2adpcm(fragment, width, state, *, level=None, encoder=None):
    """Codes `fragment` (samples of `width` bytes) into IMA ADPCM, two codes
    a byte, the first in the high nibble, from `state` (None: (0, 0)).
    Returns (bytes, state); pass the state to the next call to go on. By
    default the codes are audioop's own (the classic coder); level= or
    encoder= (an encoder's text, as encode() takes it) choose one of
    nibwell's, which code the same stream with less error. As audioop did,
    an odd sample count codes the last sample into the state, not the bytes."""
    call = "lin2adpcm"
    width = _width(width, call)
    predictor, index = _state(state, call)
    x = _to_16(fragment, width, call)
    toolkit = current().toolkit()
    if level is None and encoder is None:
        encoder = _CLASSIC
    e = make_encoder(toolkit, call, level, encoder, None)
    codes = np.empty(x.size, np.uint8)
    out = np.zeros(2, np.int32)
    x = np.ascontiguousarray(x, np.int32)
    code = toolkit.nibwell_encode(e, arr.address(x), None, x.size, predictor, index,
                                  arr.address(codes), arr.address(out), None)
    if code != OK:
        raise error_for(code, call, None, toolkit.nibwell_strerror(code).decode())
    n = x.size // 2
    packed = (codes[0:2 * n:2] << 4 | codes[1:2 * n:2]).astype(np.uint8)
    return packed.tobytes(), (int(out[0]), int(out[1]))


def adpcm2lin(adpcm, width, state):
    """Decodes IMA ADPCM bytes, the first code of each in the high nibble,
    from `state` (None: (0, 0)) into samples of `width` bytes. Returns
    (bytes, state), as audioop did."""
    call = "adpcm2lin"
    width = _width(width, call)
    predictor, index = _state(state, call)
    data = arr.byte_array(adpcm, call, "adpcm")
    codes = np.empty(2 * data.size, np.uint8)
    codes[0::2] = data >> 4
    codes[1::2] = data & 15
    y = np.empty(codes.size, np.int16)
    out = np.zeros(2, np.int32)
    toolkit = current().toolkit()
    code = toolkit.nibwell_decode(arr.address(codes), codes.size, predictor, index,
                                  arr.address(y), arr.address(out))
    if code != OK:
        raise error_for(code, call, "state", toolkit.nibwell_strerror(code).decode())
    return _from_16(y, width), (int(out[0]), int(out[1]))
