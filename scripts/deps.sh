# Sourced by the scripts: installs the Debian packages that are missing.
# shellcheck shell=bash

# ensure_packages PKG...: apt-get installs whichever of PKG are not installed.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq >/dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# ensure_architecture ARCH: adds a foreign dpkg architecture (e.g. i386 for
# Wine's 32-bit half) unless it is already there. Call it before
# ensure_packages, whose apt-get update then fetches that architecture's lists.
ensure_architecture() {
    local arch="$1"
    if [ "$(dpkg --print-architecture)" = "$arch" ] || dpkg --print-foreign-architectures | grep -qx "$arch"; then
        return 0
    fi
    echo "Adding architecture: $arch" >&2
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo dpkg --add-architecture "$arch"
}

# What building the library, the command and the tests needs.
VYKO_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libstb-dev)
VYKO_TEST_PACKAGES=(libgtest-dev libzint-dev zint)
# The Python module and its tests, all for Debian's own interpreter
# (/usr/bin/python3, which may not be the first python3 on PATH): pybind11,
# numpy and PIL for the module, pytest, Dask with distributed for the batch
# helper, venv and pip for the install test.
VYKO_PYTHON_PACKAGES=(python3 python3-dev python3-venv python3-pip python3-setuptools python3-pybind11 pybind11-dev
    python3-numpy python3-pil python3-pytest python3-dask python3-distributed)
VYKO_PYTHON=/usr/bin/python3
# The 32-bit Windows DLL: the cross compiler, Wine with its 32-bit half to run
# the test host, and llvm-dlltool (llvm) for the MSVC import library.
VYKO_WIN32_PACKAGES=(g++-mingw-w64-i686 wine wine32:i386 llvm)
