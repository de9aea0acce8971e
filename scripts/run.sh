#!/usr/bin/env bash
# The user's command: builds the plug-ins, installs them for the user who asked and starts the Standalone app.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   bash scripts/run.sh                   installs the missing packages, builds the
#                                         VST3, LV2, CLAP and Standalone, installs the
#                                         three plug-ins for the user (~/.vst3,
#                                         ~/.lv2, ~/.clap) and starts the Standalone app
#   bash scripts/run.sh --uninstall       removes the plug-ins it installed for the
#                                         user (~/.vst3/ZEPH.vst3, ~/.lv2/ZEPH.lv2,
#                                         ~/.clap/ZEPH.clap)
#   bash scripts/run.sh --uninstall --all also this clone's build folder (build/),
#                                         the compiler cache and the apt log run.sh
#                                         keeps, and the record of installed packages
#                                         once none of them is installed
#
# Who it builds and installs for, decided before anything is built:
#   - a user (not root): builds as that user and installs into the user's
#     home; it asks sudo only to install packages;
#   - through sudo, in a clone of the user who started sudo: installs the
#     packages as root, then builds and installs as that user;
#   - root, in a clone root owns (logged in as root, or through sudo): builds
#     and installs for root only, in root's own home, and says how to make ZEPH
#     visible to a desktop user;
#   - root in a clone of another user: refuses, and prints the command to run
#     as that user. Root never leaves a file of its own in a user's clone or home.
#
# The compiler cache: unless CCACHE_DIR names one, the build keeps its cache
# in ~/.cache/zeph/run-ccache (under XDG_CACHE_HOME when that is set), a
# folder of run.sh's own, so that --uninstall --all can remove it without
# touching the cache of anything else.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/quote.sh"
. "$root/scripts/lib/apt.sh"

usage() {
    echo "usage: run.sh [--uninstall [--all]]" >&2
    exit 2
}

uninstall=0
all=0
for arg in "$@"; do
    case "$arg" in
        --uninstall) uninstall=1 ;;
        --all) all=1 ;;
        *) usage ;;
    esac
done
[ "$all" -eq 0 ] || [ "$uninstall" -eq 1 ] || usage

say() { echo "run.sh: $*"; }
die() {
    echo "run.sh: $*" >&2
    exit 1
}

# This script, as a command to copy.
self="bash $(shq "$root/scripts/run.sh")"

# The home folder of a user, from the user database (not $HOME, which sudo -E
# keeps from the user who started it).
home_of() { getent passwd "$1" | cut -d: -f6; }

# The owner of PATH, or of its nearest folder that exists.
owner_of() {
    local path="$1"
    while [ ! -e "$path" ] && [ "$path" != / ]; do
        path="$(dirname "$path")"
    done
    stat -c %U "$path"
}

me="$(id -un)"
asker="$(apt_sudo_user)"
clone_owner="$(owner_of "$root")"

# Through sudo in the clone of the user who started it: the packages as root
# (deps.sh records them for that user), then this script again as that user,
# who builds and installs. runuser gives the user's own HOME, USER and LOGNAME
# and keeps the rest of what sudo passed on (DISPLAY with sudo -E).
if [ -n "$asker" ] && [ "$clone_owner" = "$asker" ]; then
    if [ "$uninstall" -eq 0 ]; then
        say "started through sudo by $asker, in $asker's clone: the packages are installed as root, then"
        say "ZEPH is built and installed as $asker, for $asker (root leaves no file in the clone or in $asker's home)"
        bash "$root/scripts/deps.sh"
    fi
    exec runuser -u "$asker" -- bash "$root/scripts/run.sh" "$@"
fi

if [ "$(id -u)" -eq 0 ]; then
    if [ "$clone_owner" != root ]; then
        command="runuser -u $clone_owner -- $self"
        [ "$uninstall" -eq 0 ] || command+=" --uninstall"
        [ "$all" -eq 0 ] || command+=" --all"
        die "this clone, $(shq "$root"), belongs to $clone_owner; as root, run.sh would leave files of root's in it.
Run it as $clone_owner instead, who then sees ZEPH in their host (packages it needs are installed
through sudo, or are named for an administrator when $clone_owner has no sudo):
    $command
or, to install ZEPH for root, clone the repository into a folder of root's and run run.sh there."
    fi
    # Root's own folders, whatever HOME and the XDG folders sudo -E kept
    # from a user: root writes nothing into a user's home.
    HOME="$(home_of root)"
    export HOME="${HOME:-/root}"
    unset XDG_CACHE_HOME XDG_STATE_HOME
    if [ -n "${CCACHE_DIR:-}" ] && [ "$(owner_of "$CCACHE_DIR")" != root ]; then
        say "CCACHE_DIR $(shq "$CCACHE_DIR") belongs to $(owner_of "$CCACHE_DIR"), not root: using root's own compiler cache"
        unset CCACHE_DIR
    fi
fi
if [ -n "${ZEPH_BUILD_DIR:-}" ] && [ "$(owner_of "$ZEPH_BUILD_DIR")" != "$me" ]; then
    die "ZEPH_BUILD_DIR $(shq "$ZEPH_BUILD_DIR") belongs to $(owner_of "$ZEPH_BUILD_DIR"), not to $me, who builds"
fi

# run.sh's own compiler cache, and the file that marks a folder as one that
# run.sh made.
ccache_dir="${XDG_CACHE_HOME:-$HOME/.cache}/zeph/run-ccache"
ccache_mark="made-by-zeph-run.sh"
# This clone's build folder, as the preset "plugins" names it.
build_dir="$root/build"
# apt's log and the record of installed packages (scripts/lib/apt.sh).
state_dir="${XDG_STATE_HOME:-$HOME/.local/state}/zeph"
record="$state_dir/installed-packages"
plugins=("$HOME/.vst3/ZEPH.vst3" "$HOME/.lv2/ZEPH.lv2" "$HOME/.clap/ZEPH.clap")

# Removes PATH when it is what run.sh installed there: a real folder or
# file (not a symbolic link) that passes CHECK; otherwise says why it stays.
remove_if_ours() {
    local path="$1" what="$2" check="$3"
    if [ ! -e "$path" ] && [ ! -L "$path" ]; then
        echo "  $(shq "$path"): not there"
    elif [ -L "$path" ]; then
        echo "  $(shq "$path"): kept, a symbolic link that run.sh does not make"
    elif ! "$check" "$path"; then
        echo "  $(shq "$path"): kept, it is not $what"
    elif rm -rf -- "$path"; then
        echo "  $(shq "$path"): removed"
    else
        echo "  $(shq "$path"): not all of it could be removed (see above)"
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
is_file() { [ -f "$1" ] && [ ! -L "$1" ]; }

# The packages of the record that are still installed, one per line.
recorded_and_installed() {
    local p
    cut -d: -f2- "$record" | tr ' ' '\n' | awk 'NF && !seen[$0]++' | while read -r p; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" && echo "$p"
    done
}

uninstall() {
    failed=0
    echo "Removing what run.sh installed for $me:"
    remove_if_ours "${plugins[0]}" "ZEPH's VST3 bundle" is_vst3_bundle
    remove_if_ours "${plugins[1]}" "ZEPH's LV2 bundle" is_lv2_bundle
    remove_if_ours "${plugins[2]}" "ZEPH's CLAP plug-in" is_clap_file
    local installed=()
    [ ! -f "$record" ] || mapfile -t installed < <(recorded_and_installed)
    if [ "$all" -eq 1 ]; then
        remove_if_ours "$build_dir" "a build folder of this clone" is_this_build
        if [ -n "${ZEPH_BUILD_DIR:-}" ] && [ "$ZEPH_BUILD_DIR" != "$build_dir" ]; then
            echo "  $(shq "$ZEPH_BUILD_DIR") (ZEPH_BUILD_DIR): kept, run.sh removes only $(shq "$build_dir"); remove your own folder yourself"
        fi
        remove_if_ours "$ccache_dir" "run.sh's compiler cache" is_run_cache
        remove_if_ours "$state_dir/apt.log" "apt's log" is_file
        if [ -f "$record" ] && [ "${#installed[@]}" -eq 0 ]; then
            remove_if_ours "$record" "the record of installed packages" is_file
        elif [ -f "$record" ]; then
            echo "  $(shq "$record"): kept while packages it lists are installed (below); --uninstall --all removes it after"
        fi
        # The folders run.sh made them in, when nothing else is in there.
        rmdir "$(dirname "$ccache_dir")" "$state_dir" 2> /dev/null || true
    else
        echo "Kept: the build folder $(shq "$build_dir"), the compiler cache $(shq "$ccache_dir") and apt's log"
        echo "in $(shq "$state_dir"); 'run.sh --uninstall --all' removes them too."
    fi
    cat << NOTE
Kept: the folders ~/.vst3, ~/.lv2 and ~/.clap themselves, and the settings ZEPH
writes when you use it (~/.config/ZEPH/ for the zoom, ~/.config/ZEPH.settings for
the Standalone app's audio settings); delete them by hand if you no longer want them.
Packages are never removed: other software may need them.
NOTE
    if [ -f "$record" ]; then
        echo "ZEPH's scripts installed these packages for $me ($(shq "$record")):"
        sed 's/^/    /' "$record"
        if [ "${#installed[@]}" -gt 0 ]; then
            echo "Those still installed go with the command below (apt lists everything it would remove"
            echo "and asks first; keep what you use otherwise):"
            echo "    sudo apt-get remove --autoremove ${installed[*]}"
        fi
    else
        echo "ZEPH's scripts installed no package for $me ($(shq "$record") does not exist)."
    fi
    exit "$failed"
}

[ "$uninstall" -eq 0 ] || uninstall

# A clone the user cannot write to would fail in the middle of the build.
if [ ! -w "$root" ] || { [ -e "$build_dir" ] && [ ! -w "$build_dir" ]; }; then
    die "$me cannot write to $(shq "$([ -w "$root" ] && echo "$build_dir" || echo "$root")") (it belongs to $(owner_of "$build_dir")).
Clone the repository into a folder of $me's own and run run.sh there."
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
rm -rf "${plugins[@]}"
cp -R "$ZEPH_VST3_BUNDLE" "$HOME/.vst3/"
cp -R "$ZEPH_LV2_BUNDLE" "$HOME/.lv2/"
cp -R "$ZEPH_CLAP_BUNDLE" "$HOME/.clap/"

# What was installed where and who sees it: one message for every case.
echo
say "ZEPH is installed for $me, in $me's own plug-in folders:"
printf '    %s\n' "$(shq "${plugins[0]}")" "$(shq "${plugins[1]}")" "$(shq "${plugins[2]}")"
if [ "$me" != root ]; then
    echo "Hosts that $me runs find them there (VST3, LV2 and CLAP hosts look in ~/.vst3, ~/.lv2 and ~/.clap);"
    echo "other users' hosts do not. Removed with: $self --uninstall"
    if [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" = "$me" ]; then
        echo "(You started run.sh through sudo; it needs none: it asks sudo itself, only to install packages.)"
    fi
else
    echo "Only hosts run as root find them there: a desktop user's host does not look in root's home."
    if [ -n "$asker" ]; then
        echo "You started run.sh through sudo as $asker, in a clone that root owns, so it built and installed for root."
    fi
    vst3="$(shq "$ZEPH_VST3_BUNDLE")" lv2="$(shq "$ZEPH_LV2_BUNDLE")" clap="$(shq "$ZEPH_CLAP_BUNDLE")"
    cat << NOTE
Removed with: $self --uninstall
To use ZEPH as a desktop user, do one of these:
  - as that user, in a clone of the repository in a folder the user owns (the
    packages it needs are installed now, so it asks for no root):
        bash scripts/run.sh
  - here as root, for every user of this machine:
        mkdir -p /usr/local/lib/vst3 /usr/local/lib/lv2 /usr/local/lib/clap
        cp -R $vst3 /usr/local/lib/vst3/
        cp -R $lv2 /usr/local/lib/lv2/
        cp $clap /usr/local/lib/clap/
    VST3 and LV2 hosts look in /usr/local/lib/vst3 and /usr/local/lib/lv2; CLAP hosts look only in
    ~/.clap, /usr/lib/clap and the folders of CLAP_PATH, so start them with CLAP_PATH=/usr/local/lib/clap.
    Removed with: rm -rf /usr/local/lib/vst3/ZEPH.vst3 /usr/local/lib/lv2/ZEPH.lv2 /usr/local/lib/clap/ZEPH.clap
  - or the Debian package, for every user, with the app in the menu (removed with: apt-get remove zeph):
        apt-get install --no-install-recommends file
        bash $(shq "$root/scripts/package.sh") $(shq "${ZEPH_BUILD_DIR:-$build_dir}")
        apt-get install $(shq "${ZEPH_BUILD_DIR:-$build_dir}/packages")/zeph_*.deb
NOTE
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if [ -n "${SUDO_USER:-}" ]; then
        echo "No display here (DISPLAY is not set; sudo leaves it out unless run with -E), so the Standalone app"
        echo "is not started; start it as $me:"
    else
        echo "No display here (DISPLAY is not set), so the Standalone app is not started; it is"
    fi
    echo "    $(shq "$ZEPH_STANDALONE")"
    exit 0
fi

say "starting $(shq "$ZEPH_STANDALONE")"
exec "$ZEPH_STANDALONE"
