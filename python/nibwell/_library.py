"""The loaded module and toolkit that the binding's functions call."""
import ctypes
import os
import threading

from . import _loader
from ._errors import LoadError
from ._exports import Exports
from ._toolkit_exports import VERSION_MAJOR, ToolkitExports, missing

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

_lock = threading.Lock()
_current = None


class Library:
    """One loaded module, and the toolkit beside it once it is first needed."""

    def __init__(self, module=None, toolkit=None):
        cdll, path = _loader.open_first(_loader.MODULE_STEM, "the nibwell module", module,
                                        _loader.MODULE_ENV, PACKAGE_DIR, _loader.check_module)
        self.module = Exports(cdll, path)
        self._toolkit_arg = toolkit
        self._toolkit = None

    @property
    def module_path(self):
        return self.module.path

    @property
    def toolkit_path(self):
        return self.toolkit().path

    def toolkit(self):
        """The toolkit's functions, loaded on first use."""
        if self._toolkit is None:
            with _lock:
                if self._toolkit is None:
                    cdll, path = _loader.open_first(
                        _loader.TOOLKIT_STEM, "the nibwell toolkit", self._toolkit_arg,
                        _loader.TOOLKIT_ENV, PACKAGE_DIR, _check_toolkit)
                    self._toolkit = ToolkitExports(cdll, path)
        return self._toolkit


def _check_toolkit(cdll, path):
    absent = missing(cdll)
    if absent:
        raise LoadError("load", None, f"{path} is not the nibwell toolkit it should be "
                        f"(lacks {', '.join(absent)})")
    version = cdll.nibwell_host_version
    version.argtypes, version.restype = [], ctypes.c_int32
    number = version()
    # Its records must have the layout this binding mirrors.
    if number // 10000 != VERSION_MAJOR:
        raise LoadError("load", None, f"{path} is toolkit version {number // 10000}."
                        f"{number // 100 % 100}.{number % 100}; this binding needs "
                        f"{VERSION_MAJOR}.x")


def load(module=None, toolkit=None):
    """Loads the module (and names the toolkit, loaded when first needed) from
    the given paths or by the usual search, and makes them the ones every
    function of the package calls. Returns the Library."""
    global _current
    lib = Library(module, toolkit)
    with _lock:
        _current = lib
    return lib


def current():
    """The Library in use, loaded by the usual search on first use."""
    global _current
    lib = _current
    if lib is None:
        with _lock:
            if _current is None:
                _current = Library()
            lib = _current
    return lib
