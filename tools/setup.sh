# Sourced by the build scripts: makes sure the Debian packages they need are
# there, installing them when run as root.
nibwell_packages="cmake ninja-build g++ clang clang-format libgtest-dev libgmock-dev
  libbenchmark-dev libclang-rt-14-dev mingw-w64 wine64 gnuplot-nox binutils bc
  libsndfile1-dev libcli11-dev pkg-config sox libsox-fmt-base ffmpeg alsa-utils
  python3-numpy python3-pytest python3-pip python3-setuptools python3-wheel python3-venv"
missing=""
for p in $nibwell_packages; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ]; then
        echo "installing:$missing"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
    else
        echo "missing Debian packages:$missing (run as root, or apt-get install them)" >&2
        exit 1
    fi
fi
