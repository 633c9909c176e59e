"""Finds the module and the toolkit's shared module, and checks the module's interface."""
import ctypes
import ntpath
import os
import posixpath
import sys

from ._errors import LoadError

MODULE_STEM = "nibwell"
TOOLKIT_STEM = "nibwell_host"
MODULE_ENV = "NIBWELL_LIBRARY"
TOOLKIT_ENV = "NIBWELL_HOST_LIBRARY"
INFO_PREFIX = "nibwell abi=1 src="


def _is_windows(system):
    return system.lower() == "windows"


def _this_system():
    # What platform.system() and .machine() say, without importing platform.
    if sys.platform == "win32":
        return "Windows", "AMD64"
    uname = os.uname()
    return uname.sysname, uname.machine


def file_name(stem, system=None, machine=None):
    """The file name the build gives `stem` on a platform, e.g.
    nibwell-linux_x86_64.so or nibwell-win_amd64.dll."""
    this_system, this_machine = _this_system()
    system = this_system if system is None else system
    machine = this_machine if machine is None else machine
    if _is_windows(system):
        return f"{stem}-win_amd64.dll"  # the only Windows build there is
    suffix = ".dylib" if system.lower() == "darwin" else ".so"
    return f"{stem}-{system.lower()}_{machine.lower()}{suffix}"


def search_order(stem, explicit, env_value, package_dir, system=None, machine=None):
    """Where to look, in order, as (origin, path) pairs. An explicit path, or
    else the environment's, is the only place looked at: a wrong one is an
    error, never a reason to load some other copy. A directory stands for the
    platform's file name inside it. A bare file name leaves the search to the
    system's loader."""
    system = _this_system()[0] if system is None else system
    name = file_name(stem, system, machine)
    paths = ntpath if _is_windows(system) else posixpath
    for origin, given in (("explicit path", explicit), ("environment", env_value)):
        if given:
            given = os.fspath(given)
            if paths.isdir(given):  # only ever true on the running platform
                given = paths.join(given, name)
            return [(origin, given)]
    order = []
    if package_dir:
        order.append(("beside the package", paths.join(os.fspath(package_dir), name)))
    order.append(("loader path", name))
    return order


def _open(origin, path):
    if os.name == "nt" and origin == "loader path":
        # The traditional search (PATH included), which Python 3.8 narrowed.
        return ctypes.CDLL(path, winmode=0)
    return ctypes.CDLL(path)


def open_first(stem, what, explicit, env_name, package_dir, check=None):
    """Loads the first library the search finds and passes `check`; raises a
    LoadError listing every place tried when none does."""
    tried = []
    for origin, path in search_order(stem, explicit, os.environ.get(env_name), package_dir):
        if origin == "beside the package" and not os.path.exists(path):
            tried.append(f"{path} ({origin}: absent)")
            continue
        try:
            lib = _open(origin, path)
        except OSError as e:
            tried.append(f"{path} ({origin}: {e})")
            continue
        if check is not None:
            check(lib, path)
        return lib, path
    hint = (f"pass its path to nibwell.load(), set {env_name}, or pip install the python/ "
            f"folder of a build, which carries the libraries")
    raise LoadError("load", None, f"{what} not found; tried " + "; ".join(tried) + f" ({hint})")


def check_module(lib, path):
    """Refuses a library that is not the module, or is of another interface."""
    try:
        info = lib.nibwell_info
    except AttributeError:
        raise LoadError("load", None, f"{path} is not a nibwell module (no nibwell_info)") from None
    info.argtypes = []
    info.restype = ctypes.c_char_p
    text = (info() or b"").decode("ascii", "replace")
    if not text.startswith(INFO_PREFIX):
        raise LoadError("load", None,
                        f"{path} identifies as {text!r}; this binding needs 'nibwell abi=1'")
