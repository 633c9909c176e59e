#!/usr/bin/env bash
# The main job: builds the module, the Windows DLL and the nibwell command,
# then encodes the default clip (or the WAV file given) at several levels in
# all three forms, decodes each back, compares, and prints level, form, SNR
# and speed.
#
# usage: run.sh [IN.wav] [LEVELS...]     (default: the clip, levels 0 1 5 9)
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j "$(nproc)"

nibwell=build/native/nibwell
work=build/native/run
mkdir -p "$work"
input=${1:-}
if [ -z "$input" ]; then
    input=$work/clip.wav
    [ -s "$input" ] || bash tools/clip.sh "$input"
    echo "default clip: 3 s of speech from alsa-utils over SoX-synthesised chords (tools/clip.sh)"
else
    shift
fi
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(0 1 5 9)

$nibwell inspect "$input" | sed -n '1p;3,4p;$p'
facts=$($nibwell inspect --json "$input")
rate=$(sed -E 's/.*"rate": ([0-9]+).*/\1/' <<<"$facts")
channels=$(sed -E 's/.*"channels": ([0-9]+).*/\1/' <<<"$facts")
echo
printf '%-6s %-9s %9s %13s %11s %16s\n' level form "SNR dB" "seg SNR dB" "peak error" "M samples/s"
for level in "${levels[@]}"; do
    for form in ima-wav xbox-wav raw; do
        ext=wav raw_args=()
        if [ "$form" = raw ]; then
            [ "$channels" -le 2 ] || continue  # a headerless stream is mono or stereo
            ext=raw raw_args=(--channels "$channels" --rate "$rate")
        fi
        out=$work/l$level-$form.$ext
        # The speed is the encoder's, from its own report (all cores).
        report=$($nibwell encode -q -f "-$level" --format "$form" --report "$input" "$out")
        speed=$(sed -E 's/.*; ([0-9.]+) M samples\/s.*/\1/' <<<"$report")
        $nibwell decode -q -f "${raw_args[@]}" "$out" "$work/back.wav"
        $nibwell compare --json "$input" "$work/back.wav" |
            sed -E 's/.*"all": \{"snr": ([^,]+), "seg_snr": ([^,]+), "peak_error": ([0-9]+).*/\1 \2 \3/' |
            { read -r snr seg peak
              printf '%-6s %-9s %9.2f %13.2f %11d %16s\n' "$level" "$form" "$snr" "$seg" "$peak" "$speed"; }
    done
done
echo
echo "outputs in $work/; nibwell encode --help lists the levels"
