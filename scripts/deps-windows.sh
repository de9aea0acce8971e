#!/usr/bin/env bash
# The Debian packages of the Windows cross build and its checks under Wine.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Installs what the Windows x64 cross build and its checks under Wine need on
# Debian 12: the MinGW-w64 compilers (POSIX threads), zlib for Windows, Wine,
# GoogleTest's sources, Xvfb, xprop and ImageMagick for the editor
# screenshot, zip,
# and the source packages of libjpeg-turbo and libpng (Debian's JUCE ships
# without its bundled copies; scripts/windows/image-libs.sh cross-builds them).
# Adds a deb-src entry mirroring the machine's Debian archive when none exists.
# Nothing needs root when everything is there (scripts/lib/apt.sh).
set -euo pipefail

packages=(
    cmake ninja-build ccache dpkg-dev
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev
    wine wine64
    googletest juce-modules-source
    xvfb x11-utils imagemagick zip python3
)

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib/apt.sh"
apt_install "deps-windows.sh" "${packages[@]}"

# apt-get source needs deb-src lines. Mirror the deb822 "deb" stanzas of the
# archive the machine already uses, so the sources match the installed binaries.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    src=/etc/apt/sources.list.d/debian.sources
    if [ ! -f "$src" ]; then
        echo "deps-windows.sh: no deb-src entry and no $src to mirror" >&2
        exit 1
    fi
    echo "deps-windows.sh: adding deb-src entries (zeph-deb-src.sources)"
    sed 's/^Types:.*/Types: deb-src/' "$src" | apt_as_root tee /etc/apt/sources.list.d/zeph-deb-src.sources > /dev/null
fi
if ! apt-cache showsrc libpng1.6 2> /dev/null | grep '^Package:' > /dev/null; then
    echo "deps-windows.sh: updating the package lists for the source packages"
    apt_logged "deps-windows.sh" apt-get update
fi
echo "deps-windows.sh: packages present"
