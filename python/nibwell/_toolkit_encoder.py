"""The toolkit's encoder from a level or from its text, as every front end takes it."""
import ctypes

from ._errors import OK, ArgumentError
from ._library import current
from ._toolkit_exports import Encoder

TEXT_MAX = 128  # NIBWELL_ENCODER_TEXT_MAX


def make_encoder(toolkit, call, level, encoder, K):
    """An Encoder record from a level (None: the toolkit's default) or an
    encoder's text, with K replacing its survivors. A wide policy points
    into the text's buffer, which the record keeps alive."""
    e = Encoder()
    reason = ctypes.c_char_p()
    if encoder is not None:
        if level is not None:
            raise ArgumentError(call, "encoder", "give either a level or an encoder, not both")
        if not isinstance(encoder, str):
            raise ArgumentError(call, "encoder", f"needs the encoder's text, got "
                                f"{type(encoder).__name__}")
        text = ctypes.create_string_buffer(encoder.encode("utf-8", "replace"))
        if toolkit.nibwell_encoder_parse(text, e, ctypes.byref(reason)) != OK:
            raise ArgumentError(call, "encoder", f"{encoder!r}: {reason.value.decode()}")
        e.text = text
    else:
        level = toolkit.nibwell_level_default() if level is None else level
        if isinstance(level, bool) or not isinstance(level, int) or \
                toolkit.nibwell_preset(level, e) != OK:
            raise ArgumentError(call, "level", f"must be 0 .. {toolkit.nibwell_level_max()}, "
                                f"got {level!r}")
    if K is not None:
        if isinstance(K, bool) or not isinstance(K, int) or not 1 <= K <= 64:
            raise ArgumentError(call, "K", f"must lie in 1 .. 64, got {K!r}")
        e.survivors = K
        if toolkit.nibwell_encoder_check(e, ctypes.byref(reason)) != OK:
            raise ArgumentError(call, "K", reason.value.decode())
    return e


def canonical_text(toolkit, e):
    """The canonical text of a valid Encoder record."""
    buf = ctypes.create_string_buffer(TEXT_MAX)
    n = toolkit.nibwell_encoder_format(e, buf, TEXT_MAX)
    return buf.value.decode() if n > 0 else None


def presets():
    """The preset levels, as {level: the encoder's text}."""
    toolkit = current().toolkit()
    return {level: toolkit.nibwell_preset_text(level).decode()
            for level in range(toolkit.nibwell_level_max() + 1)}


def encoder_text(level=None, *, encoder=None, K=None):
    """The canonical text of the encoder that encode() would run for these
    arguments: what a report of the settings used shows. Raises
    ArgumentError with the toolkit's reason for a text it refuses."""
    toolkit = current().toolkit()
    return canonical_text(toolkit, make_encoder(toolkit, "encoder_text", level, encoder, K))
