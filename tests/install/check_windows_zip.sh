#!/usr/bin/env bash
# The Windows zip as a user gets it: made by cpack, holding the command, both
# DLLs, the headers, the import libraries, the Python package and
# README-windows.md; unpacked, the README's C example builds against it with
# MinGW and runs beside the DLLs under Wine, and so does the command.
# usage: check_windows_zip.sh BUILD_DIR CPACK CC OBJDUMP EMULATOR
set -euo pipefail
build=$1 cpack=$2 cc=$3 objdump=$4 emulator=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
zips=("$work"/nibwell-*-win_amd64.zip)
[ -f "${zips[0]}" ] || { echo "FAIL: cpack made no nibwell-*-win_amd64.zip"; exit 1; }
zip=${zips[0]} top=$(basename "${zips[0]}" .zip)
listed=$(cd "$work" && cmake -E tar tf "$zip" | sed "s|^$top/||" | sort)
fail=0
for f in README-windows.md bin/nibwell.exe bin/nibwell-win_amd64.dll \
    bin/nibwell_host-win_amd64.dll include/nibwell.h include/nibwell_host.h \
    lib/libnibwell-win_amd64.dll.a lib/libnibwell_host-win_amd64.dll.a \
    lib/nibwell-win_amd64.def lib/nibwell_host-win_amd64.def lib/libnibwell_host.a \
    python/pyproject.toml python/nibwell/__init__.py python/nibwell/_loader.py \
    python/nibwell/nibwell-win_amd64.dll python/nibwell/nibwell_host-win_amd64.dll; do
    grep -qx "$f" <<<"$listed" || { echo "FAIL: the zip lacks $f"; fail=1; }
done
[ $fail -eq 0 ] || exit 1

# Each .def names exactly its DLL's exports, so MSVC's import library is whole.
cd "$work" && cmake -E tar xf "$zip" && cd "$top"
for dll in nibwell-win_amd64 nibwell_host-win_amd64; do
    exported=$("$objdump" -p "bin/$dll.dll" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] \([A-Za-z_0-9]*\)$/\1/p' |
        sort)
    defined=$(sed -n 's/^[[:space:]]*\([A-Za-z_][A-Za-z_0-9]*\).*/\1/p' "lib/$dll.def" |
        grep -vx 'EXPORTS\|LIBRARY' | sort)
    if [ -z "$exported" ] || [ "$exported" != "$defined" ]; then
        echo "FAIL: lib/$dll.def does not name $dll.dll's exports"; exit 1
    fi
done

sed -n '/^```c$/,/^```$/p' README-windows.md | sed '1d;$d' >app.c
"$cc" -std=c99 -Wall -Werror app.c -Iinclude -Llib -lnibwell_host-win_amd64 -o app.exe
cp bin/*.dll .
said=$("$emulator" ./app.exe | tr -d '\r')
[[ $said =~ ^tone\.wav:\ [0-9]+\ bytes$ ]] || { echo "FAIL: the C example said: $said"; exit 1; }
frames=$("$emulator" bin/nibwell.exe inspect --json tone.wav | tr -d '\r' |
    sed -n 's/.*"frames": \([0-9]*\).*/\1/p' | head -n 1)
[ "$frames" = 22050 ] || { echo "FAIL: the zip's nibwell.exe reads $frames frames, not 22050"; exit 1; }
echo "$top.zip: $(wc -l <<<"$listed") files; its C example and command run"
