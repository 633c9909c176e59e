"""The loaded module and toolkit that the binding's functions call."""
import os
import threading

from . import _loader
from ._errors import LoadError
from ._exports import Exports
from ._host_exports import HostExports, missing

PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))

_lock = threading.Lock()
_current = None


class Library:
    """One loaded module, and the toolkit beside it once it is first needed."""

    def __init__(self, module=None, host=None):
        cdll, path = _loader.open_first(_loader.MODULE_STEM, "the nibwell module", module,
                                        _loader.MODULE_ENV, PACKAGE_DIR, _loader.check_module)
        self.module = Exports(cdll, path)
        self._host_arg = host
        self._host = None

    @property
    def module_path(self):
        return self.module.path

    @property
    def host_path(self):
        return self.host().path

    def host(self):
        """The toolkit's functions, loaded on first use."""
        if self._host is None:
            with _lock:
                if self._host is None:
                    cdll, path = _loader.open_first(
                        _loader.HOST_STEM, "the nibwell host toolkit", self._host_arg,
                        _loader.HOST_ENV, PACKAGE_DIR, _check_host)
                    self._host = HostExports(cdll, path)
        return self._host


def _check_host(cdll, path):
    absent = missing(cdll)
    if absent:
        raise LoadError("load", None, f"{path} is not the nibwell host toolkit it should be "
                        f"(lacks {', '.join(absent)})")


def load(module=None, host=None):
    """Loads the module (and names the toolkit, loaded when first needed) from
    the given paths or by the usual search, and makes them the ones every
    function of the package calls. Returns the Library."""
    global _current
    lib = Library(module, host)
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
