#!/usr/bin/env bash
# Builds and runs every test: native, sanitizers, the Windows DLL under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/setup.sh
jobs=$(nproc)

build() {  # build DIR [cmake args...]
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

echo "== native (Release)"
build build/native -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/native --output-on-failure -j "$jobs"

echo "== benchmarks and quality report, each once on short signals (not a measurement)"
build/native/bench/nibwell_bench --benchmark_min_time=0.001 --samples=8192 --wide_samples=1024 \
    >build/native/bench-smoke.txt
tail -n 4 build/native/bench-smoke.txt
build/native/tools/nibwell_quality --samples=4096 >build/native/quality-smoke.txt
if grep -q failed build/native/quality-smoke.txt; then cat build/native/quality-smoke.txt; exit 1; fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBWELL_SANITIZE=address,undefined -DNIBWELL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== portable kernels (no SIMD)"
build build/portable -DCMAKE_BUILD_TYPE=Release -DNIBWELL_PORTABLE=ON -DNIBWELL_BENCH=OFF
ctest --test-dir build/portable --output-on-failure -j "$jobs" -R unit

echo "== Windows DLL (mingw-w64) under Wine"
build build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
WINEDEBUG=-all WINEPREFIX="$PWD/build/wineprefix" ctest --test-dir build/win --output-on-failure
