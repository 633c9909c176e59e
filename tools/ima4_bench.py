#!/usr/bin/python3
"""IMA4 against FFmpeg's adpcm_ima_qt: every nibwell level and every FFmpeg
-trellis setting on each corpus file, as CAF, with whole-process CPU time
(user + system, one thread each), SNR and segmental SNR of the decoded
output against the input, and which level dominates each FFmpeg setting
(at least as fast and at least as good).

usage: ima4_bench.py [--build DIR] [--reps N] [--jobs N] [--trellis LIST]
                     [--levels LIST] [WAV...]
  default: build/native, the corpus in $NIBWELL_CORPUS or ../corpus, 5
  repetitions (1 where a run takes over 2 s of CPU), 4 runs at once.

FFmpeg decodes every file, ours too (checked against nibwell's decoder);
its output is cut to the input's length. FFmpeg codes and decodes no more
than two channels: such files get nibwell's rows alone, decoded by nibwell.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

SLOW_SECONDS = 2.0


def read_wav(path):
    """16-bit PCM WAV (plain or extensible): frames by channels, and the rate."""
    blob = open(path, "rb").read()
    assert blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", f"{path}: not a WAV file"
    at, ch, rate = 12, None, None
    while at + 8 <= len(blob):
        tag, size = blob[at:at + 4], int.from_bytes(blob[at + 4:at + 8], "little")
        body = blob[at + 8:at + 8 + size]
        if tag == b"fmt ":
            ch, rate = int.from_bytes(body[2:4], "little"), int.from_bytes(body[4:8], "little")
            assert int.from_bytes(body[14:16], "little") == 16, f"{path}: 16-bit PCM only"
        elif tag == b"data":
            n = len(body) // (2 * ch) * ch
            return np.frombuffer(body[:2 * n], dtype="<i2").reshape(-1, ch), rate
        at += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def snr_db(x, y):
    x, y = x.astype(np.float64), y.astype(np.float64)
    noise = np.sum((x - y) ** 2)
    return float("inf") if noise == 0 else 10 * np.log10(np.sum(x ** 2) / noise)


def seg_snr_db(x, y, rate):
    """20 ms segments over all channels, each clamped to -10 .. 35 dB;
    segments without signal are skipped."""
    n = max(1, rate // 50)
    x, y = x.astype(np.float64), y.astype(np.float64)
    out = []
    for at in range(0, len(x) - n + 1, n):
        s = np.sum(x[at:at + n] ** 2)
        if s == 0:
            continue
        e = np.sum((x[at:at + n] - y[at:at + n]) ** 2)
        out.append(35.0 if e == 0 else min(35.0, max(-10.0, 10 * np.log10(s / e))))
    return float(np.mean(out)) if out else float("nan")


def cpu_seconds(cmd):
    """Runs cmd; returns its user + system CPU seconds (it and its children)."""
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    err = p.stderr.read()
    p.stderr.close()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, cmd))}: {err.decode(errors='replace')}")
    return usage.ru_utime + usage.ru_stime


def ffmpeg_pcm(path, ch):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-"],
                         capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype="<i2").reshape(-1, ch)


def encode_cmd(args, kind, setting, src, out):
    if kind == "ffmpeg":
        return ["ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", src, "-c:a", "adpcm_ima_qt",
                "-trellis", str(setting), out]
    return [os.path.join(args.build, "nibwell"), "encode", "-q", "-f", f"-{setting}", "-j", "1",
            src, out]


def measure_file(args, pool, src, work):
    pcm, rate = read_wav(src)
    ch = pcm.shape[1]
    configs = [("nibwell", l) for l in args.levels]
    if ch <= 2:
        configs += [("ffmpeg", t) for t in args.trellis]
    out = {c: os.path.join(work, f"{c[0]}{c[1]}.caf") for c in configs}
    # The first run of each, all at once; then the fast ones again,
    # repetition by repetition so that the machine's moods fall on all.
    times = {c: [] for c in configs}
    first = {pool.submit(cpu_seconds, encode_cmd(args, *c, src, out[c])): c for c in configs}
    for f in concurrent.futures.as_completed(first):
        times[first[f]].append(f.result())
    fast = [c for c in configs if times[c][0] < SLOW_SECONDS]
    for _ in range(args.reps - 1):
        again = {pool.submit(cpu_seconds, encode_cmd(args, *c, src, out[c])): c for c in fast}
        for f in concurrent.futures.as_completed(again):
            times[again[f]].append(f.result())
    rows = {}
    for c in configs:
        decoded = None
        if ch <= 2:
            decoded = ffmpeg_pcm(out[c], ch)
            assert len(decoded) >= len(pcm), f"{c}: {len(decoded)} frames of {len(pcm)}"
            decoded = decoded[:len(pcm)]
        if c[0] == "nibwell":
            back = os.path.join(work, "back.wav")
            subprocess.run([os.path.join(args.build, "nibwell"), "decode", "-q", "-f", out[c],
                            back], check=True)
            ours, _ = read_wav(back)
            assert decoded is None or np.array_equal(ours, decoded), \
                f"{c}: FFmpeg does not decode it as we do"
            decoded = ours
        rows[c] = (float(np.median(times[c])), len(times[c]), snr_db(pcm, decoded),
                   seg_snr_db(pcm, decoded, rate))
    return rows, ch


def report(name, rows, ch):
    levels = sorted(c for c in rows if c[0] == "nibwell")
    peers = sorted(c for c in rows if c[0] == "ffmpeg")
    print(f"\n## {name} ({ch} channel{'s' if ch > 1 else ''})\n")
    print("| encoder | CPU s (runs) | SNR dB | seg SNR dB | dominated by |")
    print("|---|---:|---:|---:|---|")
    missed = []
    for c in levels + peers:
        cpu, runs, snr, seg = rows[c]
        by = ""
        if c[0] == "ffmpeg":
            wins = [l for l in levels if rows[l][0] <= cpu and rows[l][2] >= snr]
            if wins:
                by = f"level {wins[0][1]}"
            else:
                by = "**none**"
                missed.append(c)
        label = f"nibwell -{c[1]}" if c[0] == "nibwell" else f"ffmpeg -trellis {c[1]}"
        print(f"| {label} | {cpu:.3f} ({runs}) | {snr:.2f} | {seg:.2f} | {by} |")
    if not peers:
        print("\nFFmpeg's adpcm_ima_qt codes and decodes no more than two channels.")
        return
    best = max(rows[c][2] for c in peers)
    best_at = max(peers, key=lambda c: rows[c][2])[1]
    t0 = rows[("ffmpeg", 0)][2] if ("ffmpeg", 0) in rows else None
    print()
    if t0 is not None and ("nibwell", 0) in rows:
        print(f"- level 0 minus -trellis 0: {rows[('nibwell', 0)][2] - t0:+.2f} dB")
    print(f"- FFmpeg's best: {best:.2f} dB (-trellis {best_at}); levels 4.. minus it: " +
          ", ".join(f"{rows[l][2] - best:+.2f}" for l in levels if l[1] >= 4))
    for c in missed:
        cpu, _, snr, _ = rows[c]
        good = [l for l in levels if rows[l][2] >= snr]
        fast = [l for l in levels if rows[l][0] <= cpu]
        why = []
        if good:
            l = min(good, key=lambda l: rows[l][0])
            why.append(f"the cheapest level as good, -{l[1]}, takes {rows[l][0] / cpu:.2f}x the CPU")
        if fast:
            l = max(fast, key=lambda l: rows[l][2])
            why.append(f"the best level as fast, -{l[1]}, is {rows[l][2] - snr:+.2f} dB")
        print(f"- missed: -trellis {c[1]}: " + "; ".join(why))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default="build/native")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--trellis", default=",".join(map(str, range(17))))
    ap.add_argument("--levels", default=",".join(map(str, range(10))))
    ap.add_argument("wavs", nargs="*")
    args = ap.parse_args()
    args.trellis = [int(t) for t in args.trellis.split(",") if t]
    args.levels = [int(l) for l in args.levels.split(",") if l]
    wavs = args.wavs
    if not wavs:
        corpus = os.environ.get("NIBWELL_CORPUS", "../corpus")
        wavs = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".wav"))
    for tool in ("ffmpeg", os.path.join(args.build, "nibwell")):
        if not shutil.which(tool):
            sys.exit(f"ima4_bench.py: {tool} not found (tools/setup.sh, then build)")
    print(f"# IMA4: nibwell levels and FFmpeg adpcm_ima_qt -trellis, CAF, "
          f"median CPU seconds of up to {args.reps} runs, {args.jobs} at once")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for src in wavs:
            with tempfile.TemporaryDirectory(prefix="nibwell_ima4_") as work:
                rows, ch = measure_file(args, pool, src, work)
            report(os.path.basename(src), rows, ch)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
