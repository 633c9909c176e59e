#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the consumer against
# it with find_package and with pkg-config; runs them and the installed command.
# usage: install_test.sh BUILD_DIR SOURCE_DIR/tests/install
set -euo pipefail
build=$1 here=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

cmake -S "$here" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer_shared"
"$work/cmake/consumer_static"

libdir=$(dirname "$(find "$prefix" -name nibwell.pc)")
export PKG_CONFIG_PATH=$libdir
for pc in nibwell-host nibwell-host-static; do
    # shellcheck disable=SC2046
    cc -Wall -Werror "$here/consumer.c" -o "$work/$pc" $(pkg-config --cflags --libs $pc) -lm \
        -Wl,-rpath,"$(pkg-config --variable=libdir nibwell)"
    "$work/$pc"
done

# The installed command finds the installed module by itself.
"$prefix/bin/nibwell" --version | grep -q '^nibwell abi=1 src='
test -s "$prefix/share/man/man1/nibwell.1"
echo "install: find_package and pkg-config consumers ran"
