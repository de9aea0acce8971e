#!/usr/bin/env bash
# Configures (once) and builds the given CMake targets in build/.
# Usage: scripts/build.sh TARGET...
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"

# ccache keys on paths: make the ones inside the tree relative so separate
# clones and build folders share the cache.
export CCACHE_BASEDIR="$root"

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --parallel "$(nproc)" --target "$@"
