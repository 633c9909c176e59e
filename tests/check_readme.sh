#!/usr/bin/env bash
# The README's examples still build and run: each C block compiles against the
# public header (a block with main is linked to the module and run), and the
# Python block runs beside the module.
#   check_readme.sh README.md MODULE.so CC
set -euo pipefail
readme=$1 module=$2 cc=$3
include=$(cd "$(dirname "$readme")" && pwd)/include
dir=$(cd "$(dirname "$module")" && pwd)
name=$(basename "$module")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v out="$work/block" '
    /^```(c|python)$/ { n++; ext = $0 == "```c" ? "c" : "py"; file = out n "." ext; next }
    /^```$/ { file = ""; next }
    file != "" { print > file }
' "$readme"
count=0
for f in "$work"/block*.c; do
    [ -e "$f" ] || continue
    count=$((count + 1))
    if grep -q 'int main' "$f"; then
        "$cc" -std=c11 -Wall -Wextra -Werror -I"$include" "$f" -L"$dir" -l:"$name" \
            -Wl,-rpath,"$dir" -lm -o "${f%.c}"
        "${f%.c}" >/dev/null
    else
        "$cc" -std=c11 -Wall -Wextra -Werror -I"$include" -c "$f" -o "${f%.c}.o"
    fi
done
python=$(command -v /usr/bin/python3 || command -v python3)
for f in "$work"/block*.py; do
    [ -e "$f" ] || continue
    count=$((count + 1))
    # The binding's blocks import the package from the tree and find the
    # modules of this build by name.
    (cd "$dir" && PYTHONPATH="$(dirname "$include")/python" NIBWELL_LIBRARY="$dir/$name" \
        NIBWELL_HOST_LIBRARY="$dir/${name/nibwell-/nibwell_host-}" "$python" "$f" >/dev/null)
done
[ "$count" -gt 0 ] || { echo "no examples found in $readme"; exit 1; }
echo "$count examples built and run"
