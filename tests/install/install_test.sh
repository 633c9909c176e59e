#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the consumer against
# it with find_package and with pkg-config; runs them, the installed command
# and the installed Python package, each on the installed libraries alone.
# usage: install_test.sh BUILD_DIR SOURCE_DIR/tests/install [PYTHON]
set -euo pipefail
build=$1 here=$2 python=${3:-}
unset NIBWELL_LIBRARY NIBWELL_HOST_LIBRARY LD_LIBRARY_PATH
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
"$prefix/bin/nibwell" --version | sed -n 1p | grep -qE '^nibwell [0-9]+\.[0-9]+\.[0-9]+$'
"$prefix/bin/nibwell" --version | sed -n 2p | grep -q '^nibwell abi=1 src='
test -s "$prefix/share/man/man1/nibwell.1"

# The installed Python package finds the libraries installed beside it.
if [ -n "$python" ]; then
    site=$(dirname "$(find "$prefix" -path '*/nibwell/__init__.py')")
    (cd "$work" && PYTHONPATH=$(dirname "$site") "$python" -c "
import nibwell, numpy as np
data = nibwell.encode(np.zeros(100, np.int16) + 1000, 8000)
assert nibwell.decode(data)[0].shape == (1, 100)
assert nibwell.load().module_path.startswith('$site')
")
    echo "install: the Python package runs on the libraries beside it"
fi
echo "install: find_package and pkg-config consumers ran"
