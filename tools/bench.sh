#!/usr/bin/env bash
# Builds the native module and runs every benchmark, repeated in random order and
# summarised by medians. Extra arguments go to nibwell_bench (--wav=FILE,
# --weights=loudness, --baseline=OTHER.so, --benchmark_filter=REGEX, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j 8 --target nibwell nibwell_bench >/dev/null
exec build/native/bench/nibwell_bench --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"
