#!/usr/bin/env bash
# The Windows zip: the cross-built VST3 bundle and CLAP, an INSTALL.txt and the licence.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Usage: bash scripts/package-windows.sh [OUT_DIR]
#
# Writes OUT_DIR/ZEPH-<version>-windows-x64.zip (OUT_DIR defaults to
# build/packages/): the Windows x64 VST3 bundle and ZEPH.clap from
# build-windows/ (or $ZEPH_WINDOWS_BUILD), brought up to date first with
# scripts/build-windows.sh, a short INSTALL.txt and the licence. The version is the one CMake's
# project() declares, read from the configured build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEPH_WINDOWS_BUILD:-$root/build-windows}"
out="${1:-$root/build/packages}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

bash "$root/scripts/build-windows.sh" Zeph_VST3 Zeph_CLAP

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
if [ -z "$version" ]; then
    echo "package-windows.sh: no project version in $build/CMakeCache.txt" >&2
    exit 1
fi
# ZEPH_VST3_BUNDLE, ZEPH_CLAP_BUNDLE (cmake/Artefacts.cmake).
. "$build/artefacts.sh"
name="ZEPH-$version-windows-x64"
stage="$build/package/$name"
rm -rf "$build/package"
mkdir -p "$stage/VST3" "$stage/CLAP"
cp -R "$ZEPH_VST3_BUNDLE" "$stage/VST3/"
cp "$ZEPH_CLAP_BUNDLE" "$stage/CLAP/"
# Windows tools expect CRLF line ends in text files.
sed 's/$/\r/' > "$stage/INSTALL.txt" << TEXT
ZEPH $version for Windows (64-bit), VST3 and CLAP
Orvane Audio - https://orvane.audio

ZEPH is a gain-staging audio effect: it measures the level that enters it
(RMS or sample peak), proposes the gain that brings that level to your target
and, when you click SET, applies it.

This folder holds the same plug-in in two formats; install the one your DAW
loads (or both):
  VST3\\ZEPH.vst3    the VST3 plug-in (a folder)
  CLAP\\ZEPH.clap    the CLAP plug-in (one file), for CLAP hosts such as
                    Bitwig Studio and REAPER

Install
  1. Close your DAW.
  2. VST3: copy the folder ZEPH.vst3 (the whole folder, not only the file
     inside it) into
         C:\\Program Files\\Common Files\\VST3
     CLAP: copy the file ZEPH.clap into
         C:\\Program Files\\Common Files\\CLAP
     (Windows asks for administrator rights to write there).
  3. Start your DAW, let it rescan its plug-ins, and insert "ZEPH"
     (vendor Orvane Audio) on a mono or stereo track.

Uninstall
  Delete C:\\Program Files\\Common Files\\VST3\\ZEPH.vst3 and
  C:\\Program Files\\Common Files\\CLAP\\ZEPH.clap.

Needs 64-bit Windows and a 64-bit VST3 or CLAP host. There are no runtime libraries
to install: everything ZEPH needs besides Windows itself is inside it.

ZEPH is free software under the GNU General Public License, version 3 or
later: see LICENSE.txt.
TEXT
sed 's/$/\r/' "$root/LICENSE" > "$stage/LICENSE.txt"

zip_file="$out/$name.zip"
rm -f "$zip_file"
# -X leaves out Unix owners and permissions, which mean nothing on Windows.
(cd "$build/package" && zip -q -r -X "$zip_file" "$name")
echo "package-windows.sh: made $zip_file ($(stat -c %s "$zip_file") bytes)"
