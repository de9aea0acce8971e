#!/usr/bin/env bash
# Writes a PNG of the editor with zeph_editor_snapshot.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Usage: bash scripts/snapshot.sh OUT.png
#
# Builds the editor snapshot program in build/ and writes a PNG of the editor
# in a typical state (a stable suggestion after a few seconds of audio) to
# OUT.png. Runs headless; no display is needed.
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
    echo "usage: bash scripts/snapshot.sh OUT.png" >&2
    exit 2
fi

out="$1"
# The program runs from the repository root below; keep a relative path
# relative to where this script was called from.
case "$out" in
    /*) ;;
    *) out="$PWD/$out" ;;
esac

repo="$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)"
cd -- "$repo"

bash scripts/build.sh zeph_editor_snapshot
./build/tests/zeph_editor_snapshot "$out"
