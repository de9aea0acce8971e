# in_root: runs commands inside another root filesystem, as root or as a user. Sourced, not run.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   . scripts/lib/sysroot.sh
#   SYSROOT=DIR in_root [--user NAME] CMD...
#   SYSROOT_OVERLAY=DIR in_root [--user NAME] CMD...
#
# SYSROOT names a root filesystem (the Debian 13 root of scripts/debian13.sh).
# SYSROOT_OVERLAY instead names a folder that holds the changes to this
# machine's own root filesystem: the root seen inside is this machine with
# those changes over it (an overlay), so that users can be added, packages
# installed and homes filled there without touching this machine; the changes
# stay in DIR for the next command.
#
# Inside: /dev, /proc and /sys from this machine, a fresh /tmp, the clone
# (SYSROOT_CLONE) at its own path, the compiler cache SYSROOT_CCACHE at
# /var/cache/zeph-ccache, shared by every user (CCACHE_UMASK=000). A git
# worktree keeps its repository elsewhere: that goes in too, read only, so
# that git inside can clone it. As root with HOME=/root in the clone, or as
# NAME in a login-like environment in NAME's home.
#
# Needs root. Every mount is made in a private mount namespace, so none
# outlives the command, whatever way it ends.

in_root() {
    local user=""
    if [ "${1:-}" = "--user" ]; then
        user="$2"
        shift 2
    fi
    local target="${SYSROOT:-}" overlay="${SYSROOT_OVERLAY:-}"
    [ -n "$target$overlay" ] || {
        echo "in_root: neither SYSROOT nor SYSROOT_OVERLAY is set" >&2
        return 1
    }
    if [ -n "$overlay" ]; then
        mkdir -p "$overlay/upper" "$overlay/work" "$overlay/merged"
        target="$overlay/merged"
    fi
    mkdir -p "$SYSROOT_CCACHE"
    chmod 0777 "$SYSROOT_CCACHE"
    local git_dir
    git_dir="$(git -C "$SYSROOT_CLONE" rev-parse --path-format=absolute --git-common-dir 2> /dev/null || true)"
    [[ "$git_dir" != "$SYSROOT_CLONE"/* ]] || git_dir=""
    unshare --mount --propagation private -- bash -s "$target" "$SYSROOT_CLONE" "$SYSROOT_CCACHE" "$user" "$git_dir" \
        "$overlay" "$@" << 'INSIDE'
set -euo pipefail
target="$1" clone="$2" ccache_dir="$3" user="$4" git_dir="$5" overlay="$6"
shift 6
if [ -n "$overlay" ]; then
    mount -t overlay overlay -o "lowerdir=/,upperdir=$overlay/upper,workdir=$overlay/work" "$target"
fi
mount --rbind /dev "$target/dev"
mount -t proc proc "$target/proc"
mount --rbind /sys "$target/sys"
mount -t tmpfs -o mode=1777 tmpfs "$target/tmp"
mkdir -p "$target$clone" "$target/var/cache/zeph-ccache"
mount --bind "$clone" "$target$clone"
if [ -n "$git_dir" ]; then
    mkdir -p "$target$git_dir"
    mount --bind "$git_dir" "$target$git_dir"
    mount -o remount,bind,ro "$target$git_dir"
fi
mount --bind "$ccache_dir" "$target/var/cache/zeph-ccache"
[ -n "$overlay" ] || cp /etc/resolv.conf /etc/hosts "$target/etc/"
env_vars=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
    CCACHE_DIR=/var/cache/zeph-ccache CCACHE_UMASK=000 TERM="${TERM:-dumb}")
if [ -z "$user" ]; then
    exec chroot "$target" /usr/bin/env -i "${env_vars[@]}" HOME=/root bash -c 'cd "$0" && exec "$@"' "$clone" "$@"
fi
exec chroot "$target" /usr/sbin/runuser -u "$user" -- /usr/bin/env -i "${env_vars[@]}" HOME="/home/$user" USER="$user" \
    bash -c 'cd "$HOME" && exec "$@"' in-root "$@"
INSIDE
}
