#!/usr/bin/env bash
# ZEPH — gain-staging audio effect plug-in.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Usage: bash scripts/build-windows.sh [TARGET...]
#
# Cross-builds ZEPH for Windows x64 with MinGW-w64 in build-windows/ (or
# $ZEPH_WINDOWS_BUILD): installs the packages it needs, builds libjpeg and
# libpng for Windows once (kept in build-windows/image-libs), configures once
# and builds the given targets, by default the VST3
# (build-windows/Zeph_artefacts/Release/VST3/ZEPH.vst3) and the host test
# program that scripts/test-windows.sh runs under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEPH_WINDOWS_BUILD:-$root/build-windows}"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    targets=(Zeph_VST3 zeph_host_tests_windows)
fi

# ccache keys on paths: make the ones inside the tree relative so separate
# clones and build folders share the cache.
export CCACHE_BASEDIR="$root"

bash "$root/scripts/deps-windows.sh"
bash "$root/scripts/windows/image-libs.sh" "$build/image-libs"

if [ ! -f "$build/CMakeCache.txt" ]; then
    # The framework's CMake package is the host's (Debian's juce-modules-source);
    # the toolchain file lets the cross build find it outside the MinGW sysroot.
    juce_config="$(dpkg -L juce-modules-source | grep -m1 '/JUCEConfig\.cmake$')"
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DJUCE_DIR="$(dirname "$juce_config")" \
        -DZEPH_BUILD_TESTS=OFF -DZEPH_BUILD_BENCH=OFF \
        -DZEPH_WINDOWS_IMAGE_LIBS="$build/image-libs"
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
