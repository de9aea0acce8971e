# apt_install: installs Debian packages for the project's scripts. Sourced, not run.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   . scripts/lib/apt.sh
#   apt_install NAME PACKAGE...
#
# Installs the packages that are missing, and nothing when none is: then no
# root is needed, so a user without sudo can build where an administrator has
# installed the packages. Otherwise apt-get runs as root, or through sudo for
# a normal user; the package lists are updated first when they are empty (a
# fresh image) or older than a missing package. NAME prefixes the messages.
#
# sudo is first asked without a password prompt (sudo -n: a user with
# passwordless sudo, or whose password sudo still remembers). Only in a
# terminal may it then ask for the password. Where it cannot be used, one
# message names the missing packages and the one command an administrator
# runs, and apt_install returns 1; a script without a terminal never gets a
# password prompt.
#
# apt and dpkg print thousands of progress lines for a large install (-qq
# silences apt's, not dpkg's), so their whole output goes to a log, apt.log,
# and the terminal gets one line before and one after; on failure, the log's
# last lines and its path. What was installed is added, one line per install
# with the date, to installed-packages beside the log, so that the user can
# remove it again ('run.sh --uninstall' points there). Both files are in
# ${XDG_STATE_HOME:-~/.local/state}/zeph of the user who asked: the one who
# started sudo when the script runs through it, written as that user, so that
# root leaves no file of its own in a user's home.

. "$(dirname "${BASH_SOURCE[0]}")/quote.sh"

# The user who started sudo, when this runs as root through sudo; nothing
# otherwise.
apt_sudo_user() {
    if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] &&
        id -u "$SUDO_USER" > /dev/null 2>&1; then
        echo "$SUDO_USER"
    fi
}

# Runs a command as the user who asked (apt_sudo_user), or as this user.
apt_as_asker() {
    local asker
    asker="$(apt_sudo_user)"
    if [ -n "$asker" ]; then
        runuser -u "$asker" -- "$@"
    else
        "$@"
    fi
}

# The folder of the asker's log and record, made (as the asker) when missing.
# runuser gives the asker's own HOME; an XDG_STATE_HOME that sudo -E kept is
# the asker's too.
apt_state_dir() {
    # shellcheck disable=SC2016
    apt_as_asker bash -c 'd="${XDG_STATE_HOME:-$HOME/.local/state}/zeph" && mkdir -p "$d" && echo "$d"'
}

# The packages of the arguments that are not installed, one per line.
apt_missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || echo "$p"
    done
}

# The message for a user who cannot install the packages: what is missing,
# why it cannot be installed here, and the command for an administrator.
apt_refuse() {
    local name="$1" reason="$2"
    shift 2
    cat >&2 << MESSAGE
$name: these packages are missing: $*
$name: installing them needs root: $reason.
$name: ask an administrator to install them with this command (as root), then run this again:
    apt-get install --no-install-recommends $*
MESSAGE
}

# How this user runs a command as root, found once: APT_AS_ROOT holds the
# command's prefix (nothing for root); when there is none, apt_root_access
# returns 1 and APT_NO_ROOT says why.
apt_root_access() {
    if [ -n "${APT_ROOT_KNOWN:-}" ]; then
        [ -z "${APT_NO_ROOT:-}" ]
        return
    fi
    APT_ROOT_KNOWN=1
    APT_AS_ROOT=()
    APT_NO_ROOT=""
    if [ "$(id -u)" -eq 0 ]; then
        return 0
    fi
    if ! command -v sudo > /dev/null; then
        APT_NO_ROOT="sudo is not installed"
    elif sudo -n true 2> /dev/null; then
        APT_AS_ROOT=(sudo -n)
    elif [ -t 0 ] && [ -t 2 ]; then
        echo "installing packages needs root; sudo asks for your password"
        if sudo -v; then
            APT_AS_ROOT=(sudo)
        else
            APT_NO_ROOT="sudo did not let $(id -un) use it"
        fi
    else
        APT_NO_ROOT="sudo does not run without a password here, and there is no terminal to ask for one in"
    fi
    [ -z "$APT_NO_ROOT" ]
}

# Runs a command as root: directly, or through sudo.
apt_as_root() {
    if ! apt_root_access; then
        echo "this needs root ($*): $APT_NO_ROOT" >&2
        return 1
    fi
    "${APT_AS_ROOT[@]}" "$@"
}

apt_install() {
    local name="$1"
    shift
    local missing
    mapfile -t missing < <(apt_missing "$@")
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    if ! apt_root_access; then
        apt_refuse "$name" "$APT_NO_ROOT" "${missing[@]}"
        return 1
    fi

    apt_open_log || return 1

    local needs_update=0 p
    if ! compgen -G "/var/lib/apt/lists/*_Packages*" > /dev/null; then
        needs_update=1
    else
        for p in "${missing[@]}"; do
            if ! apt-cache show "$p" > /dev/null 2>&1; then
                needs_update=1
                break
            fi
        done
    fi
    local started=$SECONDS
    if [ "$needs_update" -eq 1 ]; then
        echo "$name: updating the package lists"
        apt_logged "$name" apt-get update || return 1
    fi
    echo "$name: installing ${missing[*]} (and what they depend on)"
    apt_logged "$name" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        -o Dpkg::Use-Pty=0 --no-install-recommends "${missing[@]}" || return 1
    # apt's own count, "N upgraded, M newly installed, ...".
    local summary
    summary="$(grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$APT_LOG" | tail -n 1 | sed 's/\.$//' || true)"
    echo "$name: installed in $((SECONDS - started)) s (${summary:-see the log}); apt's output is in $(shq "$APT_LOG")"

    echo "$(date +%F) $name: ${missing[*]}" |
        apt_as_asker bash -c 'cat >> "$1"' _ "$(dirname "$APT_LOG")/installed-packages" || true
}

# APT_LOG: this run's apt.log, emptied once per run and made by the asker,
# so that root's output lands in the asker's own file.
apt_open_log() {
    [ -z "${APT_LOG:-}" ] || return 0
    local state
    state="$(apt_state_dir)" || return 1
    apt_as_asker bash -c ': > "$1"' _ "$state/apt.log" || return 1
    APT_LOG="$state/apt.log"
}

# Runs a command as root with its whole output appended to APT_LOG; on
# failure prints the log's last lines and its path, and returns 1.
apt_logged() {
    local name="$1" log
    shift
    apt_open_log || return 1
    log="$APT_LOG"
    local status=0
    apt_as_root "$@" >> "$log" 2>&1 < /dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$name: '$*' failed (exit status $status); the end of its output:" >&2
        tail -n 20 "$log" | sed 's/^/    /' >&2
        echo "$name: the whole output is in $(shq "$log")" >&2
        return 1
    fi
}
