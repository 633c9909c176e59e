"""The binding's exceptions: one hierarchy for every result code and load failure."""

# Result codes of the module and the toolkit, as their headers fix them.
OK = 0
ERR_ARG = -1
ERR_NOMEM = -2
ERR_CALLBACK = -3
ERR_SELECTION = -4
ERR_MIRROR = -5
ERR_FORMAT = -6
ERR_SPACE = -7


class NibwellError(Exception):
    """A nibwell call failed. `call` names the function, `argument` the
    argument at fault (or None), `code` the library's result code (or None
    for a failure found before reaching the library)."""

    def __init__(self, call, argument, message, code=None):
        self.call = call
        self.argument = argument
        self.code = code
        where = f"{call}: {argument}: " if argument else f"{call}: "
        super().__init__(where + message)


class ArgumentError(NibwellError, ValueError):
    """An argument is out of range or of the wrong kind; nothing was written."""


class OutOfMemoryError(NibwellError, MemoryError):
    """A work buffer could not be allocated."""


class CallbackError(NibwellError):
    """The selection callback refused to go on."""


class SelectionError(NibwellError):
    """The selection callback's answer was not a valid selection."""


class MirrorError(NibwellError):
    """The toolkit's search mirror disagreed with the module."""


class FormatError(NibwellError, ValueError):
    """A container is malformed or not supported."""


class LoadError(NibwellError, OSError):
    """The module or the toolkit could not be found, or is of another interface."""


_by_code = {
    ERR_ARG: ArgumentError,
    ERR_NOMEM: OutOfMemoryError,
    ERR_CALLBACK: CallbackError,
    ERR_SELECTION: SelectionError,
    ERR_MIRROR: MirrorError,
    ERR_FORMAT: FormatError,
}

_default_messages = {
    ERR_ARG: "out of range",
    ERR_NOMEM: "a work buffer could not be allocated",
    ERR_CALLBACK: "the selection callback refused",
    ERR_SELECTION: "the selection is not valid",
    ERR_MIRROR: "the search mirror disagreed with the module",
    ERR_FORMAT: "malformed or unsupported container",
    ERR_SPACE: "an output buffer was too small",
}


def error_for(code, call, argument=None, message=None):
    """The exception for a negative result code of `call`."""
    cls = _by_code.get(code, NibwellError)
    if message is None:
        message = _default_messages.get(code, f"unknown result code {code}")
    return cls(call, argument, message, code)
