# CMake toolchain file for the Windows x64 cross build with MinGW-w64.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Cross build for Windows x64 with Debian's MinGW-w64 (GCC, POSIX threads):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEPH_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEPH_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEPH_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEPH_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZEPH_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ZEPH_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${ZEPH_MINGW_TRIPLET}-strip CACHE FILEPATH "")

# Libraries and headers come from the MinGW sysroot (and the prefixes added
# through CMAKE_PREFIX_PATH); build tools run on this machine. Packages may
# come from either: the framework's CMake package is the host's own, and it
# works unchanged for the Windows target.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEPH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
