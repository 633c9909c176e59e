#!/usr/bin/env bash
# The README's examples, and those of the other pages named, still build
# and run: each C block compiles against the public headers (a block with
# main is linked to the module, and to the toolkit when it includes
# nibwell_host.h, and run), and each Python block runs beside this build's
# libraries with the package of this tree.
#   check_readme.sh README.md MODULE TOOLKIT CC PYTHON [PAGE.md...]
# With PYTHON empty (no Python with NumPy found) the Python blocks are skipped.
set -euo pipefail
readme=$1 module=$2 toolkit=$3 cc=$4 python=$5
shift 5
root=$(cd "$(dirname "$readme")" && pwd)
dir=$(cd "$(dirname "$module")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v out="$work/block" '
    /^```(c|python)$/ { n++; ext = $0 == "```c" ? "c" : "py"; file = out n "." ext; next }
    /^```$/ { file = ""; next }
    file != "" { print > file }
' "$readme" "$@"
count=0
for f in "$work"/block*.c; do
    [ -e "$f" ] || continue
    count=$((count + 1))
    if grep -q 'int main' "$f"; then
        libs=(-L"$dir" -l:"$(basename "$module")")
        if grep -q 'nibwell_host.h' "$f"; then
            libs=(-L"$(dirname "$toolkit")" -l:"$(basename "$toolkit")" "${libs[@]}")
        fi
        "$cc" -std=c11 -Wall -Wextra -Werror -I"$root/include" "$f" "${libs[@]}" \
            -Wl,-rpath,"$dir" -lm -o "${f%.c}"
        (cd "$work" && "${f%.c}" >/dev/null)
    else
        "$cc" -std=c11 -Wall -Wextra -Werror -I"$root/include" -c "$f" -o "${f%.c}.o"
    fi
done
for f in "$work"/block*.py; do
    [ -e "$f" ] || continue
    if [ -z "$python" ]; then
        echo "skipped $(basename "$f"): no Python with NumPy"
        continue
    fi
    count=$((count + 1))
    (cd "$dir" && PYTHONPATH="$root/python" NIBWELL_LIBRARY="$module" \
        NIBWELL_HOST_LIBRARY="$toolkit" "$python" "$f" >/dev/null)
done
[ "$count" -gt 0 ] || { echo "no examples found in $readme $*"; exit 1; }
echo "$count examples built and run"
