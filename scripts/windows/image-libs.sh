#!/usr/bin/env bash
# Static libjpeg and libpng for the Windows cross build, built from Debian's sources.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Usage: bash scripts/windows/image-libs.sh PREFIX
#
# Cross-builds libjpeg-turbo and libpng for Windows x64 as static libraries
# from Debian's own source packages and installs them into PREFIX. Debian's
# JUCE (7.0.5 and 8.0.6) has its bundled copies of both removed
# (FrameworkFault.image-libs), so the Windows plug-in links these (and zlib
# from libz-mingw-w64-dev). A prefix that is complete for the
# same source versions and the same recipe is kept as it is.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: bash scripts/windows/image-libs.sh PREFIX" >&2
    exit 2
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mkdir -p "$1"
prefix="$(cd "$1" && pwd)"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
sysroot=/usr/x86_64-w64-mingw32

# The newest source version of a package that the archive still serves
# (a security update can be listed before its files are reachable).
fetch_source() {
    local package="$1" dir="$2" version
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
        if (cd "$dir" && apt-get source -qq "$package=$version" > /dev/null 2>&1); then
            echo "$package $version"
            return 0
        fi
    done
    echo "image-libs.sh: no source of $package could be fetched (is there a deb-src entry?)" >&2
    return 1
}

recipe="$(sha256sum "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-16)"
stamp="$prefix/zeph-image-libs.stamp"
if [ -f "$stamp" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/lib/libpng16.a" ] \
    && grep -qx "recipe $recipe" "$stamp"; then
    echo "image-libs.sh: $prefix is up to date ($(grep -v '^recipe' "$stamp" | tr '\n' ' '))"
    exit 0
fi

work="$prefix.work"
rm -rf "$work"
mkdir -p "$work"
versions=()
versions+=("$(fetch_source libjpeg-turbo "$work")")
versions+=("$(fetch_source libpng1.6 "$work")")
jpeg_src="$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -1)"
png_src="$(find "$work" -maxdepth 1 -type d -name 'libpng1.6-*' | head -1)"

common=(-G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
if command -v ccache > /dev/null; then
    common+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# libjpeg-turbo with the libjpeg 6b interface Debian ships, without its
# assembler kernels (they would need nasm; the plug-in decodes no JPEG on its
# audio or drawing path).
cmake -S "$jpeg_src" -B "$work/jpeg-build" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF > "$work/jpeg-configure.log"
cmake --build "$work/jpeg-build" --target jpeg-static > "$work/jpeg-build.log"
# Only the static library and its headers are wanted; install them directly
# (the full install also wants the tools that were not built).
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/jpeg-build/libjpeg.a" "$prefix/lib/"
cp "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" "$work/jpeg-build/jconfig.h" "$prefix/include/"
# The framework's JPEG loader defines JPEG_INTERNALS, which pulls in this
# private header of the library.
cp "$jpeg_src/jpegint.h" "$prefix/include/"
# The Windows jconfig.h declares "boolean" only when <rpcndr.h> has not:
# the framework includes <jpeglib.h> inside a namespace after <windows.h>,
# so the namespace would get no "boolean" of its own and the loader's
# "using jpeglibNamespace::boolean" fails. Declare it always: it is the same
# type (unsigned char) that <rpcndr.h> and the library were built with.
# (The framework's loader does so in 7.0.5 and 8.0.6:
# FrameworkFault.jpeg-namespace.)
sed -i 's|^#ifndef __RPCNDR_H__.*|#if 1 /* always: the framework includes this inside its own namespace */|' \
    "$prefix/include/jconfig.h"
grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"

cmake -S "$png_src" -B "$work/png-build" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR="$sysroot/include" -DZLIB_LIBRARY="$sysroot/lib/libz.a" > "$work/png-configure.log"
cmake --build "$work/png-build" > "$work/png-build.log"
cmake --install "$work/png-build" > "$work/png-install.log"

{
    printf '%s\n' "${versions[@]}"
    echo "recipe $recipe"
} > "$stamp"
rm -rf "$work"
echo "image-libs.sh: built into $prefix: ${versions[*]}"
