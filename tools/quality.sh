#!/usr/bin/env bash
# Builds the native tree, prints the quality report and draws the SNR-versus-speed
# frontier of every preset, policy and middle-search setting into docs/frontier.png,
# then reports the levels on the signal table (build/quality/table.txt).
# With no WAV arguments it reads the corpus in $NIBWELL_CORPUS (default ../corpus,
# made by make-corpus.sh); other arguments go to nibwell_quality (--frames=N,
# --only=TEXT, --levels, --forms=..., --block-align=N, --encoder=TEXT, --quick).
# NIBWELL_QUALITY_TABLE=0 skips the signal table. One encoding thread throughout.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j 4 --target nibwell_quality >/dev/null
mkdir -p build/quality docs
args=("$@")
have_wav=0
for a in "$@"; do [[ $a == *.wav ]] && have_wav=1; done
if [ "$have_wav" = 0 ]; then
    corpus=${NIBWELL_CORPUS:-../corpus}
    for f in "$corpus"/*.wav; do [ -e "$f" ] && args+=("$f"); done
fi
build/native/tools/nibwell_quality --data=build/quality/frontier.dat "${args[@]}" |
    tee build/quality/report.txt
names=$(awk 'NF && !/^#/ && !seen[$1]++ {print $1}' build/quality/frontier.dat | tr '\n' ' ')
gnuplot -e "data='build/quality/frontier.dat'; out='docs/frontier.png'; names='$names'" tools/frontier.gp
echo "wrote docs/frontier.png"
if [ "${NIBWELL_QUALITY_TABLE:-1}" != 0 ]; then
    # The levels on what the corpus does not cover, against level 0.
    build/native/tools/nibwell_quality --levels --quick --table | tee build/quality/table.txt
fi
