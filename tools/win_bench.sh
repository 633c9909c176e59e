#!/usr/bin/env bash
# nibwell.exe under Wine against the Linux command, as a user runs them:
# every corpus file at every level in IMA WAV, and in the other forms at
# levels 0, 4 and 9, each output compared byte for byte and each side's CPU
# time (user + system of the process; the wineserver's own is not counted)
# summed per level; then the default level on 60 s of 44.1 kHz stereo on one
# thread, medians of interleaved runs with the wineserver already running.
#
# usage: win_bench.sh [NATIVE_BUILD [WIN_BUILD]]   (default build/native build/win)
#   NIBWELL_BENCH_LEVELS="0 1 2" the levels of the IMA WAV pass (default 0 .. 9)
#   NIBWELL_BENCH_FORM_LEVELS="0 4 9" those of the other forms
#   NIBWELL_BENCH_FORMS="raw" the forms (default ima-wav xbox-wav ima4-caf ima4-aiff raw)
#   NIBWELL_BENCH_RUNS=7 the interleaved runs at the default level (0 skips them)
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build/native}/nibwell
exe=${2:-build/win}/nibwell.exe
corpus=${NIBWELL_CORPUS:-/work/corpus}
levels=${NIBWELL_BENCH_LEVELS:-0 1 2 3 4 5 6 7 8 9}
form_levels=${NIBWELL_BENCH_FORM_LEVELS:-0 4 9}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$PWD/build/win-bench
mkdir -p "$work"
export WINEDEBUG=-all WINEPREFIX=$work/wineprefix
# The server and its services started once, kept a minute between runs.
"$(dirname "$wine")/wineserver" -p60 </dev/null >/dev/null 2>&1 || true
"$wine" "$exe" --version </dev/null >/dev/null 2>&1

cpu() {  # cpu SIDE CMD...: runs CMD, prints its user + system seconds; keeps its exit code and stderr
    local side=$1 rc=0; shift
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" </dev/null >/dev/null 2>"$work/err-$side" || rc=$?
    echo $rc >"$work/rc-$side"
    # (A failed run's figures follow a line that says so.)
    tail -n 1 "$work/time" | awk '{printf "%.2f", $1 + $2}'
}

files=("$corpus"/*.wav)
echo "== ${#files[@]} corpus files, both commands on all cores (-j 8), CPU seconds"
printf '%-9s %-5s %9s %9s %7s  %s\n' form level linux wine ratio "outputs"
for form in ${NIBWELL_BENCH_FORMS:-ima-wav xbox-wav ima4-caf ima4-aiff raw}; do
    list=$levels
    [ "$form" = ima-wav ] || list=$form_levels
    case $form in raw) ext=.raw ;; ima4-caf) ext=.caf ;; ima4-aiff) ext=.aifc ;; *) ext=.wav ;; esac
    for level in $list; do
        a=0 b=0 same=0 refused=0 differ=""
        for f in "${files[@]}"; do
            name=$(basename "$f" .wav)
            ta=$(cpu a "$native" encode -q -f -"$level" -j 8 --format "$form" "$f" "$work/a$ext")
            tb=$(cpu b "$wine" "$exe" encode -q -f -"$level" -j 8 --format "$form" "$f" \
                "$work/b$ext")
            a=$(echo "$a + $ta" | bc | sed 's/^\./0./') b=$(echo "$b + $tb" | bc | sed 's/^\./0./')
            if [ "$(cat "$work/rc-a")" != 0 ]; then
                # A refusal (raw holds at most two channels): the same from both.
                if [ "$(cat "$work/rc-b")" = "$(cat "$work/rc-a")" ] &&
                    [ "$(sed "s|/a$ext|/b$ext|" "$work/err-a")" = "$(cat "$work/err-b")" ]; then
                    refused=$((refused + 1))
                else
                    differ="$differ $name"
                fi
            elif cmp -s "$work/a$ext" "$work/b$ext"; then
                same=$((same + 1))
            else
                differ="$differ $name"
            fi
            rm -f "$work/a$ext" "$work/b$ext"
        done
        ratio=$(echo "scale=3; $b / $a" | bc 2>/dev/null | sed 's/^\./0./' || echo -)
        verdict="$same identical"
        [ $refused -gt 0 ] && verdict="$verdict, $refused refused by both"
        [ -n "$differ" ] && verdict="$verdict, DIFFER:$differ"
        printf '%-9s %-5s %9s %9s %7s  %s\n' "$form" "-$level" "$a" "$b" "$ratio" "$verdict"
    done
done

# 60 s of stereo, music left and speech right (as tools/cli_bench.sh makes it).
long=$work/long.wav
if [ ! -s "$long" ]; then
    sox "$corpus/speech-alsa_m44.wav" "$work/speech.wav" repeat 3
    sox -M "$corpus/music-synth_m44.wav" "$work/speech.wav" "$work/unit.wav" trim 0 40
    sox "$work/unit.wav" "$long" repeat 1 trim 0 60
fi
runs=${NIBWELL_BENCH_RUNS:-7}
[ "$runs" -gt 0 ] || exit 0
echo
echo "== encode at the default level, 60 s of 44.1 kHz stereo, one thread, $runs interleaved runs"
ra=() rb=()
"$native" encode -q -f -j 1 "$long" "$work/la.wav"
for _ in $(seq "$runs"); do
    ra+=("$(cpu a "$native" encode -q -f -j 1 "$long" "$work/la.wav")")
    rb+=("$(cpu b "$wine" "$exe" encode -q -f -j 1 "$long" "$work/lb.wav")")
done
cmp -s "$work/la.wav" "$work/lb.wav" && same=identical || same=DIFFER
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ma=$(median "${ra[@]}") mb=$(median "${rb[@]}")
ratios=()
for i in "${!ra[@]}"; do ratios+=("$(echo "scale=3; ${rb[$i]} / ${ra[$i]}" | bc)"); done
echo "linux  CPU s: ${ra[*]} (median $ma)"
echo "wine   CPU s: ${rb[*]} (median $mb)"
echo "wine / linux, run by run: ${ratios[*]} (median $(median "${ratios[@]}"); outputs $same)"
