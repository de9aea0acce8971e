#!/usr/bin/env bash
# Configures a build folder from a preset of CMakePresets.json and builds targets in it.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   scripts/build.sh TARGET...                  preset "release" in build/: the
#                                               plug-ins, zeph-stage, tests and
#                                               benchmark
#   scripts/build.sh --plugins-only TARGET...   preset "plugins": the plug-ins
#                                               alone, without the test toolchain
#   scripts/build.sh --preset NAME [-DVAR=VALUE...] TARGET...
#                                               any preset (asan, tsan, windows),
#                                               with extra cache settings
#
# ZEPH_BUILD_DIR puts the build in another folder than the preset's. The
# folder's artefacts.sh and artefacts.json then name where each built program
# and bundle is (cmake/Artefacts.cmake).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

preset=release
settings=()
while [ $# -gt 0 ]; do
    case "$1" in
        --plugins-only) preset=plugins ;;
        --preset)
            preset="$2"
            shift
            ;;
        -D*) settings+=("$1") ;;
        *) break ;;
    esac
    shift
done
if [ $# -eq 0 ]; then
    echo "usage: build.sh [--plugins-only | --preset NAME] [-DVAR=VALUE...] TARGET..." >&2
    exit 2
fi

# ccache keys on paths: make the ones inside the tree relative so separate
# clones and build folders share the cache. With debug information (the
# sanitizer presets) it also keys on the working folder unless told not to,
# so that a fresh clone would compile those builds anew: the debug
# information then names the folder of the clone that filled the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
# The framework's juce_core uses __TIME__ (Time::getCompilationDate), which
# ccache otherwise never caches: every build, every build folder and every
# release compiled juce_core anew. The objects then carry the date of their
# first compile, which nothing of ZEPH reads.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}time_macros"

folder=()
[ -z "${ZEPH_BUILD_DIR:-}" ] || folder=(-B "$ZEPH_BUILD_DIR")

# Configuring again costs a second; the targets built before stay built. Its
# log line names the framework version and compiler this folder uses.
cd "$root"
configure_log="$(cmake --preset "$preset" "${folder[@]}" "${settings[@]}")"
build="$(sed -n 's/^-- Build files have been written to: //p' <<< "$configure_log")"
grep '^-- ZEPH:' <<< "$configure_log" | sed "s|^-- ZEPH:|build.sh: $build:|" || true
cmake --build "$build" --parallel "$(nproc)" --target "$@"
