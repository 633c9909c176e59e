#!/usr/bin/env bash
# Builds and runs the tests in tiers. With no argument every pass runs, as CI
# does: format, commits, native, asan, portable, tsan, fuzz, win.
#
#   tools/test.sh              everything (what .ci/run calls)
#   tools/test.sh quick        the developer's loop: format, native build, its ctest
#   tools/test.sh PASS...      named passes alone, in the order given:
#                              format commits native asan portable tsan fuzz win long
#
# NIBWELL_FUZZ_SECONDS sets the time per fuzz target (default 30; 0 skips).
# NIBWELL_COMMITS_SINCE names the base of the commit check (default main).
# `long` runs the tests too large for CI (a chunk beyond 2^29 samples: about
# 7 GB and a few minutes).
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

# Tracked C and C++ files (every file under the tree where there is no git).
c_sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -- '*.c' '*.cpp' '*.h'
    else
        find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) \
            -print | sed 's|^\./||'
    fi
}

# Every tracked C/C++ file must equal clang-format's output under the
# checked-in .clang-format. Generated files are never tracked.
pass_format() {
    echo "== format (clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -n 1))"
    local bad
    bad=$(c_sources | xargs -r -P "$jobs" -I{} sh -c \
        '[ ! -f "$1" ] || clang-format --style=file "$1" | cmp -s - "$1" || echo "$1"' _ {})
    if [ -n "$bad" ]; then
        echo "$bad" | sed 's/^/FAIL: not formatted: /'
        echo "fix with: clang-format -i FILE"
        exit 1
    fi
}

# The house form of the commits since the base: a subject of at most 72
# characters, a blank line, and a body that says why. Merges are exempt.
pass_commits() {
    echo "== commit messages"
    local base=${NIBWELL_COMMITS_SINCE:-main}
    if ! git rev-parse --verify -q "$base^{commit}" >/dev/null 2>&1; then
        echo "-- skipped: no git history or no $base"
        return
    fi
    local fail=0 c subject blank body
    for c in $(git rev-list --no-merges "$base..HEAD"); do
        subject=$(git log -1 --format=%s "$c")
        blank=$(git log -1 --format=%B "$c" | sed -n 2p)
        body=$(git log -1 --format=%b "$c" | tr -d '[:space:]')
        if [ ${#subject} -gt 72 ]; then
            echo "FAIL: ${c:0:10} subject of ${#subject} characters: $subject"; fail=1
        fi
        if [ -n "$blank" ] || [ -z "$body" ]; then
            echo "FAIL: ${c:0:10} needs a blank line and a body saying why: $subject"; fail=1
        fi
    done
    [ $fail -eq 0 ] || exit 1
}

pass_native() {
    echo "== native (Release)"
    build build/native -DCMAKE_BUILD_TYPE=Release -DNIBWELL_BENCH=ON
    ctest --test-dir build/native --output-on-failure -j "$jobs"

    echo "== benchmarks and quality report, each once on short signals (not a measurement)"
    build/native/bench/nibwell_bench --benchmark_min_time=0.001 --samples=8192 --wide_samples=1024 \
        >build/native/bench-smoke.txt
    tail -n 4 build/native/bench-smoke.txt
    build/native/tools/nibwell_quality --samples=4096 --quick >build/native/quality-smoke.txt
    if grep -q failed build/native/quality-smoke.txt; then cat build/native/quality-smoke.txt; exit 1; fi
}

pass_quick() {
    echo "== quick: native build and its tests"
    build build/native -DCMAKE_BUILD_TYPE=Release
    ctest --test-dir build/native --output-on-failure -j "$jobs"
}

pass_asan() {
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
    build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBWELL_SANITIZE=address,undefined \
        -DNIBWELL_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build/asan --output-on-failure -j "$jobs"
}

# The Linux command whose bytes the portable and the Windows commands must
# equal: the native build's, brought up to date.
reference_command() {
    build build/native -DCMAKE_BUILD_TYPE=Release
}

# Also the build without libsndfile, as Windows has it: its command runs the
# command's table and is held to the native command byte for byte.
pass_portable() {
    echo "== portable kernels (no SIMD), the command without libsndfile"
    reference_command
    build build/portable -DCMAKE_BUILD_TYPE=Release -DNIBWELL_PORTABLE=ON -DNIBWELL_BENCH=OFF \
        -DNIBWELL_SNDFILE=OFF -DNIBWELL_REFERENCE_BUILD="$PWD/build/native"
    ctest --test-dir build/portable --output-on-failure -j "$jobs" -R '^(unit|replay_.*|cli)$'
    echo "-- every export and mode, portable against native build, bit for bit"
    [ -x build/native/tools/nibwell_compare ] || build build/native -DCMAKE_BUILD_TYPE=Release
    if ! build/native/tools/nibwell_compare build/portable/nibwell-linux_x86_64.so \
            build/native/nibwell-linux_x86_64.so --samples=1024 >build/portable/compare.txt; then
        grep -E 'DIFFERS|differ' build/portable/compare.txt; exit 1
    fi
    tail -n 1 build/portable/compare.txt
}

pass_tsan() {
    echo "== ThreadSanitizer: concurrent first calls and concurrent work"
    cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBWELL_SANITIZE=thread \
        -DNIBWELL_BENCH=OFF >/dev/null
    cmake --build build/tsan -j "$jobs" --target nibwell_threads nibwell_first_call \
        nibwell_decode_first_call
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure \
        -R '^(threads|.*first_call)$'
}

pass_fuzz() {
    if [ "$fuzz_seconds" -le 0 ]; then
        echo "== libFuzzer: skipped (NIBWELL_FUZZ_SECONDS=0)"
        return
    fi
    echo "== libFuzzer (clang), ${fuzz_seconds}s per target"
    CC=clang CXX=clang++ build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIBWELL_FUZZ=ON \
        -DNIBWELL_TESTS=OFF -DNIBWELL_BENCH=OFF
    local target name work
    for target in build/fuzz/fuzz/fuzz_*; do
        [ -x "$target" ] || continue
        name=$(basename "$target")
        # A fresh copy of the seeds: what the run finds stays in the build folder.
        work=build/fuzz/run/$name
        rm -rf "$work" && mkdir -p "$work/corpus" "$work/crashes"
        cp fuzz/corpus/"$name"/* "$work/corpus/"
        echo "-- $name"
        if ! "$target" -max_total_time="$fuzz_seconds" -timeout=20 -max_len=8192 \
                -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" \
                >"$work/log" 2>&1; then
            tail -n 60 "$work/log"
            echo "FAIL: $name crashed; the input is in $work/crashes/"
            exit 1
        fi
        grep -E '^stat::number_of_executed_units' "$work/log" || true
    done
}

pass_win() {
    echo "== Windows DLLs and nibwell.exe (mingw-w64) under Wine"
    reference_command
    build build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
        -DNIBWELL_REFERENCE_BUILD="$PWD/build/native"
    # Wine makes a new prefix on its first start, and tests that start it at
    # once race for its server: the prefix is made once before they run.
    local wine
    wine=$(sed -n 's/^NIBWELL_WINE:FILEPATH=//p' build/win/CMakeCache.txt)
    if [ -n "$wine" ] && [ ! -d build/wineprefix ]; then
        WINEDEBUG=-all WINEPREFIX="$PWD/build/wineprefix" "$wine" wineboot --init \
            </dev/null >/dev/null 2>&1 || true
    fi
    WINEDEBUG=-all WINEPREFIX="$PWD/build/wineprefix" ctest --test-dir build/win \
        --output-on-failure -j "$jobs"
}

pass_long() {
    echo "== long: the tests too large for CI"
    build build/native -DCMAKE_BUILD_TYPE=Release
    build/native/tests/nibwell_unit --gtest_also_run_disabled_tests --gtest_filter='*.DISABLED_*'
}

passes=("$@")
if [ ${#passes[@]} -eq 0 ]; then
    passes=(format commits native asan portable tsan fuzz win)
fi
for p in "${passes[@]}"; do
    case $p in
        quick) pass_format; pass_quick ;;
        format | commits) "pass_$p" ;;
        native | asan | portable | tsan | fuzz | win | long) "pass_$p" ;;
        *)
            echo "unknown pass: $p (quick format commits native asan portable tsan fuzz win long)"
            exit 2
            ;;
    esac
done
