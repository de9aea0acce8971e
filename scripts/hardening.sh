#!/usr/bin/env bash
# ZEPH — gain-staging audio effect plug-in.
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

# ccache keys on paths: relative paths inside the tree let clones share it.
export CCACHE_BASEDIR="$root"

cxx="$(command -v clang++ || true)"
cc="$(command -v clang || true)"
if [[ -z "$cxx" || -z "$cc" ]]; then
    echo "hardening.sh: clang is missing (bash scripts/deps.sh installs it)" >&2
    exit 1
fi

asan_dir="$root/build-asan"
tsan_dir="$root/build-tsan"
asan="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
tsan="-fsanitize=thread -fno-omit-frame-pointer"

# Configures a build folder with clang and the given sanitizer flags. A folder
# configured with another compiler is started afresh.
configure() {
    local dir="$1" sanitize="$2" extra_cxx="$3"
    shift 3
    if [[ -f "$dir/CMakeCache.txt" &&
        "$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")" != "$cxx" ]]; then
        rm -rf "$dir"
    fi
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$sanitize $extra_cxx" -DCMAKE_CXX_FLAGS="$sanitize $extra_cxx" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
        -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" \
        -DZEPH_BUILD_BENCH=OFF "$@" > /dev/null
}

# One framework compile serves the test suite and the fuzzer: everything is
# built with libFuzzer's coverage instrumentation, which costs the tests little.
# JUCE_LOG_ASSERTIONS turns the framework's assertions on; the test main fails
# the running test on any of them.
build_asan() {
    configure "$asan_dir" "$asan" "-fsanitize=fuzzer-no-link -DJUCE_LOG_ASSERTIONS=1" -DZEPH_FUZZ=ON
    cmake --build "$asan_dir" --parallel "$(nproc)" --target zeph_tests zeph_fuzz_state zeph_fuzz_seeds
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
    configure "$tsan_dir" "$tsan" "-DJUCE_LOG_ASSERTIONS=1" -DZEPH_STRESS=ON
    cmake --build "$tsan_dir" --parallel "$(nproc)" --target zeph_stress_tests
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

echo "== sanitizers: audio thread against message thread under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" "$tsan_dir/tests/hardening/zeph_stress_tests" --gtest_brief=1
