#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds ZEPH, installs the VST3 and LV2 plug-ins
# into this user's plug-in folders (~/.vst3, ~/.lv2) and starts the Standalone app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" Zeph_VST3 Zeph_LV2 Zeph_Standalone

artefacts="$root/build/Zeph_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/ZEPH.vst3" "$HOME/.lv2/ZEPH.lv2"
cp -R "$artefacts/VST3/ZEPH.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/ZEPH.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/ZEPH.vst3 and $HOME/.lv2/ZEPH.lv2"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display here (DISPLAY is not set), so the Standalone app is not started."
    echo "It is at $artefacts/Standalone/ZEPH; the plug-ins above are installed for your host."
    exit 0
fi

echo "Starting $artefacts/Standalone/ZEPH"
exec "$artefacts/Standalone/ZEPH"
