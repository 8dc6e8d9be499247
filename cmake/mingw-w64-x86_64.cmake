# SPDX-License-Identifier: MIT
# Cross-build for 64-bit Windows with the MinGW-w64 toolchain; the tests run
# under wine. Executables are linked statically so that they need no
# toolchain DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of this GCC lacks. GoogleTest enables C as well as C++.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Debian's wine64 package keeps its loader and server off PATH. The tests
# run in a wine prefix of the build's own (made by cmake/wine_prefix.cmake).
# WINEDEBUG=-all keeps wine's own notes out of the programs' captured output;
# the DLL overrides stop wine from offering to install Mono and Gecko, which
# nothing here needs.
find_program(D88CUT_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(D88CUT_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_program(D88CUT_ENV env NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(D88CUT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(D88CUT_WINE_ENV WINEPREFIX=${D88CUT_WINE_PREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=)
set(CMAKE_CROSSCOMPILING_EMULATOR ${D88CUT_ENV} ${D88CUT_WINE_ENV} ${D88CUT_WINE})
