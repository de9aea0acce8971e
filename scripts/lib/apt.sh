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
# What it installed is added, one line per install with the date, to
# ${XDG_STATE_HOME:-~/.local/state}/zeph/installed-packages, so that the user
# can remove it again ('run.sh --uninstall' points there).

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
    if [ "$needs_update" -eq 1 ]; then
        echo "$name: updating the package lists"
        apt_as_root apt-get update -qq
    fi
    echo "$name: installing ${missing[*]}"
    apt_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

    local record="${XDG_STATE_HOME:-$HOME/.local/state}/zeph/installed-packages"
    if mkdir -p "$(dirname "$record")" 2> /dev/null; then
        echo "$(date +%F) $name: ${missing[*]}" >> "$record" || true
    fi
}
