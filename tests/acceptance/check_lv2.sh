#!/usr/bin/env bash
# Checks the built LV2 bundle with lilv's own tools, as lilv hosts see it.
# SPDX-License-Identifier: GPL-3.0-or-later
#   check_lv2.sh info BUNDLE_DIR URI   lv2ls and lv2info must list URI (absolute), named ZEPH,
#                                      with 2 audio inputs and 2 audio outputs
set -euo pipefail

mode="$1"
bundle="$(cd "$2" && pwd)"
uri="$3"

case "$uri" in
    http://* | https://*) ;;
    *)
        echo "FAIL: URI '$uri' is not absolute" >&2
        exit 1
        ;;
esac

# lilv discovers bundles through LV2_PATH; point it at this bundle's folder only.
export LV2_PATH="$(dirname "$bundle")"

case "$mode" in
    info)
        if ! lv2ls | grep -Fxq "$uri"; then
            echo "FAIL: lv2ls does not list $uri; it lists:" >&2
            lv2ls >&2 || true
            exit 1
        fi
        out="$(lv2info "$uri")"
        # Count ports by their type lines: each "Port N:" block lists its classes.
        read -r ins outs < <(printf '%s\n' "$out" | awk '
            /^[[:space:]]*Port [0-9]+:/ { flush(); audio = 0; input = 0; output = 0; next }
            /lv2core#AudioPort/  { audio = 1 }
            /lv2core#InputPort/  { input = 1 }
            /lv2core#OutputPort/ { output = 1 }
            function flush() { if (audio && input) ins++; if (audio && output) outs++ }
            END { flush(); printf "%d %d\n", ins, outs }')
        echo "lv2info: $uri with $ins audio inputs and $outs audio outputs"
        if [ "$ins" != 2 ] || [ "$outs" != 2 ]; then
            printf '%s\n' "$out" >&2
            echo "FAIL: expected 2 audio inputs and 2 audio outputs" >&2
            exit 1
        fi
        if ! printf '%s\n' "$out" | grep -q "Name:[[:space:]]*ZEPH$"; then
            echo "FAIL: plug-in name is not ZEPH" >&2
            exit 1
        fi
        ;;
    *)
        echo "usage: check_lv2.sh info BUNDLE_DIR URI" >&2
        exit 2
        ;;
esac
