#!/usr/bin/env bash
# Installs Debian 12 packages for ZEPH.
#
#   deps.sh           what building and running the plug-ins needs
#   deps.sh --tools   that, plus the libraries zeph-stage is built on
#   deps.sh --test    everything the test command needs: the above, the test
#                     and analysis toolchain, the real hosts of the acceptance
#                     suites and the packaging tools
#
# Runs apt-get as root, or through sudo for a normal user.
set -euo pipefail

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
    clang libclang-rt-14-dev
    # The acceptance suites in real hosts.
    ardour sox xvfb xdotool imagemagick python3
    # The package step and its checks.
    lintian desktop-file-utils appstream dpkg-dev file librsvg2-bin
)

packages=("${plugins[@]}")
case "${1:-}" in
    "") ;;
    --tools) packages+=("${tools[@]}") ;;
    --test) packages+=("${tools[@]}" "${tests[@]}") ;;
    *)
        echo "usage: deps.sh [--tools | --test]" >&2
        exit 2
        ;;
esac

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo > /dev/null; then
    as_root=(sudo)
else
    echo "deps.sh: installing packages needs root; run it as root or install sudo. Packages: ${packages[*]}" >&2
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
echo "deps.sh: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
