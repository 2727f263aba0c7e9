"""pip builds the vyko Python module from here:

    /usr/bin/python3 -m venv --system-site-packages venv
    venv/bin/pip install --no-build-isolation .

It needs Debian's python3-pybind11 (and python3-numpy and python3-pil at run
time); CMake builds the same module with -DVYKO_BUILD_PYTHON=ON.
"""

import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

ROOT = os.path.dirname(os.path.abspath(__file__))


with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as cmake:
    CMAKE_LISTS = cmake.read()


def project_version():
    return re.search(r"project\(vyko VERSION ([0-9.]+)", CMAKE_LISTS).group(1)


def engine_sources():
    """The engine's sources as CMakeLists.txt lists them (the one list)."""
    listed = re.search(r"set\(VYKO_SOURCES\s(.*?)\)", CMAKE_LISTS, re.S).group(1)
    return [os.path.join(ROOT, "src", name) for name in listed.split() if name.endswith(".cpp")]


def relative(paths):
    return [os.path.relpath(path, ROOT) for path in paths]


engine = engine_sources()
tools = [os.path.join(ROOT, "tools", name) for name in ("decode_session.cpp", "symbology_table.cpp", "text.cpp")]

# Every core compiles a file at once (NPY_NUM_BUILD_JOBS overrides).
ParallelCompile("NPY_NUM_BUILD_JOBS", default=os.cpu_count() or 1).install()

setup(
    name="vyko",
    version=project_version(),
    description="Barcode recognition: Code 128, Code 39, ITF, Codabar, EAN/UPC, PDF417, QR Code, Data Matrix",
    license="Apache-2.0",
    packages=["vyko"],
    package_dir={"": "python"},
    python_requires=">=3.9",
    install_requires=["numpy"],
    extras_require={"pil": ["Pillow"], "batch": ["dask", "distributed"]},
    ext_modules=[
        Pybind11Extension(
            "vyko._vyko",
            relative(engine + tools + [os.path.join(ROOT, "python", "src", "vyko_module.cpp")]),
            include_dirs=["include", "src", "tools"],
            cxx_std=20,
            # The engine's internals stay out of the module's symbol table.
            extra_compile_args=["-fvisibility=hidden", "-O2"],
        )
    ],
    zip_safe=False,
)
