#!/usr/bin/env bash
# Installs what building and running ZEPH needs on Debian 12; with --test, also
# what the tests need.
# Runs as root, or through sudo when available.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libgl-dev fonts-dejavu-core
    libgtest-dev libbenchmark-dev
    lilv-utils clang-format clang-tidy
    clang libclang-rt-14-dev
    libsndfile1-dev libcli11-dev nlohmann-json3-dev
)
# With --test, also what the acceptance suites in real hosts need.
if [ "${1:-}" = "--test" ]; then
    packages+=(ardour sox xvfb xdotool imagemagick python3)
    # The package step and its checks.
    packages+=(lintian desktop-file-utils appstream dpkg-dev file librsvg2-bin)
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo > /dev/null; then
    as_root=(sudo)
else
    echo "deps.sh: run as root (or install sudo) to install: ${packages[*]}" >&2
    exit 1
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ]; then
    echo "deps.sh: all packages present"
    exit 0
fi

echo "deps.sh: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    "${as_root[@]}" apt-get update
    "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
