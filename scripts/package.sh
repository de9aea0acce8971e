#!/usr/bin/env bash
# The packages of a build folder: the Linux .deb and tarball, and the Windows zip when there is a Windows build.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Makes the Linux packages of ZEPH with CPack from an existing build folder:
#   BUILD/packages/zeph_<version>-1~deb<N>u1_amd64.deb (N: the Debian release built on)
#   BUILD/packages/ZEPH-<version>-debian<N>-x86_64.tar.gz
# then, when scripts/package-windows.sh exists and build-windows/ (or
# ZEPH_WINDOWS_BUILD, or none for no zip) holds a built VST3,
# BUILD/packages/ZEPH-<version>-windows-x64.zip.
#
# Usage: scripts/package.sh [BUILD_DIR]
# BUILD_DIR (or ZEPH_BUILD_DIR) defaults to build/, the folder the test command
# builds in. Targets already built there are reused: only the packaged targets
# are brought up to date, nothing else is compiled.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${ZEPH_BUILD_DIR:-$root/build}}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
export CCACHE_BASEDIR="$root"

for tool in cpack dpkg-shlibdeps file gzip strip; do
    if ! command -v "$tool" > /dev/null; then
        echo "package.sh: $tool is missing; scripts/deps.sh --test installs it" >&2
        exit 1
    fi
done

# Configure when the folder is new, else configure again: the release date in
# the changelog, man page and AppStream release follows the current commit, and
# a man page added since the last run joins the install rules.
if [ -f "$build/CMakeCache.txt" ]; then
    cmake "$build" > /dev/null
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi

targets=(Zeph_VST3 Zeph_LV2 Zeph_CLAP Zeph_Standalone)
if cmake --build "$build" --target help | grep -q '^zeph-stage:'; then
    targets+=(zeph-stage)
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

out="$build/packages"
mkdir -p "$out"
rm -rf "$out/_CPack_Packages"
rm -f "$out"/zeph_*_*.deb "$out"/ZEPH-*-linux-*.tar.gz "$out"/ZEPH-*-debian*.tar.gz
# What cmake/DebWithoutLdconfig.cmake takes out of the .deb, written anew.
rm -f "$build/packaging/deb-ldconfig-scripts-removed.txt"
(cd "$build" && cpack --config CPackConfig.cmake -B "$out")
rm -rf "$out/_CPack_Packages"

echo "package.sh: made in $out:"
for f in "$out"/zeph_*_*.deb "$out"/ZEPH-*-debian*.tar.gz; do
    echo "  $(basename "$f")  $(stat -c %s "$f") bytes"
done

windows_build="${ZEPH_WINDOWS_BUILD:-$root/build-windows}"
windows_vst3=""
if [ -f "$windows_build/artefacts.sh" ]; then
    windows_vst3="$(. "$windows_build/artefacts.sh" && echo "${ZEPH_VST3_BINARY:-}")"
fi
if [ "$windows_build" = none ]; then
    echo "package.sh: skipped the Windows zip: ZEPH_WINDOWS_BUILD=none"
elif [ ! -f "$root/scripts/package-windows.sh" ]; then
    echo "package.sh: skipped the Windows zip: scripts/package-windows.sh does not exist"
elif [ -z "$windows_vst3" ] || [ ! -f "$windows_vst3" ]; then
    echo "package.sh: skipped the Windows zip: no built VST3 in $windows_build"
else
    bash "$root/scripts/package-windows.sh" "$out"
fi
