"""Whole files through the toolkit alone: encode into the three stored forms, decode, read_info."""
import ctypes
import os

import numpy as np

from . import _arrays as arr
from ._errors import ERR_ARG, ERR_FORMAT, OK, ArgumentError, FormatError, error_for
from ._library import current
from ._records import WavInfoRecord, XboxStats
from ._toolkit_encoder import make_encoder
from ._toolkit_exports import PROGRESS_FN, Layout, Options, WavInfo

FORMS = {"ima-wav": 1, "xbox-wav": 2, "raw": 3}
FORM_NAMES = {v: k for k, v in FORMS.items()}
MAX_CHANNELS = {"ima-wav": 255, "xbox-wav": 8, "raw": 2}


def pcm16(samples, call):
    """Samples of shape (channels, frames), or (frames,) for mono, as
    interleaved int16 frames; mono int16 passes without a copy."""
    a = np.asarray(samples)
    if a.ndim == 1:
        a = a[np.newaxis, :]
    if a.ndim != 2:
        raise ArgumentError(call, "samples", f"needs shape (channels, frames), got {a.shape}")
    planar = arr.integers(a, call, "samples", np.int16, -32768, 32767, ndim=2) \
        if a.dtype != np.int16 else a
    return np.ascontiguousarray(planar.T)


def _layout_fault(toolkit, form, channels, rate, block_align):
    """The argument that makes a layout invalid, and why."""
    if not 1 <= channels <= MAX_CHANNELS[form]:
        return "samples", (f"{form} holds 1 .. {MAX_CHANNELS[form]} channels, got {channels} "
                           f"(samples go as (channels, frames))")
    if form != "raw" and not 1 <= rate < (1 << 31):
        return "rate", f"must lie in 1 .. {(1 << 31) - 1}, got {rate}"
    if form == "ima-wav" and block_align and toolkit.nibwell_ima_block_samples(block_align,
                                                                          channels) == 0:
        return "block_align", (f"{block_align} bytes cannot hold whole 4-byte words for "
                               f"{channels} channel(s)")
    return "block_align", "not accepted for this form"


NIBBLES = {"low": 0, "high": 1}


def _raw_fields(call, form, start, nibbles, planar, channels):
    """A headerless stream's start state, nibble order and halves as Layout
    fields; the block forms take none of them."""
    default = start in (None, (0, 0)) and nibbles in (None, "low") and not planar
    if form != "raw":
        if not default:
            raise ArgumentError(call, "form", "start, nibbles and planar describe a headerless "
                                f"stream (form='raw'), not {form}")
        return {}
    start = (0, 0) if start is None else start
    try:
        predictor, index = (int(v) for v in start)
    except (TypeError, ValueError):
        raise ArgumentError(call, "start", f"must be (predictor, index), got {start!r}") from None
    if not -32768 <= predictor <= 32767 or not 0 <= index <= 88:
        raise ArgumentError(call, "start", "needs a predictor in -32768 .. 32767 and a step "
                            f"index in 0 .. 88, got {start!r}")
    if (nibbles or "low") not in NIBBLES:
        raise ArgumentError(call, "nibbles", f"must be 'low' or 'high', got {nibbles!r}")
    if planar and channels != 2:
        raise ArgumentError(call, "planar", f"planar halves need 2 channels, got {channels}")
    return {"start_predictor": predictor, "start_index": index,
            "nibbles": NIBBLES[nibbles or "low"], "planar": 1 if planar else 0}


def encode(samples, rate, form="ima-wav", level=None, *, encoder=None, K=None,
           carry_index=False, threads=0, block_align=0, pad_last=False, path=None,
           progress=None, start=None, nibbles=None, planar=False):
    """Encodes 16-bit PCM, shape (channels, frames) or (frames,) for mono, into
    a whole file of `form`: "ima-wav" (WAV format 0x0011), "xbox-wav" (0x0069)
    or "raw" (a headerless nibble stream, 1 or 2 channels).

    A raw stream starts every channel from start=(predictor, index) (default
    (0, 0)), puts the earlier code of a byte in its nibbles="low" (default)
    or "high" half, and holds stereo interleaved, or with planar=True as two
    halves, channel 0's then channel 1's, each packed as a mono stream. The
    decoder must be given the same three.

    The encoder is a preset level 0 (fastest) .. 9 (strongest; by default the
    toolkit's default level, as the command's), or an encoder's text, as the
    command's --encoder takes it: encoder="wide:K=16:lookahead:2:2",
    "mid:K=2:look=3:fork=1:cap=1:near=3:ends=2", "classic" (presets() lists the
    levels' texts). K replaces the chosen encoder's survivors. Block forms
    search each block's starting step index unless carry_index=True;
    threads=0 uses every core, and the file is the same for every thread
    count. progress(done, total) is called now and then.
    Returns the file's bytes, or writes them to `path` (atomically) and returns None."""
    call = "encode"
    toolkit = current().toolkit()
    if form not in FORMS:
        raise ArgumentError(call, "form", f"must be one of {', '.join(FORMS)}, got {form!r}")
    pcm = pcm16(samples, call)
    frames, channels = pcm.shape
    e = make_encoder(toolkit, call, level, encoder, K)
    layout = Layout(form=FORMS[form], channels=channels,
                    rate=arr.int_arg(rate, call, "rate") if form != "raw" or rate else 0,
                    block_align=arr.int_arg(block_align, call, "block_align"),
                    pad_last=1 if pad_last else 0,
                    **_raw_fields(call, form, start, nibbles, planar, channels))
    options = Options(encoder=e, carry_index=1 if carry_index else 0,
                      threads=arr.int_arg(threads, call, "threads", 0))
    failure = []
    if progress is not None:
        def report(_user, done, total):
            if not failure:
                try:
                    progress(done, total)
                except BaseException as exc:  # noqa: B902 - kept and raised after the call
                    failure.append(exc)
        options.progress = PROGRESS_FN(report)
    size = toolkit.nibwell_file_size(layout, frames)
    if size < 0:
        argument, why = _layout_fault(toolkit, form, channels, layout.rate, layout.block_align)
        raise error_for(size, call, argument, why)
    out = np.empty(size, np.uint8)
    written = ctypes.c_int64(0)
    code = toolkit.nibwell_encode_file(layout, options, arr.address(pcm), frames, arr.address(out),
                                    size, ctypes.byref(written))
    if failure:
        raise failure[0]
    if code != OK:
        argument = "options" if code == ERR_ARG else None
        raise error_for(code, call, argument, toolkit.nibwell_strerror(code).decode())
    data = out[:written.value]
    if path is None:
        return data.tobytes()
    _write_atomically(path, data)
    return None


def _write_atomically(path, data):
    import tempfile  # only here: it costs a tenth of the package's import
    path = os.fspath(path)
    fd, tmp = tempfile.mkstemp(prefix=".nibwell-", dir=os.path.dirname(os.path.abspath(path)))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def _file_bytes(src, call):
    if isinstance(src, (str, os.PathLike)):
        with open(src, "rb") as f:
            return np.frombuffer(f.read(), np.uint8)
    return arr.byte_array(src, call, "src")


def _parse(toolkit, data, call):
    info = WavInfo()
    reason = ctypes.c_char_p()
    code = toolkit.nibwell_wav_parse(arr.address(data), data.size, info, ctypes.byref(reason))
    if code != OK:
        why = reason.value.decode() if reason.value else "not a WAV file"
        raise error_for(code, call, "src", why)
    return info


def _record(info):
    return WavInfoRecord(FORM_NAMES.get(info.form), info.format_tag, info.channels, info.rate,
                         info.block_align, info.bits_per_sample, info.samples_per_block,
                         info.frames, info.blocks, info.data_offset, info.data_length)


def read_info(src):
    """What a WAV file (a path, or its bytes) holds: a WavInfo record."""
    return _record(_parse(current().toolkit(), _file_bytes(src, "read_info"), "read_info"))


def decode(src, form=None, channels=None, rate=None, stats=False, *, start=None,
           nibbles=None, planar=False):
    """Decodes an IMA WAV or Xbox WAV file (a path, or its bytes) into
    (samples of shape (channels, frames), rate), exactly the stored length.
    A headerless stream needs form="raw" and its channels (1 or 2), and the
    start, nibbles and planar it was encoded with (as encode takes them); its
    rate, which it does not store, comes back as given. With stats=True a third
    item follows: the XboxStats of an Xbox file's whole data chunk, or None
    for the other forms."""
    call = "decode"
    data = _file_bytes(src, call)
    toolkit = current().toolkit()
    if form == "raw":
        channels = 1 if channels is None else channels
        if channels not in (1, 2):
            raise ArgumentError(call, "channels", f"a raw stream holds 1 or 2, got {channels!r}")
        layout = Layout(form=FORMS["raw"], channels=channels,
                        **_raw_fields(call, "raw", start, nibbles, planar, channels))
        frames = toolkit.nibwell_raw_frames(layout, data.size)
        if frames < 0:
            raise error_for(frames, call, "src", "planar halves of an odd length "
                            f"({data.size} bytes) cannot be split")
        out = np.empty((frames, channels), np.int16)
        code = toolkit.nibwell_raw_decode(layout, arr.address(data), data.size, arr.address(out),
                                          frames)
        if code != OK:
            raise error_for(code, call, "src", toolkit.nibwell_strerror(code).decode())
        result = np.ascontiguousarray(out.T), rate
        return result + (None,) if stats else result
    _raw_fields(call, form or "a WAV file", start, nibbles, planar, channels)
    if form not in (None, "ima-wav", "xbox-wav"):
        raise ArgumentError(call, "form", f"must be None, 'ima-wav', 'xbox-wav' or 'raw', "
                            f"got {form!r}")
    info = _parse(toolkit, data, call)
    stored = FORM_NAMES.get(info.form)
    if stored is None or (form is not None and form != stored):
        raise FormatError(call, "src", f"holds WAV format tag 0x{info.format_tag:04x}, not "
                          f"{form or 'IMA ADPCM or Xbox ADPCM'}", ERR_FORMAT)
    out = np.empty((info.frames, info.channels), np.int16)
    code = toolkit.nibwell_decode_file(arr.address(data), data.size, info, arr.address(out),
                                       info.frames)
    if code != OK:
        raise error_for(code, call, "src", toolkit.nibwell_strerror(code).decode())
    result = np.ascontiguousarray(out.T), info.rate
    if not stats:
        return result
    counters = None
    if stored == "xbox-wav":
        values = np.zeros(5, np.int64)
        code = toolkit.nibwell_xbox_file_stats(arr.address(data), data.size, info,
                                               arr.address(values))
        if code != OK:
            raise error_for(code, call, "src", toolkit.nibwell_strerror(code).decode())
        counters = XboxStats(*(int(v) for v in values))
    return result + (counters,)
