#!/usr/bin/env bash
# Builds the native module, prints the quality report and draws the SNR-versus-speed
# frontier into docs/frontier.png. Extra arguments go to nibwell_quality (WAV files,
# --samples=N).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j 8 --target nibwell_quality >/dev/null
mkdir -p build/quality docs
build/native/tools/nibwell_quality --data=build/quality/frontier.dat "$@" | tee build/quality/report.txt
names=$(awk 'NF && !/^#/ && !seen[$1]++ {print $1}' build/quality/frontier.dat | tr '\n' ' ')
gnuplot -e "data='build/quality/frontier.dat'; out='docs/frontier.png'; names='$names'" tools/frontier.gp
echo "wrote docs/frontier.png"
