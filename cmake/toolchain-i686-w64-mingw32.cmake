# Cross-build for 32-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-i686):
#   cmake -S . -B build/win32 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
#         -DVYKO_BUILD_TESTS=OFF -DVYKO_BUILD_TOOLS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VYKO_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VYKO_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VYKO_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${VYKO_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW sysroot only; programs run on the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VYKO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
