#!/usr/bin/env bash
# Install test: installs the build tree BUILD into a temporary prefix, then
# builds a small C host against it three ways (find_package, pkg-config, and
# the source tree as a subproject) and checks that each one reads the three
# symbols of samples/page.png.
#   install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
page="$source_dir/samples/page.png"
consumer="$source_dir/tests/install/consumer"
failures=0

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log"

# Every host must print the three symbols of the page.
check_reads() {
    local label="$1"
    shift
    local out
    if ! out="$("$@" "$page")"; then
        echo "FAIL $label: the host exited with an error" >&2
        failures=$((failures + 1))
        return
    fi
    local want
    for want in "2 VYKO-1" "256 VYKO page" "524296 400638133393"; do
        if ! grep -qxF "$want" <<<"$out"; then
            echo "FAIL $label: no line '$want' in:" >&2
            echo "$out" >&2
            failures=$((failures + 1))
            return
        fi
    done
    echo "ok   $label"
}

check_file() {
    if [ -e "$prefix/$1" ]; then echo "ok   installed $1"; else echo "FAIL not installed: $1" >&2; failures=$((failures + 1)); fi
}

libdir="$(cd "$prefix" && find . -name 'libvyko.so' -printf '%h\n' | head -n 1)"
libdir="${libdir#./}"
for file in include/vyko.h "$libdir/libvyko.a" "$libdir/pkgconfig/vyko.pc" "$libdir/cmake/vyko/vykoConfig.cmake" \
    "$libdir/cmake/vyko/vykoConfigVersion.cmake" share/doc/vyko/LICENSE bin/vyko; do
    check_file "$file"
done

# The SONAME carries the major version, and the installed command runs from
# its prefix without LD_LIBRARY_PATH.
soname="$(objdump -p "$prefix/$libdir/libvyko.so" | awk '/SONAME/ { print $2 }')"
if [[ "$soname" =~ ^libvyko\.so\.[0-9]+$ ]] && [ -e "$prefix/$libdir/$soname" ]; then
    echo "ok   SONAME $soname"
else
    echo "FAIL SONAME '$soname'" >&2
    failures=$((failures + 1))
fi
if env -u LD_LIBRARY_PATH "$prefix/bin/vyko" --symbologies qr "$page" | grep -q 'VYKO page'; then
    echo "ok   installed vyko command"
else
    echo "FAIL the installed vyko command does not read the page" >&2
    failures=$((failures + 1))
fi

# configure_consumer NAME CMAKE-ARGS...: configures and builds the consumer
# in $work/NAME; false, with its log shown, when that fails.
configure_consumer() {
    local name="$1"
    shift
    if cmake -S "$consumer" -B "$work/$name" -G Ninja "$@" >"$work/$name.log" 2>&1 &&
        cmake --build "$work/$name" >>"$work/$name.log" 2>&1; then
        return 0
    fi
    echo "FAIL $name build:" >&2
    cat "$work/$name.log" >&2
    failures=$((failures + 1))
    return 1
}

# 1. find_package(vyko) from the prefix, shared and static.
if configure_consumer package -DCMAKE_PREFIX_PATH="$prefix"; then
    check_reads "find_package, vyko::vyko" "$work/package/read_page"
    check_reads "find_package, vyko::vyko_static" "$work/package/read_page_static"
fi

# 2. pkg-config only, with the system compiler.
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
# shellcheck disable=SC2046
if cc -std=c99 -o "$work/read_page_pc" "$consumer/read_page.c" $(pkg-config --cflags --libs vyko stb) 2>"$work/pc.log"; then
    check_reads "pkg-config" env LD_LIBRARY_PATH="$prefix/$libdir" "$work/read_page_pc"
else
    echo "FAIL pkg-config build:" >&2
    cat "$work/pc.log" >&2
    failures=$((failures + 1))
fi
version="$(sed -n 's/^project(vyko VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
if [ "$(pkg-config --modversion vyko)" = "$version" ]; then
    echo "ok   pkg-config version"
else
    echo "FAIL pkg-config --modversion vyko gives $(pkg-config --modversion vyko)" >&2
    failures=$((failures + 1))
fi

# 3. The source tree as a subproject, with no build type of the parent's.
if configure_consumer subproject -DVYKO_SOURCE="$source_dir"; then
    check_reads "subproject" "$work/subproject/read_page"
fi
[ "$failures" -eq 0 ]
