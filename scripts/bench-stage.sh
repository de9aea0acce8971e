#!/usr/bin/env bash
# zeph-stage's benchmark: its speed against decoding alone, against sox, and with two jobs.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Measuring a file is bound by decoding it, so zeph-stage is
# timed against libsndfile decoding the same file and nothing else
# (zeph-stage-decode, the same reads) and against `sox FILE -n stats`, on a
# 10-minute stereo 24-bit 48 kHz WAV and a FLAC of the same audio, in one
# interleaved run: every round times each command once, in an order that
# rotates from round to round, and the medians are compared. Then --jobs 2 on
# two such WAV files against the two files measured one after the other.
#
# Prints the medians and the lines
#   ratio zeph-stage/decode-only: X      (goal: at most 1.2)
#   ratio zeph-stage/sox-stats: X        (goal: at most 0.5)
#   ratio zeph-stage --jobs 2/two serial runs: X   (ideal: 0.5)
# A ratio off its goal is reported, not a failure; a command that fails is.
#
# Usage: scripts/bench-stage.sh [BUILD_DIR]   (default: build; rounds from
# ZEPH_BENCH_STAGE_ROUNDS, default 7). The test files are made once, with sox,
# in BUILD_DIR/bench-stage/ and kept.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
rounds="${ZEPH_BENCH_STAGE_ROUNDS:-7}"
stage="$build/bin/zeph-stage"
decode="$build/bin/zeph-stage-decode"
work="$build/bench-stage"

for program in "$stage" "$decode"; do
    if [ ! -x "$program" ]; then
        echo "bench-stage: $program is not built (targets zeph-stage and zeph-stage-decode)" >&2
        exit 1
    fi
done
command -v sox > /dev/null || { echo "bench-stage: sox is not installed" >&2; exit 1; }

# Ten minutes of stereo pink noise at 24 bits: the WAV, a FLAC of the same
# audio, and a second WAV (other noise) for the parallel run.
mkdir -p "$work"
if [ ! -s "$work/a.wav" ]; then
    sox -n -r 48000 -b 24 -c 2 "$work/part.a.wav" synth 600 pinknoise vol 0.25
    mv "$work/part.a.wav" "$work/a.wav"
fi
if [ ! -s "$work/a.flac" ]; then
    sox "$work/a.wav" "$work/part.a.flac"
    mv "$work/part.a.flac" "$work/a.flac"
fi
if [ ! -s "$work/b.wav" ]; then
    sox -n -r 48000 -b 24 -c 2 "$work/part.b.wav" synth 600 brownnoise vol 0.5
    mv "$work/part.b.wav" "$work/b.wav"
fi
# Decoding, not the disk, is under test: start from the page cache.
cat "$work/a.wav" "$work/a.flac" "$work/b.wav" > /dev/null

names=(stage-wav decode-wav sox-wav stage-flac decode-flac sox-flac stage-b jobs2)
run_one() {
    case "$1" in
        stage-wav) "$stage" --json "$work/a.wav" > /dev/null ;;
        decode-wav) "$decode" "$work/a.wav" ;;
        sox-wav) sox "$work/a.wav" -n stats 2> /dev/null ;;
        stage-flac) "$stage" --json "$work/a.flac" > /dev/null ;;
        decode-flac) "$decode" "$work/a.flac" ;;
        sox-flac) sox "$work/a.flac" -n stats 2> /dev/null ;;
        stage-b) "$stage" --json --jobs 1 "$work/b.wav" > /dev/null ;;
        jobs2) "$stage" --json --jobs 2 "$work/a.wav" "$work/b.wav" > /dev/null ;;
    esac
}

# Wall time decides; the processor time (user + system) of the same runs is
# printed beside it, as a shared machine slows the wall clock of either side.
declare -A times cpu
count=${#names[@]}
TIMEFORMAT='%3R %3U %3S'
for ((r = 0; r < rounds; r++)); do
    for ((i = 0; i < count; i++)); do
        name="${names[(i + r) % count]}"
        if ! measured=$({ time run_one "$name" > /dev/null; } 2>&1); then
            echo "bench-stage: $name failed: $measured" >&2
            exit 1
        fi
        read -r wall user sys <<< "$measured"
        times[$name]+="$wall "
        cpu[$name]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') "
    done
done

median() {
    tr ' ' '\n' <<< "$1" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { printf "%.6f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
declare -A med medcpu
for name in "${names[@]}"; do
    med[$name]=$(median "${times[$name]}")
    medcpu[$name]=$(median "${cpu[$name]}")
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
sum() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", a + b }'; }

echo "zeph-stage benchmark: 10 min stereo 24-bit 48 kHz, medians of $rounds interleaved rounds (seconds)"
printf '  %-28s %8s %8s   %s\n' "" WAV FLAC "(processor time: WAV FLAC)"
row() { printf '  %-28s %8.3f %8.3f   %8.3f %8.3f\n' "$1" "${med[$2-wav]}" "${med[$2-flac]}" "${medcpu[$2-wav]}" "${medcpu[$2-flac]}"; }
row "zeph-stage --json" stage
row "decode only (libsndfile)" decode
row "sox FILE -n stats" sox
ratios() {
    printf '  %-28s %8s %8s   %8s %8s\n' "$1" "$(ratio "${med[stage-wav]}" "${med[$2-wav]}")" \
        "$(ratio "${med[stage-flac]}" "${med[$2-flac]}")" "$(ratio "${medcpu[stage-wav]}" "${medcpu[$2-wav]}")" \
        "$(ratio "${medcpu[stage-flac]}" "${medcpu[$2-flac]}")"
}
ratios "zeph-stage/decode-only" decode
ratios "zeph-stage/sox-stats" sox
echo "  two WAV files: --jobs 2 ${med[jobs2]} s, one after the other ${med[stage-wav]} + ${med[stage-b]} s"
echo "  ($(nproc) cores; load average $(cut -d' ' -f1-3 /proc/loadavg))"

stage_both=$(sum "${med[stage-wav]}" "${med[stage-flac]}")
echo "ratio zeph-stage/decode-only: $(ratio "$stage_both" "$(sum "${med[decode-wav]}" "${med[decode-flac]}")")"
echo "ratio zeph-stage/sox-stats: $(ratio "$stage_both" "$(sum "${med[sox-wav]}" "${med[sox-flac]}")")"
echo "ratio zeph-stage --jobs 2/two serial runs: $(ratio "${med[jobs2]}" "$(sum "${med[stage-wav]}" "${med[stage-b]}")")"
