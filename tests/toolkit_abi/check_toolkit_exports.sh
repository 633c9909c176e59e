#!/usr/bin/env bash
# check_toolkit_exports.sh MODULE OBJDUMP HEADER: fails unless the toolkit's
# shared MODULE exports exactly the functions HEADER declares with
# NIBWELL_HOST_API and, for a DLL, imports only Windows system DLLs and the
# codec module's own DLL.
set -euo pipefail
module=$1 objdump=$2 header=$3
expected=$(tr '\n' ' ' <"$header" | grep -o 'NIBWELL_HOST_API [^(;]*(' |
    sed -n 's/.*[ *]\(nibwell_[a-z_0-9]*\)($/\1/p' | sort)
case "$module" in
*.dll)
    dump=$("$objdump" -p "$module")
    found=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] \([A-Za-z_0-9@]*\)$/\1/p' | sort)
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
    for d in $imports; do
        case "${d,,}" in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | nibwell-win_amd64.dll)
            echo "imports $d" ;;
        *) echo "FAIL: the toolkit DLL imports $d, which a Windows machine may not have"; exit 1 ;;
        esac
    done
    ;;
*)
    found=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
    ;;
esac
if [ -z "$expected" ] || [ "$found" != "$expected" ]; then
    printf 'FAIL: exports differ\nfound:\n%s\nexpected:\n%s\n' "$found" "$expected"
    exit 1
fi
echo "exports:" $found
