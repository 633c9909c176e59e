#!/usr/bin/env bash
# check_exports.sh MODULE OBJDUMP FRAME_DIR: fails unless MODULE exports
# exactly the library's six functions, one source file per export stands in
# FRAME_DIR, and, for a DLL, the module imports only Windows system DLLs.
set -euo pipefail
module=$1 objdump=$2 frame=$3
expected=$(printf '%s\n' ima_beam4 ima_greedy ima_pc_decode ima_wide ima_xbox_decode \
    nibwell_info | sort)
sources=$(cd "$frame" && ls ima_*.cpp nibwell_info.cpp | sed 's/\.cpp$//' | sort)
if [ "$sources" != "$expected" ]; then
    printf 'FAIL: export sources differ\nfound:\n%s\nexpected:\n%s\n' "$sources" "$expected"
    exit 1
fi
case "$module" in
*.dll)
    dump=$("$objdump" -p "$module")
    found=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] \([A-Za-z_0-9@]*\)$/\1/p' | sort)
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
    for d in $imports; do
        case "${d,,}" in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) echo "imports $d" ;;
        *) echo "FAIL: the DLL imports $d, which a Windows machine may not have"; exit 1 ;;
        esac
    done
    ;;
*)
    found=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
    ;;
esac
if [ "$found" != "$expected" ]; then
    printf 'FAIL: exports differ\nfound:\n%s\nexpected:\n%s\n' "$found" "$expected"
    exit 1
fi
echo "exports:" $found
