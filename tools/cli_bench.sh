#!/usr/bin/env bash
# Benchmarks of the nibwell command, end to end as a user runs it (start-up,
# file reading and writing included), on 44.1 kHz stereo made from the
# corpus: -0 on one thread, decode, a 1-second file at the default level,
# every level's one-thread speed (which sets the default), and -j scaling.
# Medians of repeated runs; the machine is shared, so expect noise.
#
# usage: cli_bench.sh [BUILD_DIR]     (default build/native; run tools/run.sh first)
#   NIBWELL_BENCH_SCALING=0 skips the -j runs, the only ones on several cores.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/native}
nibwell=$build/nibwell
corpus=${NIBWELL_CORPUS:-/work/corpus}
work=$build/cli-bench
mkdir -p "$work"

# 60 s of stereo, music left and speech right, and a 1-second excerpt.
if [ ! -s "$work/long.wav" ]; then
    sox "$corpus/speech-alsa_m44.wav" "$work/speech.wav" repeat 3
    sox -M "$corpus/music-synth_m44.wav" "$work/speech.wav" "$work/unit.wav" trim 0 40
    sox "$work/unit.wav" "$work/long.wav" repeat 1 trim 0 60
    sox "$work/long.wav" "$work/one.wav" trim 5 1
fi

seconds() {  # seconds CMD...: wall time of one run
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo "scale=6; ($end - $start) / 1000000000" | bc
}
median() {  # median N CMD...: median wall time of N runs
    local n=$1; shift
    for _ in $(seq "$n"); do seconds "$@"; done | sort -n | sed -n "$(( (n + 1) / 2 ))p"
}
msps() { printf '%.2f' "$(echo "scale=4; $1 / $2 / 1000000" | bc)"; }  # msps SAMPLES SECONDS
ms() { printf '%.1f' "$(echo "$1 * 1000" | bc)"; }

long_samples=$((60 * 44100 * 2))
echo "== end to end, one thread, 60 s of 44.1 kHz stereo ($long_samples samples), median of 5"
t=$(median 5 $nibwell encode -q -f -0 -j 1 "$work/long.wav" "$work/l0.wav")
echo "encode -0 (index search)          $(msps $long_samples "$t") M samples/s   (target >= 60)"
t=$(median 5 $nibwell encode -q -f -0 -j 1 --no-index-search "$work/long.wav" "$work/l0c.wav")
echo "encode -0 --no-index-search       $(msps $long_samples "$t") M samples/s"
t=$(median 5 $nibwell encode -q -f -0 -j 1 "$work/long.wav" "$work/l0.raw")
echo "encode -0 raw                     $(msps $long_samples "$t") M samples/s"
for f in l0.wav l0.raw; do
    args=(); [ "$f" = l0.raw ] && args=(--channels 2 --rate 44100)
    t=$(median 5 $nibwell decode -q -f "${args[@]}" "$work/$f" "$work/back.wav")
    echo "decode $f                     $(msps $long_samples "$t") M samples/s   (target >= 150)"
done
$nibwell encode -q -f --format xbox-wav -0 -j 1 "$work/long.wav" "$work/lx.wav"
t=$(median 5 $nibwell decode -q -f "$work/lx.wav" "$work/back.wav")
echo "decode Xbox                       $(msps $long_samples "$t") M samples/s"

echo
echo "== start-up and a 1-second file at the default level, median of 9"
t=$(median 9 $nibwell --version)
echo "start-up (--version)              $(ms "$t") ms"
t=$(median 9 $nibwell encode -q -f "$work/one.wav" "$work/one-out.wav")
echo "encode 1 s, all cores             $(ms "$t") ms   (target < 50)"
t=$(median 9 $nibwell encode -q -f -j 1 "$work/one.wav" "$work/one-out.wav")
echo "encode 1 s, one thread            $(ms "$t") ms"

echo
echo "== every level on one thread, 3 s of 44.1 kHz stereo, median of 3"
sox "$work/long.wav" "$work/three.wav" trim 10 3
# Levels are ordered by speed: past the first one slower than ten times real
# time, one more is measured to confirm, and the rest are not.
slower=0
for level in 0 1 2 3 4 5 6 7 8 9; do
    if [ $slower -ge 2 ]; then echo "level $level   (slower still, not measured)"; continue; fi
    t=$(median 3 $nibwell encode -q -f "-$level" -j 1 "$work/three.wav" "$work/three-out.wav")
    s=$(msps $((3 * 44100 * 2)) "$t")
    if [ "$(echo "$s >= 0.882" | bc)" = 1 ]; then  # 10 x 44,100 x 2
        echo "level $level   $s M samples/s   >= 10x real time"
    else
        echo "level $level   $s M samples/s   slower than 10x real time"
        slower=$((slower + 1))
    fi
done

if [ "${NIBWELL_BENCH_SCALING:-1}" != 0 ]; then
    echo
    echo "== -j scaling, 44.1 kHz stereo, IMA WAV, one run each (target >= 0.8 x threads)"
    # Long enough that the serial parts (start-up, reading, writing) are small,
    # short enough for a few seconds a run at 8 threads: 6 s at level 6, 1 s
    # at level 9 (some five times slower).
    sox "$work/long.wav" "$work/scale6.wav" trim 0 6
    sox "$work/long.wav" "$work/scale9.wav" trim 20 1
    for level in 6 9; do
        base=""
        for j in 1 2 4 8; do
            t=$(seconds $nibwell encode -q -f "-$level" -j "$j" "$work/scale$level.wav" \
                "$work/scale-out.wav")
            [ -n "$base" ] || base=$t
            printf 'level %s  -j %s   %6.2f s   speed-up %.2f\n' "$level" "$j" "$t" \
                "$(echo "scale=4; $base / $t" | bc)"
        done
    done
fi
