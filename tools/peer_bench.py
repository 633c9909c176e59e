#!/usr/bin/env python3
"""Whole-process CPU time and SNR of the nibwell command against peer encoders.

    peer_bench.py level0 [--runs=N] [--warmup=N] [--nibwell=PATH] [--base=PATH] FILE.wav ...
    peer_bench.py xq [--runs=N] [--warmup=N] [--nibwell=PATH] [--xq=PATH] [--depths=0-8] FILE.wav ...

level0: `nibwell encode -0 -j 1` (and a baseline build's, with --base) against
libsndfile's `sndfile-convert -ima-adpcm` and FFmpeg's default adpcm_ima_wav on
one thread, each tool at its own block size.
xq: each flat depth of adpcm-xq (`-q -y -f -N`, its own block size) against the
levels at that block size: the lowest level with at least its SNR, timed beside it;
the depth is dominated when that level is also at least as fast.

CPU time is user plus system time of the finished process (its rusage), the median
of --runs runs [5] taken in turn (A B A B ...) after --warmup [1]; ratios are the
median of each round's ratio, so a drift of the shared machine falls on both. SNR is `nibwell compare` of the decoded output
against the input. Markdown tables go to stdout.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_seconds(cmd):
    """Runs cmd with its output thrown away; its CPU seconds, or None on failure."""
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(cmd, stdout=null, stderr=null, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        return None
    return usage.ru_utime + usage.ru_stime


WARMUP = 1


def medians(cmds, runs):
    """Median CPU seconds of each command, run in turn after WARMUP runs not
    counted; None where one failed."""
    times = [[] for _ in cmds]
    failed = [False] * len(cmds)
    for r in range(runs + WARMUP):
        for k, cmd in enumerate(cmds):
            if failed[k]:
                continue
            t = cpu_seconds(cmd)
            if t is None:
                failed[k] = True
            elif r >= WARMUP:
                times[k].append(t)
    medians.last = times
    return [None if failed[k] else statistics.median(times[k]) for k in range(len(cmds))]


def pair_ratio(a, b):
    """The median over runs of command a's CPU time over command b's in the
    same round of the last medians() call: a drift hits both of a pair."""
    ta, tb = medians.last[a], medians.last[b]
    if not ta or not tb or len(ta) != len(tb):
        return None
    return statistics.median(x / y for x, y in zip(ta, tb))


class Tools:
    def __init__(self, nibwell):
        self.nibwell = nibwell

    def snr(self, ref, test):
        out = subprocess.run([self.nibwell, "compare", "--json", ref, test],
                             capture_output=True, text=True)
        if out.returncode != 0:
            return None
        return json.loads(out.stdout)["all"]["snr"]

    def block_align(self, path):
        out = subprocess.run([self.nibwell, "inspect", path], capture_output=True, text=True)
        m = re.search(r"block align\s+(\d+) bytes", out.stdout)
        return int(m.group(1)) if m else None


def fmt(v, digits=2):
    return "—" if v is None else f"{v:.{digits}f}"


def ms(v):
    return "fails" if v is None else f"{1000 * v:.1f}"


def level0(files, runs, nibwell, base, work):
    tools = Tools(nibwell)
    print("| file | nibwell -0 ms | block | baseline ms | libsndfile ms | block | ratio | "
          "FFmpeg ms | block | ratio | SNR nibwell | SNR libsndfile | SNR FFmpeg |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for f in files:
        name = os.path.splitext(os.path.basename(f))[0]
        out = {k: os.path.join(work, f"{name}.{k}.wav") for k in ("nw", "base", "sf", "ff")}
        cmds = {
            "nw": [nibwell, "encode", "-0", "-j", "1", "-f", "-q", f, out["nw"]],
            "sf": ["sndfile-convert", "-ima-adpcm", f, out["sf"]],
            "ff": ["ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-i", f,
                   "-c:a", "adpcm_ima_wav", out["ff"]],
        }
        if base:
            cmds["base"] = [base, "encode", "-0", "-j", "1", "-f", "-q", f, out["base"]]
        keys = list(cmds)
        t = dict(zip(keys, medians([cmds[k] for k in keys], runs)))
        snr = {k: tools.snr(f, out[k]) if t[k] is not None else None for k in keys}
        # A peer that changed the channel count (FFmpeg downmixes what its
        # encoder refuses) did not encode the file.
        for k in ("sf", "ff"):
            if snr[k] is None:
                t[k] = None
        align = {k: tools.block_align(out[k]) if t[k] is not None else None for k in keys}

        def ratio(k):
            return fmt(pair_ratio(keys.index("nw"), keys.index(k)), 3) if t[k] else "—"

        base_ms = ms(t["base"]) if base else "—"
        print(f"| {name} | {ms(t['nw'])} | {align['nw']} | {base_ms} | "
              f"{ms(t['sf'])} | {align['sf'] or '—'} | {ratio('sf')} | {ms(t['ff'])} | "
              f"{align['ff'] or '—'} | {ratio('ff')} | {fmt(snr['nw'])} | {fmt(snr['sf'])} | "
              f"{fmt(snr['ff'])} |", flush=True)


def xq(files, runs, nibwell, xq_path, depths, work):
    tools = Tools(nibwell)
    print("| file | depth | block | adpcm-xq SNR | adpcm-xq ms | level | level SNR | level ms | "
          "CPU ratio | verdict |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for f in files:
        name = os.path.splitext(os.path.basename(f))[0]
        level_snr = {}

        def level_cmd(level, block):
            return [nibwell, "encode", f"-{level}", "-j", "1", "--block-size", str(block), "-f",
                    "-q", f, os.path.join(work, f"{name}.L{level}.wav")]

        def snr_of(level, block):
            if level not in level_snr:
                subprocess.run(level_cmd(level, block), check=True)
                level_snr[level] = tools.snr(f, os.path.join(work, f"{name}.L{level}.wav"))
            return level_snr[level]

        for d in depths:
            out = os.path.join(work, f"{name}.xq{d}.wav")
            xq_cmd = [xq_path, "-q", "-y", "-f", f"-{d}", f, out]
            if subprocess.run(xq_cmd, capture_output=True).returncode != 0:
                print(f"| {name} | {d} | — | — | — | — | — | — | — | adpcm-xq refuses the file |",
                      flush=True)
                break
            block = tools.block_align(out)
            want = tools.snr(f, out)
            level = 0
            while level < 9 and snr_of(level, block) < want:
                level += 1
            got = snr_of(level, block)
            t_xq, t_level = medians([xq_cmd, level_cmd(level, block)], runs)
            r_level = pair_ratio(1, 0)
            verdict = "dominated" if got >= want and t_level <= t_xq else "not dominated"
            if got < want:
                verdict += f": level 9 is {want - got:.3f} dB below"
            elif t_level > t_xq:
                # The level below, if it is as fast, tells how far the SNR is.
                verdict += f": level {level} takes {r_level:.2f} times the CPU time"
                if level > 0:
                    t_xq2, t_below = medians([xq_cmd, level_cmd(level - 1, block)], runs)
                    if t_below <= t_xq2:
                        verdict += (f"; level {level - 1}, as fast, is "
                                    f"{want - snr_of(level - 1, block):.3f} dB below")
            print(f"| {name} | {d} | {block} | {want:.2f} | {ms(t_xq)} | {level} | {got:.2f} | "
                  f"{ms(t_level)} | {r_level:.3f} | {verdict} |", flush=True)


def main(argv):
    if len(argv) < 2 or argv[1] not in ("level0", "xq"):
        sys.exit(__doc__)
    mode, runs, base = argv[1], 5, None
    nibwell = os.path.join(HERE, "..", "build", "native", "nibwell")
    xq_path = os.path.join(HERE, "..", "..", "shared", "peers", "adpcm-xq")
    depths = list(range(0, 9))
    files = []
    for a in argv[2:]:
        if a.startswith("--runs="):
            runs = int(a[7:])
        elif a.startswith("--warmup="):
            global WARMUP
            WARMUP = int(a[9:])
        elif a.startswith("--nibwell="):
            nibwell = a[10:]
        elif a.startswith("--base="):
            base = a[7:]
        elif a.startswith("--xq="):
            xq_path = a[5:]
        elif a.startswith("--depths="):
            lo, _, hi = a[9:].partition("-")
            depths = list(range(int(lo), int(hi or lo) + 1))
        else:
            files.append(a)
    with tempfile.TemporaryDirectory() as work:
        if mode == "level0":
            level0(files, runs, nibwell, base, work)
        else:
            xq(files, runs, nibwell, xq_path, depths, work)


if __name__ == "__main__":
    main(sys.argv)
