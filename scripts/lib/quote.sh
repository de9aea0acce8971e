# shq: a word quoted for a shell, for the commands and paths the scripts print. Sourced, not run.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   shq PATH    prints PATH in single quotes (a ' inside as '\''), so that a
#               printed command works when copied, whatever the path holds
shq() {
    local s="${1//\'/\'\\\'\'}"
    printf "'%s'" "$s"
}
