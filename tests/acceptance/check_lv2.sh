#!/usr/bin/env bash
# Checks the built LV2 bundle with lilv's own tools, as lilv hosts see it.
# SPDX-License-Identifier: GPL-3.0-or-later
#   check_lv2.sh info BUNDLE_DIR URI       lv2ls and lv2info must list URI (absolute), named ZEPH,
#                                          with 2 audio inputs and 2 audio outputs
#   check_lv2.sh metadata BUNDLE_DIR URI   what a host shows besides the ports, read by lv2info and,
#                                          as triples, by sordi from every Turtle file of the bundle:
#                                          the Turtle parses; no preset (ZEPH has none, see
#                                          LumnAudioProcessor::getNumPrograms); a maintainer's mailbox
#                                          only as a mailto: address (none is published); exactly one
#                                          latency port, an output control port with the framework's
#                                          symbol "latency", which lv2info names (the value ZEPH reports
#                                          on it, 0, is checked in a host: HostedLv2.NoPresetsAndNoLatency)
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
    metadata)
        fail() {
            echo "FAIL: $*" >&2
            exit 1
        }
        out="$(lv2info "$uri")"
        # Every Turtle file as N-Triples, one per line, with absolute URIs
        # (sordi resolves relative ones against the file's own URI, as lilv
        # does). A file that does not parse fails the check.
        triples=""
        for ttl in "$bundle"/*.ttl; do
            if ! parsed="$(sordi "$ttl" 2>&1 > /dev/null)" || [ -n "$parsed" ]; then
                fail "sordi cannot read $ttl cleanly: $parsed"
            fi
            triples+="$(sordi "$ttl")"$'\n'
        done
        rdf_type='<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>'
        lv2='http://lv2plug.in/ns/lv2core#'

        presets="$(grep -F " $rdf_type <http://lv2plug.in/ns/ext/presets#Preset> ." <<< "$triples" || true)"
        [ -z "$presets" ] || fail "the bundle publishes presets:"$'\n'"$presets"
        # lv2info prints a "Presets:" heading in any case, then one line per
        # preset (its label, blank for a preset without one) up to an empty
        # line.
        listed="$(awk '/^[[:space:]]*Presets:/ { on = 1; next } on && $0 == "" { exit } on { n++ } END { print n + 0 }' <<< "$out")"
        [ "$listed" -eq 0 ] || fail "lv2info lists $listed preset(s):"$'\n'"$out"

        mailboxes="$(grep -F ' <http://xmlns.com/foaf/0.1/mbox> ' <<< "$triples" | awk '{ print $3 }' || true)"
        while read -r mailbox; do
            [ -z "$mailbox" ] || [[ "$mailbox" == "<mailto:"*"@"*">" ]] ||
                fail "the maintainer's mailbox is $mailbox, not a mailto: address"
        done <<< "$mailboxes"
        email="$(sed -n 's/^[[:space:]]*Author Email:[[:space:]]*//p' <<< "$out")"
        [ -z "$email" ] || [[ "$email" == mailto:*@* ]] || fail "lv2info shows the author's email as '$email'"

        # The port that reports latency: the subject of the reportsLatency
        # property, then its index, symbol and classes.
        mapfile -t latency_ports < <(grep -F " <${lv2}portProperty> <${lv2}reportsLatency> ." <<< "$triples" |
            awk '{ print $1 }')
        [ "${#latency_ports[@]}" -eq 1 ] || fail "${#latency_ports[@]} ports report latency, not 1"
        port="${latency_ports[0]}"
        about() { grep -F "$port <$1> " <<< "$triples" | cut -d' ' -f3- | sed 's/ \.$//'; }
        index="$(about "${lv2}index" | sed 's/^"\([0-9]*\)".*/\1/')"
        symbol="$(about "${lv2}symbol")"
        classes="$(grep -F "$port $rdf_type " <<< "$triples" | awk '{ print $3 }' | sort | tr '\n' ' ')"
        [ "$symbol" = '"latency"' ] || fail "the latency port's symbol is $symbol"
        [ "$classes" = "<${lv2}ControlPort> <${lv2}OutputPort> " ] ||
            fail "the latency port is $classes, not an output control port"
        grep -q "^[[:space:]]*Has latency:[[:space:]]*yes, reported by port $index\$" <<< "$out" ||
            fail "lv2info does not name port $index as the latency port:"$'\n'"$out"

        echo "metadata: no preset, ${email:-no} maintainer mailbox, latency reported on output control port $index (\"latency\")"
        ;;
    *)
        echo "usage: check_lv2.sh info|metadata BUNDLE_DIR URI" >&2
        exit 2
        ;;
esac
