#!/usr/bin/env bash
# The user's command: builds the plug-ins, installs them for this user and starts the Standalone app.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sets up a Debian 12 machine for the plug-ins alone (no test toolchain),
# builds the VST3, LV2, CLAP and Standalone, installs the three plug-ins for
# the user who runs it (~/.vst3, ~/.lv2, ~/.clap) and starts the Standalone
# app.
#
# Run it as your own desktop user: it asks sudo only to install packages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" --plugins-only Zeph_VST3 Zeph_LV2 Zeph_CLAP Zeph_Standalone

# ZEPH_VST3_BUNDLE, ZEPH_LV2_BUNDLE, ZEPH_CLAP_BUNDLE, ZEPH_STANDALONE
# (cmake/Artefacts.cmake).
. "${ZEPH_BUILD_DIR:-$root/build}/artefacts.sh"
mkdir -p "$HOME/.vst3" "$HOME/.lv2" "$HOME/.clap"
rm -rf "$HOME/.vst3/ZEPH.vst3" "$HOME/.lv2/ZEPH.lv2" "$HOME/.clap/ZEPH.clap"
cp -R "$ZEPH_VST3_BUNDLE" "$HOME/.vst3/"
cp -R "$ZEPH_LV2_BUNDLE" "$HOME/.lv2/"
cp -R "$ZEPH_CLAP_BUNDLE" "$HOME/.clap/"
echo "Installed $HOME/.vst3/ZEPH.vst3, $HOME/.lv2/ZEPH.lv2 and $HOME/.clap/ZEPH.clap"

if [ "$(id -u)" -eq 0 ]; then
    cat << NOTE
Note: this ran as root, so the plug-ins went into root's own folders, where a
desktop user's DAW does not look. To install them for yourself, run
'bash scripts/run.sh' again as your own user (it uses sudo only for packages),
or copy the three plug-ins into your folders:
    mkdir -p ~/.vst3 ~/.lv2 ~/.clap
    cp -R $ZEPH_VST3_BUNDLE ~/.vst3/
    cp -R $ZEPH_LV2_BUNDLE ~/.lv2/
    cp -R $ZEPH_CLAP_BUNDLE ~/.clap/
or install them for every user with the Debian package (see "Install" in the README).
NOTE
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here (DISPLAY is not set), so the Standalone app is not started."
    echo "It is at $ZEPH_STANDALONE; the plug-ins above are installed for your host."
    exit 0
fi

echo "Starting $ZEPH_STANDALONE"
exec "$ZEPH_STANDALONE"
