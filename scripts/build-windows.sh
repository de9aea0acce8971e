#!/usr/bin/env bash
# The Windows x64 cross build of the VST3, the CLAP and the host tests, with MinGW-w64.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Usage: bash scripts/build-windows.sh [TARGET...]
#
# Cross-builds ZEPH for Windows x64 with MinGW-w64 in build-windows/ (or
# $ZEPH_WINDOWS_BUILD): installs the packages it needs, builds libjpeg and
# libpng for Windows once (kept in build-windows/image-libs), configures once
# and builds the given targets, by default the VST3, the CLAP and the host test
# program that tests/acceptance/windows/test-windows.sh runs under Wine
# (build-windows/artefacts.sh names where they are).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEPH_WINDOWS_BUILD:-$root/build-windows}"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
    targets=(Zeph_VST3 Zeph_CLAP zeph_host_tests_windows)
fi

bash "$root/scripts/deps-windows.sh"
bash "$root/scripts/windows/image-libs.sh" "$build/image-libs"

# The preset "windows" of CMakePresets.json. The framework's CMake package is
# the host's (Debian 12's juce-modules-source, JUCE 7.0.5: JUCE 8 no longer
# builds with MinGW); the toolchain file lets the cross build find it outside
# the MinGW sysroot.
juce_config="$(dpkg -L juce-modules-source | grep -m1 '/JUCEConfig\.cmake$')"
ZEPH_BUILD_DIR="$build" bash "$root/scripts/build.sh" --preset windows \
    -DJUCE_DIR="$(dirname "$juce_config")" -DZEPH_WINDOWS_IMAGE_LIBS="$build/image-libs" "${targets[@]}"
