#!/usr/bin/env bash
# check_version.sh SOURCE_DIR CMAKE_VERSION BUILD_DIR [EMULATOR] NIBWELL: the version
# is nibwell_host.h's everywhere it is carried: CMake's project version, the
# pkg-config files and the CMake package of this build, the Python package,
# the man page, and what `nibwell --version` prints.
set -euo pipefail
src=$1 cmake_version=$2 build=$3
nibwell=("${@:4}")  # nibwell.exe comes after Wine
part() { sed -n "s/^#define NIBWELL_HOST_VERSION_$1 \([0-9]*\)$/\1/p" "$src/include/nibwell_host.h"; }
want="$(part MAJOR).$(part MINOR).$(part PATCH)"
fail=0
check() {  # check WHAT GOT
    if [ "$2" != "$want" ]; then echo "FAIL: $1 says '$2', the header $want"; fail=1; fi
}
check "CMake's project version" "$cmake_version"
for pc in nibwell nibwell-host nibwell-host-static; do
    check "$pc.pc" "$(sed -n 's/^Version: //p' "$build/$pc.pc")"
done
check "nibwellConfigVersion.cmake" \
    "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/nibwellConfigVersion.cmake")"
check "python/nibwell/_version.py" \
    "$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' "$src/python/nibwell/_version.py")"
grep -q '^dynamic = \["version"\]' "$src/python/pyproject.toml" ||
    { echo "FAIL: pyproject.toml writes a version of its own"; fail=1; }
check "docs/nibwell.1" "$(sed -n 's/^\.TH NIBWELL 1 "[^"]*" "nibwell \([^"]*\)".*/\1/p' "$src/docs/nibwell.1")"
check "nibwell --version" "$("${nibwell[@]}" --version | sed -n '1s/^nibwell //p')"
[ $fail -eq 0 ] && echo "version $want everywhere"
exit $fail
