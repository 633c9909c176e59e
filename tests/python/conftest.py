"""Test support for the Python binding: the package from this tree, the built
modules, deterministic signals and the C side of the comparisons."""
import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

import nibwell  # noqa: E402
from nibwell import _loader  # noqa: E402

# Run by hand, the tests use the native build's modules.
for _env, _stem in ((_loader.MODULE_ENV, _loader.MODULE_STEM),
                    (_loader.TOOLKIT_ENV, _loader.TOOLKIT_STEM)):
    if not os.environ.get(_env):
        os.environ[_env] = str(ROOT / "build" / "native" / _loader.file_name(_stem))


def make_signal(kind, n, seed):
    """Deterministic test signals, int32 in -32768 .. 32767."""
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    if kind == "tone":
        x = 9000 * np.sin(t / 9.3) + 3000 * np.sin(t / 2.1) + rng.normal(0, 300, n)
    elif kind == "edges":  # square waves with full-scale steps: the step index must race
        x = np.where((t // 37) % 2 == 0, 30000, -30000) * (1 - (t // 300) % 3 / 3)
        x = x + rng.normal(0, 50, n)
    elif kind == "noise":
        x = rng.integers(-32768, 32768, n)
    else:
        raise ValueError(kind)
    return np.clip(np.round(x), -32768, 32767).astype(np.int32)


SIGNALS = ("tone", "edges", "noise")


@pytest.fixture(scope="session")
def module_path():
    return os.environ[_loader.MODULE_ENV]


@pytest.fixture(scope="session")
def c_results(tmp_path_factory, module_path):
    """run(command, numbers, input bytes) -> output bytes of c_results.c."""
    exe = tmp_path_factory.mktemp("c") / "c_results"
    cc = shutil.which("cc") or "gcc"
    subprocess.run([cc, "-O1", "-I", str(ROOT / "include"),
                    str(ROOT / "tests" / "python" / "c_results.c"), "-o", str(exe), "-ldl"],
                   check=True)

    def run(command, numbers, data):
        args = [str(exe), module_path, command] + [str(int(v)) for v in numbers]
        return subprocess.run(args, input=bytes(data), stdout=subprocess.PIPE,
                              check=True).stdout
    return run
