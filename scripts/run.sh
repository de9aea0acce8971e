#!/usr/bin/env bash
# The user's command: builds the plug-ins, installs them for this user and starts the Standalone app.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   bash scripts/run.sh                   installs the missing packages, builds the
#                                         VST3, LV2, CLAP and Standalone, installs the
#                                         three plug-ins for this user (~/.vst3,
#                                         ~/.lv2, ~/.clap) and starts the Standalone app
#   bash scripts/run.sh --uninstall       removes the plug-ins it installed for this
#                                         user (~/.vst3/ZEPH.vst3, ~/.lv2/ZEPH.lv2,
#                                         ~/.clap/ZEPH.clap)
#   bash scripts/run.sh --uninstall --all also this clone's build folder (build/) and
#                                         the compiler cache run.sh keeps
#
# Run it as your own desktop user: it asks sudo only to install packages, and
# it never removes packages (--uninstall says how).
#
# The compiler cache: unless CCACHE_DIR names one, the build keeps its cache
# in ~/.cache/zeph/run-ccache (under XDG_CACHE_HOME when that is set), a
# folder of run.sh's own, so that --uninstall --all can remove it without
# touching the cache of anything else.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
    echo "usage: run.sh [--uninstall [--all]]" >&2
    exit 2
}

uninstall=0
all=0
while [ $# -gt 0 ]; do
    case "$1" in
        --uninstall) uninstall=1 ;;
        --all) all=1 ;;
        *) usage ;;
    esac
    shift
done
[ "$all" -eq 0 ] || [ "$uninstall" -eq 1 ] || usage

# run.sh's own compiler cache, and the file that marks a folder as one that
# run.sh made.
ccache_dir="${XDG_CACHE_HOME:-$HOME/.cache}/zeph/run-ccache"
ccache_mark="made-by-zeph-run.sh"
# This clone's build folder, as the preset "plugins" names it.
build_dir="$root/build"

# Removes PATH when it is what run.sh installed there: a real folder or
# file (not a symbolic link) that passes CHECK; otherwise says why it stays.
remove_if_ours() {
    local path="$1" what="$2" check="$3"
    if [ ! -e "$path" ] && [ ! -L "$path" ]; then
        echo "  $path: not there"
    elif [ -L "$path" ]; then
        echo "  $path: kept, a symbolic link that run.sh does not make"
    elif ! "$check" "$path"; then
        echo "  $path: kept, it is not $what"
    elif rm -rf -- "$path"; then
        echo "  $path: removed"
    else
        echo "  $path: not all of it could be removed (see above)"
        failed=1
    fi
}
is_vst3_bundle() { [ -d "$1" ] && compgen -G "$1/Contents/*/ZEPH.so" > /dev/null; }
is_lv2_bundle() { [ -f "$1/manifest.ttl" ] && grep -q "<https://orvane.audio/plugins/zeph>" "$1/manifest.ttl"; }
# A CLAP plug-in is one file on Linux; a folder is taken if a file in it is one.
is_clap_file() { grep -rqs clap_entry "$1"; }
is_this_build() {
    [ -f "$1/CMakeCache.txt" ] && grep -qxF -e "CMAKE_HOME_DIRECTORY:INTERNAL=$root" \
        -e "CMAKE_HOME_DIRECTORY:INTERNAL=$(cd "$root" && pwd -P)" "$1/CMakeCache.txt"
}
is_run_cache() { [ -d "$1" ] && [ -f "$1/$ccache_mark" ]; }

if [ "$uninstall" -eq 1 ]; then
    failed=0
    echo "Removing what run.sh installed for $(id -un):"
    remove_if_ours "$HOME/.vst3/ZEPH.vst3" "ZEPH's VST3 bundle" is_vst3_bundle
    remove_if_ours "$HOME/.lv2/ZEPH.lv2" "ZEPH's LV2 bundle" is_lv2_bundle
    remove_if_ours "$HOME/.clap/ZEPH.clap" "ZEPH's CLAP plug-in" is_clap_file
    if [ "$all" -eq 1 ]; then
        remove_if_ours "$build_dir" "a build folder of this clone" is_this_build
        if [ -n "${ZEPH_BUILD_DIR:-}" ] && [ "$ZEPH_BUILD_DIR" != "$build_dir" ]; then
            echo "  $ZEPH_BUILD_DIR (ZEPH_BUILD_DIR): kept, run.sh removes only $build_dir; remove your own folder yourself"
        fi
        remove_if_ours "$ccache_dir" "run.sh's compiler cache" is_run_cache
        # The folder run.sh made it in, when nothing else is in there.
        [ -e "$ccache_dir" ] || rmdir "$(dirname "$ccache_dir")" 2> /dev/null || true
    else
        echo "The build folder $build_dir and the compiler cache $ccache_dir stay; 'run.sh --uninstall --all' removes them too."
    fi
    cat << NOTE
Kept: the folders ~/.vst3, ~/.lv2 and ~/.clap themselves, and the settings ZEPH
writes when you use it (~/.config/ZEPH/ for the zoom, ~/.config/ZEPH.settings for
the Standalone app's audio settings); delete them by hand if you no longer want them.
Packages are never removed: other software may need them.
NOTE
    record="${XDG_STATE_HOME:-$HOME/.local/state}/zeph/installed-packages"
    if [ -f "$record" ]; then
        mapfile -t installed < <(cut -d: -f2- "$record" | tr ' ' '\n' | awk 'NF && !seen[$0]++')
        mapfile -t installed < <(for p in "${installed[@]}"; do
            dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" && echo "$p"
        done)
        echo "ZEPH's scripts installed these packages for you ($record):"
        sed 's/^/    /' "$record"
        if [ "${#installed[@]}" -gt 0 ]; then
            echo "Those still installed go with the command below (apt lists everything it would remove"
            echo "and asks first; keep what you use otherwise):"
            echo "    sudo apt-get remove --autoremove ${installed[*]}"
        fi
    else
        echo "ZEPH's scripts installed no package for you ($record does not exist)."
    fi
    exit "$failed"
fi

bash "$root/scripts/deps.sh"

if [ -z "${CCACHE_DIR:-}" ]; then
    mkdir -p "$ccache_dir"
    echo "The compiler cache of ZEPH's scripts/run.sh; 'bash scripts/run.sh --uninstall --all' removes this folder." \
        > "$ccache_dir/$ccache_mark"
    export CCACHE_DIR="$ccache_dir"
fi
bash "$root/scripts/build.sh" --plugins-only Zeph_VST3 Zeph_LV2 Zeph_CLAP Zeph_Standalone

# ZEPH_VST3_BUNDLE, ZEPH_LV2_BUNDLE, ZEPH_CLAP_BUNDLE, ZEPH_STANDALONE
# (cmake/Artefacts.cmake).
. "${ZEPH_BUILD_DIR:-$build_dir}/artefacts.sh"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap"
rm -rf "$HOME/.vst3/ZEPH.vst3" "$HOME/.lv2/ZEPH.lv2" "$HOME/.clap/ZEPH.clap"
cp -R "$ZEPH_VST3_BUNDLE" "$HOME/.vst3/"
cp -R "$ZEPH_LV2_BUNDLE" "$HOME/.lv2/"
cp -R "$ZEPH_CLAP_BUNDLE" "$HOME/.clap/"
echo "Installed $HOME/.vst3/ZEPH.vst3, $HOME/.lv2/ZEPH.lv2 and $HOME/.clap/ZEPH.clap ('bash scripts/run.sh --uninstall' removes them)"

# The first folder on the way to PATH that does not let other users
# through, if there is one.
closed_to_others() {
    local dir closed=""
    dir="$(dirname "$1")"
    while [ "$dir" != / ]; do
        [[ "$(stat -c %A "$dir")" == ?????????[xt] ]] || closed="$dir"
        dir="$(dirname "$dir")"
    done
    echo "$closed"
}

if [ "$(id -u)" -eq 0 ]; then
    echo "Note: this ran as root, so the plug-ins went into root's own folders ($HOME/.vst3, $HOME/.lv2),"
    echo "where a desktop user's DAW does not look."
    if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
        echo "You started it through sudo as $SUDO_USER: run 'bash scripts/run.sh' as $SUDO_USER, without sudo;"
        echo "it uses sudo itself, only for the packages (installed now)."
    fi
    closed="$(closed_to_others "$ZEPH_VST3_BUNDLE")"
    if [ -n "$closed" ]; then
        echo "Other users cannot read this build: $closed is closed to them."
    fi
    cat << NOTE
To install ZEPH for a desktop user, do one of these:
  - as that user, from a clone of the repository in a folder the user owns:
        bash scripts/run.sh
    (the packages it needs are installed now, so it asks for no root)
  - here as root, for every user of this machine, the VST3 and the LV2 (hosts look in
    /usr/local/lib as well; CLAP hosts look only in ~/.clap and the package's /usr/lib/clap):
        mkdir -p /usr/local/lib/vst3 /usr/local/lib/lv2
        cp -R $ZEPH_VST3_BUNDLE /usr/local/lib/vst3/
        cp -R $ZEPH_LV2_BUNDLE /usr/local/lib/lv2/
    (removed with: rm -rf /usr/local/lib/vst3/ZEPH.vst3 /usr/local/lib/lv2/ZEPH.lv2)
  - or the Debian package, for every user, with the app in the menu: see "Install" in the README.
NOTE
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here (DISPLAY is not set), so the Standalone app is not started."
    echo "It is at $ZEPH_STANDALONE; the plug-ins above are installed for your host."
    exit 0
fi

echo "Starting $ZEPH_STANDALONE"
exec "$ZEPH_STANDALONE"
