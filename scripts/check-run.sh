#!/usr/bin/env bash
# run.sh in every case a machine meets it: a user with sudo, one without, root, and through sudo.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   bash scripts/check-run.sh here      on this machine, in an overlay of its
#                                       root filesystem (nothing here changes)
#   bash scripts/check-run.sh sysroot   in the root filesystem SYSROOT, with
#                                       the compiler cache SYSROOT_CCACHE
#                                       (scripts/debian13.sh test)
#
# Two users take part, made where they are missing: zeph-sudo, who may use
# sudo without a password, and zeph-user, who may not. Each clones this
# repository's HEAD into a folder whose name holds a space, so that every
# path run.sh prints must be quoted to work, and runs the README's command
# there:
#   1. zeph-sudo: bash scripts/run.sh (deps.sh may use sudo);
#   2. zeph-user: the same, with the packages present, so nothing asks for root;
#   3. root, in a clone of root's: installs for root, and says how to make
#      ZEPH visible to a desktop user, whose commands are run as printed
#      (the package's on Debian 12 only: they are the same on both);
#   4. zeph-sudo: sudo -E bash scripts/run.sh in its clone, which keeps
#      zeph-sudo's HOME: the packages as root, the build and install as
#      zeph-sudo;
#   5. root in zeph-user's clone: refused before anything is built, with the
#      command to run as zeph-user;
#   6. zeph-sudo: run.sh --uninstall --all.
# Each must print its own lines of the one message (checked line by line
# below), the commands it prints must name the real files, no fresh build
# may print a warning (the compiler cache repeats a cached file's warnings),
# and no file in a user's home may belong to anyone but that user.
#
# Needs root: users are added and homes filled inside the other root.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/lib/sysroot.sh"

say() { echo "check-run.sh: $*"; }
die() {
    echo "check-run.sh: FAILED: $*" >&2
    exit 1
}

if [ "$(id -u)" -ne 0 ]; then
    command -v sudo > /dev/null || die "needs root, or sudo, to add users inside the other root"
    # This user's compiler cache seeds the users' one (below).
    exec sudo ZEPH_SEED_CCACHE="$(ccache --get-config cache_dir 2> /dev/null || true)" \
        --preserve-env=SYSROOT,SYSROOT_CCACHE bash "$0" "$@"
fi
sudo_user=zeph-sudo
plain_user=zeph-user
clone_name="zeph src"
SYSROOT_CLONE="$root"

mode="${1:-}"
case "$mode" in
    here)
        # The overlay's changes, thrown away after the check; a compiler
        # cache of its own, seeded with hard links to this machine's (made
        # by the build stage), so that the users' builds find its objects
        # and this machine's cache gets none of their files.
        work="$root/build/check-run"
        rm -rf "$work"
        SYSROOT_OVERLAY="$work/overlay"
        SYSROOT_CCACHE="$work/ccache"
        mkdir -p "$SYSROOT_OVERLAY"
        machine_cache="${ZEPH_SEED_CCACHE:-$(ccache --get-config cache_dir 2> /dev/null || true)}"
        # New folders, open to the users; the files stay this machine's
        # (ccache replaces a file rather than write into it).
        if [ -d "$machine_cache" ] && cp -al "$machine_cache" "$SYSROOT_CCACHE" 2> /dev/null; then
            find "$SYSROOT_CCACHE" -type d -exec chmod 0777 {} +
        else
            rm -rf "$SYSROOT_CCACHE"
            say "no compiler cache to seed from on this file system ($machine_cache): the users' builds start cold"
        fi
        export SYSROOT_OVERLAY SYSROOT_CCACHE
        trap 'rm -rf "$work"' EXIT
        ;;
    sysroot)
        if [ -z "${SYSROOT:-}" ] || [ -z "${SYSROOT_CCACHE:-}" ]; then
            die "SYSROOT and SYSROOT_CCACHE must name the root and its compiler cache"
        fi
        export SYSROOT SYSROOT_CCACHE
        ;;
    *)
        echo "usage: check-run.sh here | sysroot" >&2
        exit 2
        ;;
esac
export SYSROOT_CLONE

release="$(in_root bash -c '. /etc/os-release && echo "$VERSION_ID"')"
say "Debian $release: the other root is ready after $SECONDS s"

# The users, where the root does not have them yet (sudo too).
# shellcheck disable=SC2016
in_root bash -c '
    set -euo pipefail
    for user in "$@"; do
        id -u "$user" > /dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user"
    done
    # (With package lists too old for the archive, fresh ones: in the
    # overlay, like the package.)
    if ! command -v sudo > /dev/null; then
        { apt-get install -y -q --no-install-recommends sudo ||
            { apt-get update -q && apt-get install -y -q --no-install-recommends sudo; }; } > /tmp/sudo-install.log 2>&1 ||
            { cat /tmp/sudo-install.log; exit 1; }
    fi
    echo "$1 ALL=(ALL) NOPASSWD:ALL" > /etc/sudoers.d/zeph-sudo
    chmod 0440 /etc/sudoers.d/zeph-sudo' users "$sudo_user" "$plain_user"
say "users $sudo_user and $plain_user ready after $SECONDS s"

# The commands of a case, as the user (or root) in the user's home: $1 is
# this clone, $2 its git folder (in a worktree, the main repository's), $3
# the clone's folder name, $4 "fresh" for a new clone, the rest run.sh's
# command. The repository belongs to another user (root), which git accepts
# only for a folder the user names as safe.
case_commands='
    set -euo pipefail
    repo="$1" git_dir="$2" clone="$HOME/$3" fresh="$4"
    shift 4
    if [ "$fresh" = fresh ]; then
        git config --global --get-all safe.directory | grep -qxF "$git_dir" ||
            git config --global --add safe.directory "$git_dir"
        rm -rf "$clone"
        git clone -q "$repo" "$clone"
    fi
    cd "$clone"
    "$@"'
git_dir="$(git -C "$root" rev-parse --absolute-git-dir)"

# Runs a case (WHO is a user name, or root), keeps its output in $out and its
# status in $status, and prints the output and the time it took.
run_case() {
    local who="$1" fresh="$2" started=$SECONDS
    shift 2
    local as=()
    [ "$who" = root ] || as=(--user "$who")
    status=0
    out="$(in_root "${as[@]}" bash -c "$case_commands" case "$root" "$git_dir" "$clone_name" "$fresh" "$@" 2>&1)" ||
        status=$?
    printf '%s\n' "$out" | sed "s/^/    [$who] /"
    say "$case_name: exit status $status after $((SECONDS - started)) s"
}

# The line must be in $out, exactly (whole line), or the case fails.
expect_line() {
    grep -qxF -- "$1" <<< "$out" || die "$case_name: missing the line: $1"
}
expect_status() {
    [ "$status" -eq "$1" ] || die "$case_name: exit status $status, not $1"
}
# No fresh build may warn.
expect_quiet() {
    local noisy
    noisy="$(grep -E 'warning:|#pragma message|CMake (Deprecation )?Warning' <<< "$out" || true)"
    [ -z "$noisy" ] || die "$case_name: the build printed warnings:"$'\n'"$noisy"
}
# The three lines that name the installed plug-ins in HOME.
expect_installed() {
    local user="$1" home="$2"
    expect_line "run.sh: ZEPH is installed for $user, in $user's own plug-in folders:"
    expect_line "    '$home/.vst3/ZEPH.vst3'"
    expect_line "    '$home/.lv2/ZEPH.lv2'"
    expect_line "    '$home/.clap/ZEPH.clap'"
    in_root test -f "$home/.vst3/ZEPH.vst3/Contents/x86_64-linux/ZEPH.so" -a -f "$home/.lv2/ZEPH.lv2/manifest.ttl" \
        -a -f "$home/.clap/ZEPH.clap" || die "$case_name: the plug-ins are not all in $home"
}
# Every file in the users' homes belongs to its user.
expect_owned() {
    local user strays
    for user in "$sudo_user" "$plain_user"; do
        strays="$(in_root find "/home/$user" ! -user "$user" -printf '%u %p\n' | head -n 20)"
        [ -z "$strays" ] || die "$case_name: files in /home/$user that $user does not own:"$'\n'"$strays"
    done
}

sudo_clone="/home/$sudo_user/$clone_name"
plain_clone="/home/$plain_user/$clone_name"

case_name="$sudo_user (with sudo)"
say "$case_name: bash scripts/run.sh in a fresh clone"
run_case "$sudo_user" fresh bash scripts/run.sh
expect_status 0
expect_quiet
expect_installed "$sudo_user" "/home/$sudo_user"
expect_line "other users' hosts do not. Removed with: bash '$sudo_clone/scripts/run.sh' --uninstall"
expect_line "    '$sudo_clone/build/Zeph_artefacts/Release/Standalone/ZEPH'"
expect_owned

case_name="$plain_user (without sudo)"
say "$case_name: bash scripts/run.sh in a fresh clone, the packages present"
run_case "$plain_user" fresh bash scripts/run.sh
expect_status 0
expect_quiet
expect_installed "$plain_user" "/home/$plain_user"
grep -qi 'sudo' <<< "$out" && die "$case_name: a user without sudo was told about sudo:"$'\n'"$(grep -i sudo <<< "$out")"
expect_owned

case_name="root"
say "$case_name: bash scripts/run.sh in a fresh clone of root's"
run_case root fresh bash scripts/run.sh
expect_status 0
expect_quiet
expect_installed root /root
expect_line "Only hosts run as root find them there: a desktop user's host does not look in root's home."
# The system-wide commands, run as printed: they must install the bundles.
vst3_copy="$(grep -m1 -E '^ +cp -R .*/usr/local/lib/vst3/$' <<< "$out")" || die "$case_name: no command copies the VST3"
lv2_copy="$(grep -m1 -E '^ +cp -R .*/usr/local/lib/lv2/$' <<< "$out")" || die "$case_name: no command copies the LV2"
clap_copy="$(grep -m1 -E '^ +cp .*/usr/local/lib/clap/$' <<< "$out")" || die "$case_name: no command copies the CLAP"
mkdirs="$(grep -m1 -E '^ +mkdir -p /usr/local/lib/vst3 ' <<< "$out")" || die "$case_name: no command makes the folders"
removal="$(grep -m1 -oE 'rm -rf /usr/local/lib/vst3/ZEPH.vst3 .*' <<< "$out")" || die "$case_name: no command removes them"
grep -qF 'CLAP_PATH=/usr/local/lib/clap' <<< "$out" || die "$case_name: no word of CLAP_PATH"
in_root bash -c "set -e; $mkdirs; $vst3_copy; $lv2_copy; $clap_copy
    test -f /usr/local/lib/vst3/ZEPH.vst3/Contents/x86_64-linux/ZEPH.so
    test -f /usr/local/lib/lv2/ZEPH.lv2/manifest.ttl
    test -f /usr/local/lib/clap/ZEPH.clap
    $removal
    test ! -e /usr/local/lib/vst3/ZEPH.vst3 -a ! -e /usr/local/lib/lv2/ZEPH.lv2 -a ! -e /usr/local/lib/clap/ZEPH.clap" ||
    die "$case_name: the printed commands did not install and remove the plug-ins for every user"
# The package, made and installed with the printed commands, removed with
# apt: on one release only, since the commands are the same on both (the
# Debian 13 stage installs its own package with apt in check_package.py).
if [ "$mode" = here ]; then
    started=$SECONDS
    package_commands="$(grep -A3 -E '^  - or the Debian package' <<< "$out" | tail -n 3)"
    # (apt answers its own questions here: no one types at a test.)
    in_root bash -c "echo 'APT::Get::Assume-Yes \"true\";' > /tmp/apt-yes.conf; export APT_CONFIG=/tmp/apt-yes.conf
        if ! ( set -e; cd /root
            $package_commands
            test -f /usr/lib/vst3/ZEPH.vst3/Contents/x86_64-linux/ZEPH.so -a -f /usr/lib/clap/ZEPH.clap -a -x /usr/bin/zeph
            apt-get remove -y -q zeph ) > /tmp/package.log 2>&1; then tail -n 30 /tmp/package.log; exit 1; fi" ||
        die "$case_name: the printed commands did not make and install the package"
    say "$case_name: the printed package commands made, installed and removed the package in $((SECONDS - started)) s"
fi
expect_owned

case_name="$sudo_user through sudo -E"
say "$case_name: sudo -E bash scripts/run.sh in $sudo_user's clone"
run_case "$sudo_user" kept sudo -E bash scripts/run.sh
expect_status 0
expect_line "run.sh: started through sudo by $sudo_user, in $sudo_user's clone: the packages are installed as root, then"
expect_installed "$sudo_user" "/home/$sudo_user"
expect_line "(You started run.sh through sudo; it needs none: it asks sudo itself, only to install packages.)"
expect_owned
strays="$(in_root find "$sudo_clone" ! -user "$sudo_user" -printf '%u %p\n' | head -n 20)"
[ -z "$strays" ] || die "$case_name: files in $sudo_user's clone that $sudo_user does not own:"$'\n'"$strays"

case_name="root in $plain_user's clone"
say "$case_name: refused before building"
in_root rm -rf "$plain_clone/build"
run_case root kept bash "$plain_clone/scripts/run.sh"
expect_status 1
expect_line "    runuser -u $plain_user -- bash '$plain_clone/scripts/run.sh'"
in_root test ! -e "$plain_clone/build" || die "$case_name: root made $plain_clone/build"
expect_owned

case_name="$sudo_user: --uninstall --all"
say "$case_name"
run_case "$sudo_user" kept bash scripts/run.sh --uninstall --all
expect_status 0
# What the cases above made is removed; apt's log only where the root lacked
# packages when zeph-sudo came, run.sh's cache only where CCACHE_DIR named none.
for path in .vst3/ZEPH.vst3 .lv2/ZEPH.lv2 .clap/ZEPH.clap "$clone_name/build" .cache/zeph/run-ccache .local/state/zeph/apt.log; do
    in_root test ! -e "/home/$sudo_user/$path" || die "$case_name: /home/$sudo_user/$path is still there"
    grep -qxE -- "  '/home/$sudo_user/$path': (removed|not there)" <<< "$out" ||
        die "$case_name: no line says what became of '/home/$sudo_user/$path'"
done
for path in .vst3/ZEPH.vst3 .lv2/ZEPH.lv2 .clap/ZEPH.clap "$clone_name/build"; do
    expect_line "  '/home/$sudo_user/$path': removed"
done
record="/home/$sudo_user/.local/state/zeph/installed-packages"
if in_root test -f "$record"; then
    expect_line "  '$record': kept while packages it lists are installed (below); --uninstall --all removes it after"
fi

say "run.sh as $sudo_user, $plain_user, root and through sudo: the messages above, no warning, no stray owner (Debian $release, $SECONDS s)"
