#!/usr/bin/env bash
# Installs the Debian packages ZEPH needs, in named sets.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# On Debian 12 (bookworm) or Debian 13 (trixie). The sets:
#
#   plugins     building and running the plug-ins (the default)
#   tools       the libraries zeph-stage is built on
#   tests       the test and benchmark libraries
#   format      clang-format
#   tidy        clang-tidy
#   unit        what the CTest suites run besides the programs (lilv's
#               lv2info, an X server for the hosted editor)
#   hosts       the acceptance suites in real hosts: Ardour, Qtractor with
#               JACK, sox, Xvfb, xdotool, ImageMagick
#   packages    the package step and its checks
#   sanitizers  clang with its sanitizer and libFuzzer runtimes
#   debian13    the Debian 13 stage, on Debian 12 (mmdebstrap)
#
#   deps.sh [SET...]           installs what is missing of the sets
#   deps.sh --tools            plugins and tools
#   deps.sh --test             every set
#   deps.sh --list [--release N] [SET... | --tools | --test]
#                              prints the package names for this machine's
#                              release (or Debian N's) and installs nothing
#
# Nothing needs root when every package is already there (scripts/lib/apt.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$here/lib/apt.sh"

all_sets=(plugins tools tests format tidy unit hosts packages sanitizers debian13)

usage() {
    echo "usage: deps.sh [--list [--release N]] [--tools | --test | SET...]; sets: ${all_sets[*]}" >&2
    exit 2
}

list_only=0
release=""
sets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --list) list_only=1 ;;
        --tools) sets+=(plugins tools) ;;
        --test) sets+=("${all_sets[@]}") ;;
        --release)
            [ $# -ge 2 ] || usage
            release="$2"
            shift
            ;;
        -*) usage ;;
        *)
            [[ " ${all_sets[*]} " == *" $1 "* ]] || usage
            sets+=("$1")
            ;;
    esac
    shift
done
[ -z "$release" ] || [ "$list_only" -eq 1 ] || usage
[ "${#sets[@]}" -gt 0 ] || sets=(plugins)

# The release decides the names where Debian renamed a package. Unknown
# releases (testing, derivatives) take the newest set.
if [ -z "$release" ] && [ -r /etc/os-release ]; then
    release="$(. /etc/os-release && echo "${VERSION_ID:-}")"
fi
case "$release" in
    12 | 13) ;;
    *)
        [ "$list_only" -eq 1 ] || echo "deps.sh: Debian release '${release:-unknown}' is not one ZEPH is tested on (12, 13); using Debian 13's package names" >&2
        release=13
        ;;
esac

# The packages of one set, one per line.
set_packages() {
    case "$1" in
        plugins)
            printf '%s\n' build-essential cmake ninja-build ccache pkg-config git juce-modules-source \
                libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev \
                libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
                libgl-dev fonts-dejavu-core
            ;;
        tools) printf '%s\n' libsndfile1-dev libcli11-dev nlohmann-json3-dev ;;
        tests) printf '%s\n' libgtest-dev libbenchmark-dev ;;
        format) printf '%s\n' clang-format git ;;
        tidy) printf '%s\n' clang-tidy ;;
        # xauth: xvfb-run needs it, and Debian 13's xvfb only recommends it.
        # sordi: the LV2 bundle's Turtle read as triples by the bundle check.
        # x11-utils, xdotool, imagemagick: windows driven and captured on a
        # private X server (the session window's suites).
        unit) printf '%s\n' lilv-utils sordi python3 xvfb xauth x11-utils xdotool imagemagick sox ;;
        # qtractor and jackd2 (its dummy driver, no sound card): the second DAW.
        hosts) printf '%s\n' ardour qtractor jackd2 sox xvfb xauth xdotool imagemagick python3 ;;
        packages) printf '%s\n' lintian desktop-file-utils appstream dpkg-dev file librsvg2-bin imagemagick python3 ;;
        # libclang-rt-dev follows the release's default clang: 14 on Debian
        # 12, 19 on Debian 13.
        sanitizers) printf '%s\n' clang libclang-rt-dev ;;
        debian13) [ "$release" != 12 ] || printf '%s\n' mmdebstrap ;;
    esac
}

mapfile -t packages < <(for s in "${sets[@]}"; do set_packages "$s"; done | awk '!seen[$0]++')

if [ "$list_only" -eq 1 ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

apt_install "deps.sh" "${packages[@]}"
echo "deps.sh: packages present for ${sets[*]} (Debian $release)"
