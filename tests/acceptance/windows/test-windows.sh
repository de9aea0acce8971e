#!/usr/bin/env bash
# The Windows VST3's and CLAP's checks under Wine: imports, host tests, editor screenshots, the repaint control.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Usage: bash tests/acceptance/windows/test-windows.sh [WINDOWS_BUILD [LINUX_BUILD]]
#
# Checks the Windows x64 VST3 and CLAP built by scripts/build-windows.sh (in
# build-windows/) under Wine, in a throwaway Wine prefix:
#  1. their import tables name Windows system DLLs only (no MinGW runtime DLL,
#     no zlib/libpng/libjpeg DLL), and they export the VST3 entry points and
#     clap_entry;
#  2. the host tests (tests/host, cross-built) load the VST3 as a
#     host does, with no X display: identity, buses, the three parameters,
#     a host-set gain applied exactly, state saved and restored, the program
#     name; and the test CLAP host (tests/clap, its suites without the
#     editor) loads the CLAP and compares it with the VST3;
#  3. its editor opens in a real window under Xvfb, and a screenshot of it is
#     compared with one of the Linux VST3's editor opened the same way by the
#     same hosting program built for Linux (in LINUX_BUILD, default build/);
#  4. the same at a host scale of 150 %, passed to the plug-in as its content
#     scale: both windows must be 720 x 690 and alike;
#  5. a control run of 3. without the repaint the hosting program forces
#     under Wine (the framework's Windows windows, JUCE 7.0.5, wait for a
#     vertical blank that Wine 8.0 never gives): its readouts must keep the
#     window's opening picture, unlike those of 3., or the forced repaint is
#     no longer needed (FrameworkFault.wine-vblank).
# Screenshots and logs stay in WINDOWS_BUILD/wine-checks/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
wbuild="$(cd "${1:-$root/build-windows}" && pwd)"
lbuild="$(cd "${2:-$root/build}" && pwd)"

# Each build's ZEPH_VST3_BUNDLE, ZEPH_VST3_BINARY, ZEPH_CLAP_BUNDLE and
# ZEPH_HOST_TESTS (cmake/Artefacts.cmake).
for f in "$wbuild/artefacts.sh" "$lbuild/artefacts.sh"; do
    if [ ! -f "$f" ]; then
        echo "test-windows.sh: $f is missing (scripts/build-windows.sh builds the Windows side," \
            "scripts/build.sh zeph_host_tests the Linux one)" >&2
        exit 1
    fi
done
read -r bundle dll clap host_exe < <(. "$wbuild/artefacts.sh" &&
    echo "$ZEPH_VST3_BUNDLE $ZEPH_VST3_BINARY ${ZEPH_CLAP_BUNDLE:-no-CLAP} ${ZEPH_HOST_TESTS:-}")
read -r linux_bundle linux_host < <(. "$lbuild/artefacts.sh" && echo "$ZEPH_VST3_BUNDLE ${ZEPH_HOST_TESTS:-}")
out="$wbuild/wine-checks"
for f in "$dll" "$clap" "${host_exe:-no host-test program}" "${linux_host:-no host-test program}"; do
    if [ ! -f "$f" ]; then
        echo "test-windows.sh: $f is missing (scripts/build-windows.sh builds the Windows side," \
            "scripts/build.sh zeph_host_tests the Linux one)" >&2
        exit 1
    fi
done
rm -rf "$out"
mkdir -p "$out"

# check_dll NAME FILE EXPORT...: the DLL imports Windows system DLLs only and
# exports the given entry points.
wine_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
check_dll() {
    local name="$1" file="$2"
    shift 2
    echo "-- import table of $name"
    x86_64-w64-mingw32-objdump -p "$file" > "$out/objdump-$name.txt"
    local imports exports bad=0 import lower entry
    mapfile -t imports < <(sed -n 's/^\s*DLL Name: //p' "$out/objdump-$name.txt")
    for import in "${imports[@]}"; do
        lower="${import,,}"
        # GCC's and MinGW's runtime DLLs, and the libraries linked statically.
        if [[ "$lower" =~ ^(libstdc\+\+|libgcc|libwinpthread|libssp|libgomp|libatomic|zlib|libz|libpng|libjpeg) ]]; then
            echo "  $import: a MinGW runtime or library DLL, which a Windows machine does not have" >&2
            bad=1
        elif [ ! -f "$wine_dlls/$lower" ]; then
            echo "  $import: not a Windows system DLL (Wine has no $lower)" >&2
            bad=1
        fi
    done
    if [ "${#imports[@]}" -eq 0 ]; then
        echo "  no import table read from $file" >&2
        bad=1
    fi
    mapfile -t exports < <(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[\s*[0-9]*\] //p' "$out/objdump-$name.txt")
    for entry in "$@"; do
        if ! printf '%s\n' "${exports[@]}" | grep -qx "$entry"; then
            echo "  export $entry missing (exports: ${exports[*]})" >&2
            bad=1
        fi
    done
    echo "  imports (${#imports[@]}): ${imports[*]}"
    if [ "$bad" -ne 0 ]; then
        echo "test-windows.sh: $name's imports or exports are wrong" >&2
        exit 1
    fi
    echo "  no MinGW runtime DLL; $* exported"
}
check_dll ZEPH.vst3 "$dll" GetPluginFactory InitDll ExitDll
check_dll ZEPH.clap "$clap" clap_entry

# A throwaway Wine prefix, without the Mono and Gecko installers (nothing can
# be downloaded here, and the plug-in needs neither).
winebin=/usr/lib/wine/wine64
[ -x "$winebin" ] || winebin="$(command -v wine)"
export WINEPREFIX="$out/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
cleanup() {
    wineserver -k 2> /dev/null || true
}
trap cleanup EXIT
unset DISPLAY

echo "-- Wine prefix"
start=$SECONDS
"$winebin" wineboot --init > "$out/wineboot.log" 2>&1
wineserver -w
echo "  $(wine --version 2> /dev/null), prefix ready in $((SECONDS - start)) s"
winpath() { "$winebin" winepath -w "$1" 2> /dev/null | tr -d '\r'; }
win_bundle="$(winpath "$bundle")"
win_clap="$(winpath "$clap")"
echo "  bundles as Windows sees them: $win_bundle, $win_clap"

echo "-- host tests under Wine (the VST3 in the framework's host, the CLAP in the test CLAP host), no display"
status=0
"$winebin" "$host_exe" "--vst3=$win_bundle" "--clap=$win_clap" "--gtest_output=xml:$(winpath "$out/host-tests.xml")" \
    2>&1 | tr -d '\r' | tee "$out/host-tests.log" || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^\[  PASSED  \]' "$out/host-tests.log" || grep -q '^\[  FAILED  \]' "$out/host-tests.log"; then
    echo "test-windows.sh: host tests under Wine failed (exit $status)" >&2
    exit 1
fi

# screenshot_editor NAME READY_FILE_AS_THE_PROGRAM_SEES_IT PROGRAM ARGS...
# The hosting program in --show-editor mode on a fresh private X server, its
# editor captured into $out/editor-NAME.png (tests/acceptance/windows/editor_screenshot.py).
screenshot_editor() {
    local name="$1" ready_arg="$2"
    shift 2
    python3 "$root/tests/acceptance/windows/editor_screenshot.py" "$out/editor-$name.png" "$out/editor-$name.ready" \
        "$ready_arg" -- "$@"
}

# Wine picks the display driver once for a wineserver session, when its
# desktop starts: a program started with a display while a headless session
# lingers (a few seconds after its last program, winepath included) would get
# no X window at all. End that session first.
win_ready="$(winpath "$out/editor-windows.ready")"
win_ready_150="$(winpath "$out/editor-windows-150.ready")"
win_ready_stale="$(winpath "$out/editor-windows-stale.ready")"
wineserver -k 2> /dev/null || true
wineserver -w

echo "-- editor under Wine with a virtual display, against the Linux editor"
screenshot_editor windows "$win_ready" "$winebin" "$host_exe" "--vst3=$win_bundle"
screenshot_editor linux "$out/editor-linux.ready" "$linux_host" "--vst3=$linux_bundle"
python3 "$root/tests/acceptance/windows/compare_editor.py" "$out/editor-linux.png" "$out/editor-windows.png"

echo "-- the same at a host scale of 150 %"
screenshot_editor windows-150 "$win_ready_150" "$winebin" "$host_exe" "--vst3=$win_bundle" "--editor-scale=1.5"
screenshot_editor linux-150 "$out/editor-linux-150.ready" "$linux_host" "--vst3=$linux_bundle" "--editor-scale=1.5"
for name in windows-150 linux-150; do
    size="$(tr -d '\r' < "$out/editor-$name.ready")"
    if [ "$size" != "720 690" ]; then
        echo "test-windows.sh: the $name editor window is $size, not 720 690" >&2
        exit 1
    fi
done
python3 "$root/tests/acceptance/windows/compare_editor.py" "$out/editor-linux-150.png" "$out/editor-windows-150.png" 1.5

echo "-- control: the editor under Wine without the forced repaint (FrameworkFault.wine-vblank)"
# The same program, tone and timing as the first Windows picture: only the
# readouts that change after the window's first paint (the suggestion, the
# settle status, the committed gain) can differ, and they do while the
# framework's repaints wait for a vertical blank that never comes.
ZEPH_NO_FORCED_REPAINT=1 screenshot_editor windows-stale "$win_ready_stale" "$winebin" "$host_exe" "--vst3=$win_bundle"
if ! stale="$(python3 - "$root/tests/acceptance" "$out/editor-windows.png" "$out/editor-windows-stale.png" << 'PY'
import sys
sys.path.insert(0, sys.argv[1])
from harness import Image
forced, stale = Image(sys.argv[2]), Image(sys.argv[3])
if (forced.w, forced.h) != (stale.w, stale.h):
    sys.exit(f"the pictures differ in size: {forced.w}x{forced.h} and {stale.w}x{stale.h}")
print(sum(1 for y in range(forced.h) for x in range(forced.w) if forced.px(x, y) != stale.px(x, y)))
PY
)"; then
    echo "test-windows.sh: the control pictures could not be compared" >&2
    exit 1
fi
if [ "$stale" -eq 0 ]; then
    echo "test-windows.sh: without the forced repaint the Windows editor now shows the same picture: the" \
        "framework's repaints reach the screen under Wine, and the RedrawWindow in" \
        "tests/host/editor_window.cpp can go" >&2
    exit 1
fi
echo "  still needed: without it $stale pixels keep the window's opening picture"

echo "Windows checks under Wine passed."
