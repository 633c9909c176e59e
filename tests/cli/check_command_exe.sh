#!/usr/bin/env bash
# check_command_exe.sh EXE OBJDUMP: fails unless the Windows command exports
# nothing and imports only Windows system DLLs and the project's two DLLs
# (libgcc, libstdc++ and winpthread are linked in).
set -euo pipefail
exe=$1 objdump=$2
dump=$("$objdump" -p "$exe")
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] \([A-Za-z_0-9@]*\)$/\1/p')
if [ -n "$exports" ]; then
    printf 'FAIL: the command exports functions:\n%s\n' "$exports"
    exit 1
fi
imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
for d in $imports; do
    case "${d,,}" in
    kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | nibwell-win_amd64.dll | \
        nibwell_host-win_amd64.dll)
        echo "imports $d" ;;
    *) echo "FAIL: the command imports $d, which a Windows machine may not have"; exit 1 ;;
    esac
done
printf '%s\n' "$imports" | grep -qix 'nibwell_host-win_amd64.dll' ||
    { echo "FAIL: the command does not load the toolkit's DLL"; exit 1; }
