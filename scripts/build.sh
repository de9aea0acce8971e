#!/usr/bin/env bash
# Configures and builds the given CMake targets in build/.
#
#   scripts/build.sh TARGET...                   everything configured: the
#                                                plug-ins, zeph-stage, tests
#                                                and benchmark
#   scripts/build.sh --plugins-only TARGET...    the plug-ins alone, without
#                                                the test toolchain
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZEPH_BUILD_DIR:-$root/build}"

options=(-DZEPH_BUILD_TESTS=ON -DZEPH_BUILD_BENCH=ON -DZEPH_BUILD_TOOLS=ON)
if [ "${1:-}" = "--plugins-only" ]; then
    options=(-DZEPH_BUILD_TESTS=OFF -DZEPH_BUILD_BENCH=OFF -DZEPH_BUILD_TOOLS=OFF)
    shift
fi

# ccache keys on paths: make the ones inside the tree relative so separate
# clones and build folders share the cache.
export CCACHE_BASEDIR="$root"

# Configuring again only when the options change costs a second; the targets
# built before stay built.
# Its log line names the framework version and compiler this folder uses.
configure_log="$(cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}")"
grep '^-- ZEPH:' <<< "$configure_log" | sed "s|^-- ZEPH:|build.sh: $build:|" || true
cmake --build "$build" --parallel "$(nproc)" --target "$@"
