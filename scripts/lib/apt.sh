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

# The packages of the arguments that are not installed, one per line.
apt_missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || echo "$p"
    done
}

# Runs a command as root: directly, or through sudo.
apt_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

apt_install() {
    local name="$1"
    shift
    local missing
    mapfile -t missing < <(apt_missing "$@")
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi

    if [ "$(id -u)" -ne 0 ] && ! command -v sudo > /dev/null; then
        echo "$name: these packages are missing and installing them needs root: ${missing[*]}" >&2
        echo "$name: ask an administrator to run 'apt-get install ${missing[*]}', or run this as root" >&2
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
}
