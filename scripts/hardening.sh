#!/usr/bin/env bash
# The sanitizer stage: ASan+UBSan and TSan builds, the state fuzzer and the thread stress test.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Sanitizer builds and the programs that need them:
#
#   build-asan (clang, AddressSanitizer + UndefinedBehaviorSanitizer, framework
#   assertions on, fuzzer coverage instrumentation):
#     - the main GoogleTest suite, which must run without a single report;
#     - the state-blob fuzzer, for FUZZ_SECONDS (default 60).
#   build-tsan (clang, ThreadSanitizer): only the audio-thread/message-thread
#   stress test.
#
# The allocation-counting program (zeph_rt_tests) replaces malloc itself, which
# AddressSanitizer also does, so it runs only in the ordinary build.
#
# Usage:
#   bash scripts/hardening.sh                 everything above
#   bash scripts/hardening.sh fuzz SECONDS    only the fuzzer (scripts/fuzz.sh)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if ! command -v clang++ > /dev/null || ! command -v clang > /dev/null; then
    echo "hardening.sh: clang is missing (bash scripts/deps.sh sanitizers installs it)" >&2
    exit 1
fi

# The presets "asan" and "tsan" of CMakePresets.json: clang, the sanitizer
# flags, framework assertions on (JUCE_LOG_ASSERTIONS: the test main fails the
# running test on any of them). One framework compile serves the test suite
# and the fuzzer: the ASan build carries libFuzzer's coverage instrumentation,
# which costs the tests little.
asan_dir="$root/build-asan"
tsan_dir="$root/build-tsan"

build_asan() {
    ZEPH_BUILD_DIR="$asan_dir" bash "$root/scripts/build.sh" --preset asan zeph_tests zeph_fuzz_state zeph_fuzz_seeds
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_fuzzer() {
    local seconds="$1"
    local work="$asan_dir/fuzz"
    mkdir -p "$work/corpus" "$work/artifacts"
    rm -rf "$work/seeds"
    "$asan_dir/tests/hardening/zeph_fuzz_seeds" "$work/seeds"
    # New inputs go into the first folder, which persists between runs of the
    # same build folder; the seeds are written afresh each time.
    local log="$work/last-run.log"
    if ! "$asan_dir/tests/hardening/zeph_fuzz_state" "$work/corpus" "$work/seeds" \
        -dict="$root/tests/hardening/state_blob.dict" -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
        -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
        > "$log" 2>&1; then
        tail -n 60 "$log"
        echo "state fuzzer: FAILED (reproducer in $work/artifacts/, full log $log)" >&2
        return 1
    fi
    local runs execs_per_sec corpus
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    execs_per_sec="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
    corpus="$(find "$work/corpus" -type f | wc -l)"
    grep -E "^(INFO: seed corpus|#[0-9]+ +(INITED|DONE))|framework assertions" "$log" || true
    echo "state fuzzer: ${runs} executions in ${seconds} s (${execs_per_sec}/s), corpus ${corpus} files, no failure"
}

build_tsan() {
    ZEPH_BUILD_DIR="$tsan_dir" bash "$root/scripts/build.sh" --preset tsan zeph_stress_tests
}

if [[ "${1:-}" == "fuzz" ]]; then
    build_asan
    run_fuzzer "${2:-600}"
    exit 0
fi

echo "== sanitizers: build (ASan + UBSan, clang)"
build_asan

echo "== sanitizers: main suite under ASan + UBSan, framework assertions on"
"$asan_dir/tests/zeph_tests" --gtest_brief=1

echo "== sanitizers: state-blob fuzzer (${FUZZ_SECONDS:-60} s)"
run_fuzzer "${FUZZ_SECONDS:-60}"

echo "== sanitizers: build (ThreadSanitizer, clang)"
build_tsan

echo "== sanitizers: audio thread against message thread, and the session against host threads, under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$tsan_dir/tests/hardening/zeph_stress_tests" --gtest_brief=1
