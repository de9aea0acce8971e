#!/usr/bin/env bash
# Installs the Debian packages ZEPH needs, on Debian 12 (bookworm) or
# Debian 13 (trixie).
#
#   deps.sh           what building and running the plug-ins needs
#   deps.sh --tools   that, plus the libraries zeph-stage is built on
#   deps.sh --test    everything the test command needs: the above, the test
#                     and analysis toolchain, the real hosts of the acceptance
#                     suites and the packaging tools
#   deps.sh --list [--tools | --test] [--release N]
#                     prints the package names for this machine's release
#                     (or Debian N's) and installs nothing
#
# Nothing needs root when every package is already there, so a user without
# sudo can build on a machine an administrator has set up. Otherwise apt-get
# runs as root, or through sudo for a normal user.
set -euo pipefail

usage() {
    echo "usage: deps.sh [--list [--release N]] [--tools | --test]" >&2
    exit 2
}

list_only=0
set_name=plugins
release=""
while [ $# -gt 0 ]; do
    case "$1" in
        --list) list_only=1 ;;
        --tools) set_name=tools ;;
        --test) set_name=test ;;
        --release)
            [ $# -ge 2 ] || usage
            release="$2"
            shift
            ;;
        *) usage ;;
    esac
    shift
done
[ -z "$release" ] || [ "$list_only" -eq 1 ] || usage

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

plugins=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libgl-dev fonts-dejavu-core
)
tools=(libsndfile1-dev libcli11-dev nlohmann-json3-dev)
tests=(
    libgtest-dev libbenchmark-dev
    lilv-utils clang-format clang-tidy
    # clang with its sanitizer and libFuzzer runtimes (libclang-rt-dev follows
    # the release's default clang: 14 on Debian 12, 19 on Debian 13).
    clang libclang-rt-dev
    # The acceptance suites in real hosts: Ardour 7 on Debian 12, Ardour 8 on
    # Debian 13, both from the package "ardour".
    ardour sox xvfb xauth xdotool imagemagick python3
    # The package step and its checks.
    lintian desktop-file-utils appstream dpkg-dev file librsvg2-bin
)
# The Debian 13 stage, run from Debian 12 (scripts/debian13.sh).
[ "$release" != 12 ] || tests+=(mmdebstrap)

packages=("${plugins[@]}")
case "$set_name" in
    tools) packages+=("${tools[@]}") ;;
    test) packages+=("${tools[@]}" "${tests[@]}") ;;
esac

if [ "$list_only" -eq 1 ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "deps.sh: all packages present (Debian $release)"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo > /dev/null; then
    as_root=(sudo)
else
    echo "deps.sh: these packages are missing and installing them needs root: ${missing[*]}" >&2
    echo "deps.sh: ask an administrator to run 'apt-get install ${missing[*]}', or run this as root" >&2
    exit 1
fi

# A fresh image has empty package lists; and a package apt does not know yet
# means the lists are older than it. Either way, update them first.
needs_update=0
if ! compgen -G "/var/lib/apt/lists/*_Packages*" > /dev/null; then
    needs_update=1
else
    for p in "${missing[@]}"; do
        if ! apt-cache show "$p" > /dev/null 2>&1; then
            needs_update=1
            break
        fi
    done
fi

if [ "$needs_update" -eq 1 ]; then
    echo "deps.sh: updating the package lists"
    "${as_root[@]}" apt-get update -qq
fi
echo "deps.sh: installing on Debian $release: ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
