#!/usr/bin/env bash
# check_revision.sh PROGRAM MODULE SOURCE_DIR: the module names the revision the
# checkout is at now, so a rebuild after a commit never keeps a stale one.
set -euo pipefail
program=$1 module=$2 src=$3
if ! want=$(git -C "$src" rev-parse --verify -q HEAD 2>/dev/null) ||
   [ "$(git -C "$src" rev-parse --show-toplevel)" != "$(cd "$src" && pwd -P)" ]; then
    echo "not a git checkout: nothing to compare"
    exit 0
fi
got=$("$program" "$module" | sed -n 's/^module: nibwell abi=1 src=//p')
if [ "$got" != "$want" ]; then
    echo "FAIL: module says $got, checkout is at $want"
    exit 1
fi
echo "revision $got"
