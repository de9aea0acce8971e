#!/usr/bin/env bash
# The Debian 13 stage: ZEPH built and tested in a Debian 13 root made on a Debian 12 machine.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# ZEPH on Debian 13 (trixie, JUCE 8), from a Debian 12 machine: a Debian 13
# root filesystem made with mmdebstrap from this machine's own Debian archive,
# kept between runs, and the tests run inside it against its JUCE.
#
#   debian13.sh root          makes the root, or reuses it while it is younger
#                             than a week and was made for the same package
#                             list; prints its path
#   debian13.sh run [--user NAME] CMD...
#                             runs CMD inside the root (as root, or as NAME),
#                             in this clone, which is bound at the same path
#   debian13.sh test          the Debian 13 stage of the test command (below)
#
# The root lives in ${ZEPH_CACHE:-~/.cache/zeph}/debian13/ with its own
# compiler cache. It is made by the README's own commands: a fresh minimal
# Debian 13 gets a user with sudo, who runs scripts/run.sh from a clone (so
# deps.sh installs the plug-ins' packages through sudo, on empty package
# lists, as on a new machine), then root runs scripts/deps.sh --test. A root
# that fails to be made is thrown away, never half-used.
#
# Needs root (or sudo) on this machine: mmdebstrap, chroot and the bind mounts
# do. Every mount is made in a private mount namespace, so none outlives the
# command, whatever way it ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

cache="${ZEPH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zeph}/debian13"
sysroot="$cache/root"
stamp="$cache/root.stamp"
ccache_dir="$cache/ccache"
max_age_days=7
# Users made in the root for the README's commands: one with sudo, one without.
sudo_user=zeph-sudo
plain_user=zeph-user

say() { echo "debian13.sh: $*"; }
die() {
    echo "debian13.sh: $*" >&2
    exit 1
}

if [ "$(id -u)" -ne 0 ]; then
    command -v sudo > /dev/null || die "needs root, or sudo, for mmdebstrap and chroot"
    exec sudo --preserve-env=ZEPH_CACHE,HOME "$0" "$@"
fi

# What the root is made for: the package set deps.sh names for Debian 13. A
# change to it makes a new root.
package_list() { bash "$root/scripts/deps.sh" --list --test --release 13; }

# This machine's Debian archive and security archive, as apt uses them.
archive_site() {
    local suffix="$1"
    apt-get indextargets --format '$(SITE) $(RELEASE)' 2> /dev/null |
        awk -v want="$(. /etc/os-release && echo "$VERSION_CODENAME")$suffix" '$2 == want { print $1; exit }'
}

# in_root [--user NAME] CMD...: CMD inside the root (scripts/lib/sysroot.sh),
# with this clone at its own path and the compiler cache at
# /var/cache/zeph-ccache.
. "$root/scripts/lib/sysroot.sh"
export SYSROOT="$sysroot" SYSROOT_CLONE="$root" SYSROOT_CCACHE="$ccache_dir"

# As NAME inside the root: a fresh clone of this repository's HEAD in
# ~/zeph, then the README's run command there. The repository belongs to
# another user (root), which git accepts only for a folder the user names
# as safe.
run_command_as() {
    local user="$1"
    in_root --user "$user" bash -c "$clone_and_run" "$root" "$(git -C "$root" rev-parse --absolute-git-dir)"
}

# deps.sh for a package that is missing, with sudo and without: clang-format
# (the set "format", which no step of this stage runs) is removed as root;
# the user without sudo must get the one message with the install command and
# exit status 1, without any password prompt (there is no terminal); the user
# with passwordless sudo must install it again through sudo -n, quietly (one
# line before, one after that names apt's log).
check_missing_package() {
    local package=clang-format out status failure=""
    in_root apt-get remove -y -qq "$package" > /dev/null
    set +e
    out="$(in_root --user "$plain_user" bash "$root/scripts/deps.sh" format 2>&1)"
    status=$?
    set -e
    printf '%s\n' "$out"
    if [ "$status" -ne 1 ]; then
        failure="deps.sh as $plain_user with $package missing exited with $status, not 1"
    elif ! grep -qxF "    apt-get install --no-install-recommends $package" <<< "$out"; then
        failure="deps.sh as $plain_user did not name the command that installs $package"
    elif grep -qiE 'password for|incorrect password|terminal is required' <<< "$out"; then
        failure="deps.sh as $plain_user let sudo ask for a password"
    elif ! out="$(in_root --user "$sudo_user" bash "$root/scripts/deps.sh" format 2>&1)"; then
        failure="deps.sh as $sudo_user could not install $package:"$'\n'"$out"
    elif ! in_root dpkg-query -W -f='${Status}\n' "$package" | grep -qx "install ok installed"; then
        failure="deps.sh as $sudo_user did not install $package"
    elif grep -qE '^(Setting up|Unpacking|Selecting|Preparing to unpack) ' <<< "$out" ||
        ! grep -qF "deps.sh: installed in " <<< "$out" || ! grep -qF "/home/$sudo_user/.local/state/zeph/apt.log" <<< "$out"; then
        failure="deps.sh as $sudo_user did not install quietly, with one line that names apt's log:"$'\n'"$out"
    fi
    printf '%s\n' "$out"
    # The root stays whole whatever happened above.
    in_root bash scripts/deps.sh format > /dev/null
    [ -z "$failure" ] || die "$failure"
    say "deps.sh with $package missing: $plain_user was told the command, $sudo_user installed it through sudo"
}

# The commands of run_command_as: $0 is this clone, $1 its git folder (in a
# worktree, inside the main repository's).
clone_and_run='
    set -euo pipefail
    git config --global --get-all safe.directory | grep -qx "$1" ||
        git config --global --add safe.directory "$1"
    rm -rf ~/zeph
    git clone -q "$0" ~/zeph
    cd ~/zeph
    bash scripts/run.sh'


make_root() {
    local archive security new="$cache/root.new"
    archive="$(archive_site "")"
    security="$(archive_site -security)"
    [ -n "$archive" ] || die "found no Debian archive in this machine's apt sources"
    command -v mmdebstrap > /dev/null || die "mmdebstrap is missing (scripts/deps.sh --test installs it)"

    say "making a Debian 13 root from $archive in $new"
    rm -rf "$new"
    local sources=("deb $archive trixie main" "deb $archive trixie-updates main")
    [ -z "$security" ] || sources+=("deb $security trixie-security main")
    mmdebstrap --mode=root --variant=apt --include=passwd,sudo,git,ca-certificates \
        --customize-hook='chroot "$1" /usr/sbin/useradd --create-home --shell /bin/bash '"$sudo_user" \
        --customize-hook='chroot "$1" /usr/sbin/useradd --create-home --shell /bin/bash '"$plain_user" \
        --customize-hook='echo "'"$sudo_user"' ALL=(ALL) NOPASSWD:ALL" > "$1/etc/sudoers.d/zeph-sudo"' \
        --customize-hook='chmod 0440 "$1/etc/sudoers.d/zeph-sudo"' \
        trixie "$new" "${sources[@]}"

    # The README's run command, as a new user with sudo on a fresh Debian 13:
    # deps.sh installs the plug-ins' packages through sudo; then the test set.
    SYSROOT="$new" run_command_as "$sudo_user"
    SYSROOT="$new" in_root bash scripts/deps.sh --test

    rm -rf "$sysroot"
    mv "$new" "$sysroot"
    printf '%s %s\n' "$(date +%s)" "$1" > "$stamp"
    say "root ready: $sysroot"
}

ensure_root() {
    mkdir -p "$cache" "$ccache_dir"
    chmod 0777 "$ccache_dir"
    local want have made age
    want="$(package_list | sha256sum | cut -d' ' -f1)"
    if [ -f "$stamp" ] && [ -d "$sysroot" ]; then
        read -r made have < "$stamp"
        age=$((($(date +%s) - made) / 86400))
        if [ "$have" = "$want" ] && [ "$age" -lt "$max_age_days" ]; then
            say "reusing the root made $age day(s) ago: $sysroot"
            return
        fi
        say "the root is $age day(s) old$([ "$have" = "$want" ] || echo ", made for another package list"): making it again"
    fi
    make_root "$want"
}

# The stage: inside the root, against its JUCE 8, the plug-ins, zeph-stage,
# the tests built with warnings as errors (the benchmarks run on Debian 12 only); that release's
# clang-tidy over our sources; the main, host, real-time and zeph-stage suites
# and the framework checks (CTest); Ardour 8 with the VST3 and the LV2;
# Qtractor with each format it hosts; the Standalone app under Xvfb; the Debian 13 package, checked and installed
# with apt. Then the README's run command in every case (scripts/check-run.sh):
# in fresh clones as the user with sudo, as a user without sudo (the packages
# are there, so nothing needs root) and as root, each printing no warning,
# then through sudo; each told what was installed where, and no file in a
# user's home owned by anyone else. Last, deps.sh with a package missing as
# those two users.
stage_test() {
    local started=$SECONDS
    ensure_root
    say "root ready after $((SECONDS - started)) s"
    local build="$root/build-deb13"
    # The sources clang-tidy reads, listed here: git inside the root may
    # refuse a clone that another user owns.
    local sources
    mapfile -t sources < <(git -C "$root" ls-files -- src tools | grep '\.cpp$')
    in_root bash -c '
        set -euo pipefail
        build="$0"
        bash scripts/deps.sh --test
        echo "== Debian 13: build"
        ZEPH_BUILD_DIR="$build" bash scripts/build.sh Zeph_VST3 Zeph_LV2 Zeph_CLAP Zeph_Standalone zeph_tests zeph_rt_tests \
            zeph_host_tests zeph_editor_snapshot zeph-stage zeph-stage-decode zeph_stage_tests
        echo "== Debian 13: clang-tidy $(clang-tidy --version | sed -n "s/.*version \([0-9.]*\).*/\1/p")"
        printf "%s\n" "$@" | xargs -P 2 -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option
        echo "clang-tidy: $# files, checks in .clang-tidy"
        echo "== Debian 13: tests"
        ctest --test-dir "$build" --output-on-failure --timeout 300
        echo "== Debian 13: acceptance in Ardour 8, Qtractor and the Standalone app under Xvfb"
        python3 tests/acceptance/ardour_acceptance.py "$build"
        python3 tests/acceptance/qtractor_acceptance.py "$build"
        python3 tests/acceptance/standalone_window.py "$build"
        echo "== Debian 13: package, installed with apt"
        ZEPH_WINDOWS_BUILD=none bash scripts/package.sh "$build"
        python3 tests/acceptance/check_package.py --install "$build"' "$build" "${sources[@]}"

    say "suites done after $((SECONDS - started)) s"
    echo "== Debian 13: the README's run command as a user with sudo, one without, root and through sudo"
    bash "$root/scripts/check-run.sh" sysroot
    echo "== Debian 13: deps.sh with a package missing, as a user with sudo and one without"
    check_missing_package
    say "done after $((SECONDS - started)) s"
}

case "${1:-}" in
    test)
        stage_test
        ;;
    root)
        ensure_root
        echo "$sysroot"
        ;;
    run)
        shift
        [ -d "$sysroot" ] || die "no root yet: run 'debian13.sh root' first"
        in_root "$@"
        ;;
    *)
        echo "usage: debian13.sh root | run [--user NAME] CMD... | test" >&2
        exit 2
        ;;
esac
