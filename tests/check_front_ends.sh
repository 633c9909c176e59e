#!/usr/bin/env bash
# check_front_ends.sh SOURCE_DIR: the command and the binding's file
# functions (encode, decode, read_info) call no function of the module: they
# stand on nibwell_host.h alone, so the toolkit decodes whatever they read.
# (The binding's behaviour is tested too: its file functions run with every
# module export made to fail.)
set -euo pipefail
src=$1
exports='ima_greedy|ima_beam4|ima_wide|ima_pc_decode|ima_xbox_decode'
fail=0
if found=$(grep -nE "\b($exports)\s*\(" "$src"/cli/*.cpp "$src"/cli/*.h); then
    echo "FAIL: the command calls the module directly:"; echo "$found"; fail=1
fi
if grep -nE '#include "nibwell.h"' "$src"/cli/*.cpp "$src"/cli/*.h; then
    echo "FAIL: the command includes the module's header; nibwell_host.h is its interface"; fail=1
fi
# The binding's file functions reach the module only through current().module.
if found=$(grep -nE "\.module\b|_coders|$exports|pc_decode|xbox_decode" \
        "$src/python/nibwell/_files.py" "$src/python/nibwell/audioop.py"); then
    echo "FAIL: the binding's file functions use the module:"; echo "$found"; fail=1
fi
[ $fail -eq 0 ] && echo "the command and the binding's file functions use the toolkit alone"
exit $fail
