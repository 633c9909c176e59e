"""Benchmark of the Python binding: import and first call, the wide search
driven by a Python callable against the toolkit's C policy, and the
binding's overhead against the same calls made from C.

    /usr/bin/python3 python/bench.py [--wav FILE] [--samples N] [--repeat R]

Runs on one core (the caller pins it, e.g. with taskset); medians of R
interleaved repetitions."""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))

import numpy as np  # noqa: E402

import nibwell  # noqa: E402
from nibwell import _loader  # noqa: E402

WIDE_FAST, WIDE = 2, 3


def default_modules():
    for env, stem in ((_loader.MODULE_ENV, _loader.MODULE_STEM),
                      (_loader.TOOLKIT_ENV, _loader.TOOLKIT_STEM)):
        if not os.environ.get(env):
            os.environ[env] = str(ROOT / "build" / "native" / _loader.file_name(stem))


def read_signal(path, n):
    if path and os.path.exists(path):
        with wave.open(path) as w:
            if w.getsampwidth() != 2:
                sys.exit(f"{path}: needs 16-bit PCM")
            pcm = np.frombuffer(w.readframes(n), "<i2").reshape(-1, w.getnchannels())[:, 0]
            return pcm.astype(np.int32), os.path.basename(path)
    t = np.arange(n)
    x = 8000 * np.sin(t / 11.0) * (1 + np.sin(t / 3000.0)) + 2000 * np.sin(t / 2.7)
    return np.round(x).astype(np.int32), "synthetic tone"


def cheapest(costs, k):
    return np.argsort(costs, kind="stable")[:k]


def time_call(fn):
    t0 = time.perf_counter()
    result = fn()
    return time.perf_counter() - t0, result


def import_and_first_call(repeat):
    """Seconds from before `import nibwell` to the end of a first greedy call,
    and the same for `import numpy` alone, in fresh interpreters."""
    probe = ("import time; t = time.perf_counter(); {body}; "
             "print(time.perf_counter() - t)")
    # Compiled once into a cache of its own, as an installed package is.
    cache = tempfile.mkdtemp(prefix="nibwell-pyc-")
    env = dict(os.environ, PYTHONPATH=str(HERE), PYTHONPYCACHEPREFIX=cache)
    env.pop("PYTHONDONTWRITEBYTECODE", None)
    subprocess.run([sys.executable, "-c", "import nibwell"], env=env, check=True)
    both = []
    for _ in range(repeat):
        row = []
        for body in ("import nibwell; nibwell.greedy([0])", "import numpy"):
            out = subprocess.run([sys.executable, "-c", probe.format(body=body)], env=env,
                                 check=True, stdout=subprocess.PIPE, text=True).stdout
            row.append(float(out))
        both.append(row)
    shutil.rmtree(cache, ignore_errors=True)
    return statistics.median(r[0] for r in both), statistics.median(r[1] for r in both)


def build_c_driver(workdir):
    exe = workdir / "bench_encode"
    cc = shutil.which("cc") or "gcc"
    subprocess.run([cc, "-O2", "-I", str(ROOT / "include"), str(HERE / "bench_encode.c"), "-o",
                    str(exe), "-ldl"], check=True)
    return exe


def c_times(exe, samples_file, kind, k, policy, repeat):
    out = subprocess.run([str(exe), os.environ[_loader.TOOLKIT_ENV], str(samples_file), str(kind),
                          str(k), policy or "-", str(repeat)], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    return [float(v) for v in out.split()]


def own_work(lib, kind, py_call, repeat=101):
    """Seconds of a call through the binding with the C function it reaches
    replaced by one that does nothing: what the binding adds, less noisy than
    the difference of two long timings."""
    target, name = (lib.module, "ima_greedy") if kind == 0 else (lib.toolkit(), "nibwell_encode")
    real = getattr(target, name)
    setattr(target, name, lambda *args: 0)
    try:
        return statistics.median(time_call(py_call)[0] for _ in range(repeat))
    finally:
        setattr(target, name, real)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--wav", default="/work/corpus/speech-alsa_m44.wav")
    ap.add_argument("--samples", type=int, default=65536)
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()
    default_modules()

    first, numpy_alone = import_and_first_call(max(args.repeat, 5))
    x, source = read_signal(args.wav, args.samples)
    n = x.size
    print(f"# nibwell Python binding, {n} samples of {source}, medians of {args.repeat}")
    print(f"module: {nibwell.info()}")
    print(f"\nimport nibwell + first greedy call: {first * 1e3:.1f} ms "
          f"(import numpy alone: {numpy_alone * 1e3:.1f} ms; target < 100 ms)\n")

    print("| wide search | Python callable, M samples/s | C policy, M samples/s "
          "| callable / C time | C policy unchecked, M samples/s | callable / unchecked time "
          "| callbacks a sample | same codes |")
    print("|---|---:|---:|---:|---:|---:|---:|---|")
    for k in (16, 64):
        for fast in (False, True):
            py, c, raw, calls = [], [], [], 0
            for _ in range(args.repeat):
                t, (codes_py, state_py, stats) = time_call(
                    lambda: nibwell.wide(x, K=k, fast=fast, select=cheapest, stats=True))
                py.append(t)
                calls = stats.callbacks
                t, (codes_c, state_c) = time_call(lambda: nibwell.wide(x, K=k, fast=fast))
                c.append(t)
                if not fast:  # fast mode has no mirror to turn off
                    raw.append(time_call(lambda: nibwell.wide(x, K=k, unchecked=True))[0])
            same = np.array_equal(codes_py, codes_c) and state_py == state_c
            mp, mc = statistics.median(py), statistics.median(c)
            mr = statistics.median(raw) if raw else None
            unchecked = f"{n / mr / 1e6:.3f} | {mp / mr:.2f}" if mr else "- | -"
            print(f"| K = {k} {'fast' if fast else 'plain'} | {n / mp / 1e6:.3f} "
                  f"| {n / mc / 1e6:.3f} | {mp / mc:.2f} | {unchecked} | {calls / n:.3f} "
                  f"| {'yes' if same else 'NO'} |")

    print("\n| the same call, C policy | from C, ms | through the binding, ms "
          "| binding / C | the binding's own work, us (share of the C time) |")
    print("|---|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as tmp:
        exe = build_c_driver(pathlib.Path(tmp))
        samples_file = pathlib.Path(tmp) / "samples.i32"
        x.tofile(samples_file)
        lib = nibwell.load()
        cases = [("wide K = 16 plain, cheapest", WIDE, 16, "cheapest",
                  lambda: nibwell.wide(x, K=16, policy="cheapest")),
                 ("wide K = 64 plain, cheapest", WIDE, 64, "cheapest",
                  lambda: nibwell.wide(x, K=64, policy="cheapest")),
                 ("wide K = 16 fast", WIDE_FAST, 16, None, lambda: nibwell.wide(x, K=16, fast=True)),
                 ("wide K = 64 fast", WIDE_FAST, 64, None, lambda: nibwell.wide(x, K=64, fast=True)),
                 ("greedy (not a target: the C call is short)", 0, 0, None,
                  lambda: nibwell.greedy(x))]
        for name, kind, k, policy, py_call in cases:
            from_c, from_py = [], []
            inner = 5 if kind == 0 else 1
            for _ in range(args.repeat):
                from_c.append(statistics.median(c_times(exe, samples_file, kind, k, policy,
                                                        inner)))
                from_py.append(statistics.median(time_call(py_call)[0] for _ in range(inner)))
            mc, mp = statistics.median(from_c), statistics.median(from_py)
            own = own_work(lib, kind, py_call)
            print(f"| {name} | {mc * 1e3:.2f} | {mp * 1e3:.2f} | {mp / mc:.3f} "
                  f"| {own * 1e6:.1f} ({100 * own / mc:.3f} %) |")


if __name__ == "__main__":
    main()
