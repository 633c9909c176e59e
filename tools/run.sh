#!/usr/bin/env bash
# Builds the Linux module and the Windows DLL, then runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/setup.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)"
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j "$(nproc)"
./build/native/tools/nibwell_demo "$@"
