#!/usr/bin/env bash
# Builds and runs every test: native, address/undefined and thread sanitizers,
# a bounded libFuzzer run of every fuzz target, the Windows DLL under Wine.
# NIBWELL_FUZZ_SECONDS sets the time per fuzz target (default 30; 0 skips).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/setup.sh
jobs=${NIBWELL_JOBS:-$(nproc)}
fuzz_seconds=${NIBWELL_FUZZ_SECONDS:-30}

build() {  # build DIR [cmake args...]
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

echo "== native (Release)"
build build/native -DCMAKE_BUILD_TYPE=Release -DNIBWELL_BENCH=ON
ctest --test-dir build/native --output-on-failure -j "$jobs"

echo "== benchmarks and quality report, each once on short signals (not a measurement)"
build/native/bench/nibwell_bench --benchmark_min_time=0.001 --samples=8192 --wide_samples=1024 \
    >build/native/bench-smoke.txt
tail -n 4 build/native/bench-smoke.txt
build/native/tools/nibwell_quality --samples=4096 --quick >build/native/quality-smoke.txt
if grep -q failed build/native/quality-smoke.txt; then cat build/native/quality-smoke.txt; exit 1; fi

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBWELL_SANITIZE=address,undefined -DNIBWELL_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== portable kernels (no SIMD)"
build build/portable -DCMAKE_BUILD_TYPE=Release -DNIBWELL_PORTABLE=ON -DNIBWELL_BENCH=OFF
ctest --test-dir build/portable --output-on-failure -j "$jobs" -R '^(unit|replay_.*)$'
echo "-- every export and mode, portable against native build, bit for bit"
if ! build/native/tools/nibwell_compare build/portable/nibwell-linux_x86_64.so \
        build/native/nibwell-linux_x86_64.so --samples=1024 >build/portable/compare.txt; then
    grep -E 'DIFFERS|differ' build/portable/compare.txt; exit 1
fi
tail -n 1 build/portable/compare.txt

echo "== ThreadSanitizer: concurrent first calls and concurrent work"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBWELL_SANITIZE=thread \
    -DNIBWELL_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target nibwell_threads nibwell_first_call nibwell_decode_first_call
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -R '^(threads|.*first_call)$'

if [ "$fuzz_seconds" -gt 0 ]; then
echo "== libFuzzer (clang), ${fuzz_seconds}s per target"
CC=clang CXX=clang++ build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBWELL_FUZZ=ON \
    -DNIBWELL_TESTS=OFF -DNIBWELL_BENCH=OFF
for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    # A fresh copy of the seeds: what the run finds stays in the build folder.
    work=build/fuzz/run/$name
    rm -rf "$work" && mkdir -p "$work/corpus" "$work/crashes"
    cp fuzz/corpus/"$name"/* "$work/corpus/"
    echo "-- $name"
    if ! "$target" -max_total_time="$fuzz_seconds" -timeout=20 -max_len=8192 \
            -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/log" 2>&1; then
        tail -n 60 "$work/log"
        echo "FAIL: $name crashed; the input is in $work/crashes/"
        exit 1
    fi
    grep -E '^stat::number_of_executed_units' "$work/log" || true
done
fi

echo "== Windows DLL (mingw-w64) under Wine"
build build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
WINEDEBUG=-all WINEPREFIX="$PWD/build/wineprefix" ctest --test-dir build/win --output-on-failure
