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

# What building the library, the command and the tests needs.
VYKO_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libstb-dev)
VYKO_TEST_PACKAGES=(libgtest-dev libzint-dev zint)
