#!/usr/bin/env bash
# pip installs the package from a copy of the repository into a fresh virtual
# environment of Debian's interpreter (with its system packages: pybind11,
# numpy, PIL), without network or build isolation, then reads samples/page.png
# with it from another folder.
#   pip_install_test.sh SOURCE_DIR PYTHON
set -euo pipefail
source_dir="$1"
python="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/src"
cp -r "$source_dir"/{setup.py,setup.cfg,pyproject.toml,CMakeLists.txt,include,src,tools,python} "$work/src/"
"$python" -m venv --system-site-packages "$work/venv"
if ! "$work/venv/bin/pip" install --no-build-isolation --no-index --no-cache-dir "$work/src" >"$work/pip.log" 2>&1; then
    cat "$work/pip.log" >&2
    echo "FAIL: pip install" >&2
    exit 1
fi
cd "$work"
out="$("$work/venv/bin/python" -c 'import sys, vyko; print(vyko.__file__); print(vyko.read_barcodes(sys.argv[1]))' \
    "$source_dir/samples/page.png")"
echo "$out"
if [[ "$out" != "$work/venv/"* ]]; then
    echo "FAIL: vyko was imported from somewhere else than the virtual environment" >&2
    exit 1
fi
for text in "text='VYKO-1'" "text='VYKO page'" "text='4006381333931'"; do
    if [[ "$out" != *"$text"* ]]; then
        echo "FAIL: the installed module did not read $text from the page" >&2
        exit 1
    fi
done
