#!/usr/bin/env bash
# ZEPH's test command, in stages.
# SPDX-License-Identifier: GPL-3.0-or-later
#
#   bash scripts/test.sh              every stage, in the order below (what CI
#                                     runs through .ci/run)
#   bash scripts/test.sh STAGE...     only those stages, in the order below,
#                                     installing only what they need
#   bash scripts/test.sh --list       the stages: what each runs, whether it
#                                     needs root, what it changes on the
#                                     machine, the Debian release it runs on,
#                                     its time on two cores
#
# Stages that test built programs build them first (incrementally: nothing is
# compiled twice in one run). Each stage prints its time, and the run ends
# with a table of them. docs/TESTING.md describes every stage and its cost.
#
# Root: every stage installs the packages it lacks (scripts/deps.sh), through
# sudo for a user, and needs no root when they are all there; the stages
# marked so need root (or sudo) every time.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

stages=(format build tidy unit hosts windows packages debian13 sanitizers bench)

describe() {
    case "$1" in
        format) echo "clang-format over every C++ file in the repository (git ls-files)" ;;
        build) echo "the plug-ins, zeph-stage, the test programs and the benchmark (build/, JUCE of this machine)" ;;
        tidy) echo "clang-tidy over the plug-in's and zeph-stage's sources (git ls-files)" ;;
        unit) echo "every CTest suite: processor, audio path, kernels, rules, state, editor, real-time, framework checks, hosted VST3/LV2, zeph-stage" ;;
        hosts) echo "acceptance in real hosts: Ardour headless, Qtractor on JACK's dummy driver, the Standalone app under Xvfb" ;;
        windows) echo "the Windows x64 VST3 cross-built with MinGW-w64 and checked under Wine" ;;
        packages) echo "the Linux .deb and tarball, lintian, file list, the unpacked files in Ardour and under Xvfb; run.sh as a user with sudo, one without, root and through sudo" ;;
        debian13) echo "a Debian 13 root (mmdebstrap): build, clang-tidy, CTest, Ardour 8, Qtractor, Standalone, package with apt, run.sh in every case" ;;
        sanitizers) echo "main suite under ASan+UBSan, state fuzzer 60 s, thread stress under TSan (clang)" ;;
        bench) echo "processBlock, session window and zeph-stage benchmarks, with their ratios" ;;
    esac
}

# What a stage asks of the machine, in four fields separated by "|": root
# (beyond installing missing packages), what it changes on the machine
# besides this clone's build folders, the Debian releases it runs on, and its
# time on two cores, cold (empty compiler cache, no Debian 13 root) / warm
# (docs/TESTING.md says how these were measured).
machine() {
    case "$1" in
        format) echo "no|nothing|12|1 s cold, 1 s warm" ;;
        build) echo "no|nothing|12 (and 13 in debian13)|553 s cold, 168 s warm" ;;
        tidy) echo "no|nothing|12 (and 13 in debian13)|126 s cold, 92 s warm" ;;
        unit) echo "no|nothing|12 (and 13 in debian13)|56 s cold, 49 s warm" ;;
        hosts) echo "no|nothing|12 (and 13 in debian13)|171 s cold, 159 s warm" ;;
        windows) echo "once, for the deb-src list|adds the deb-src list /etc/apt/sources.list.d/zeph-deb-src.sources and updates the package lists|12 only (JUCE 8 does not build with MinGW)|525 s cold, 218 s warm" ;;
        packages) echo "yes, for run.sh's cases in an overlay of /|nothing: their users and installs stay in the overlay|12 (and 13 in debian13)|106 s cold before run.sh's cases, 655 s warm with them on a busy machine" ;;
        debian13) echo "yes: mmdebstrap, chroot, mounts|keeps a Debian 13 root (4 GB) in ~/.cache/zeph/debian13|12 only, making a Debian 13 root|1067 s cold, 421 s warm (before run.sh's four cases)" ;;
        sanitizers) echo "no|nothing|12|737 s cold, 500 s warm" ;;
        bench) echo "no|nothing|12|83 s cold, 102 s warm" ;;
    esac
}

# The package sets (scripts/deps.sh) a stage needs.
needs() {
    case "$1" in
        format) echo format ;;
        build) echo plugins tools tests ;;
        tidy) echo plugins tools tests tidy ;;
        unit) echo plugins tools tests unit ;;
        hosts) echo plugins tools tests hosts ;;
        windows) echo plugins tools tests ;; # and scripts/deps-windows.sh, run by build-windows.sh
        packages) echo plugins tools tests packages hosts ;;
        debian13) echo debian13 ;;
        sanitizers) echo plugins tools tests sanitizers ;;
        bench) echo plugins tools tests unit ;;
    esac
}

if [ "${1:-}" = "--list" ]; then
    echo "Every stage installs the packages it lacks (through sudo for a user; nothing needs root when"
    echo "they are there). Times on two cores, cold (empty compiler cache, no Debian 13 root) / warm."
    for s in "${stages[@]}"; do
        IFS="|" read -r needs_root changes releases cost <<< "$(machine "$s")"
        printf '\n%-11s %s\n' "$s" "$(describe "$s")"
        printf '            root: %s\n            changes on the machine: %s\n            runs on Debian %s; %s\n' \
            "$needs_root" "$changes" "$releases" "$cost"
    done
    exit 0
fi

selected=()
if [ $# -eq 0 ]; then
    selected=("${stages[@]}")
else
    for arg in "$@"; do
        if [[ " ${stages[*]} " != *" $arg "* ]]; then
            echo "test.sh: no stage '$arg'; the stages: ${stages[*]} (bash scripts/test.sh --list)" >&2
            exit 2
        fi
    done
    # Keep the order of the full run, whatever the order given.
    for s in "${stages[@]}"; do
        [[ " $* " == *" $s "* ]] && selected+=("$s")
    done
fi

# The stages that need Debian 12 say so before anything is installed.
release="$(. /etc/os-release && echo "${VERSION_ID:-}")"
for s in "${selected[@]}"; do
    if [[ "$(machine "$s" | cut -d"|" -f3)" == "12 only"* ]] && [ "$release" != 12 ]; then
        echo "test.sh: the stage $s runs on Debian 12 only ($(machine "$s" | cut -d"|" -f3)); this is Debian ${release:-unknown}" >&2
        exit 2
    fi
done

# shellcheck disable=SC2046
bash scripts/deps.sh $(for s in "${selected[@]}"; do needs "$s"; done | tr ' ' '\n' | awk '!seen[$0]++')

# The Debian 13 root, when that stage runs: made (or found current) in the
# background from the start, at the lowest CPU and I/O priority, so that its
# downloads and package installs overlap the stages before it while those
# keep the processors. Its stage waits for it and prints its log. Only where
# no password is needed (as root, or with sudo that asks for none); otherwise
# the stage makes the root itself, in the foreground, as before.
root_job=""
root_log="$root/build/debian13-root.log"
if [[ " ${selected[*]} " == *" debian13 "* ]] && { [ "$(id -u)" -eq 0 ] || sudo -n true 2> /dev/null; }; then
    mkdir -p "$(dirname "$root_log")"
    # A session of its own, so that a run that stops early stops it whole.
    # With the kernel's autogroup scheduling a new session is a group of its
    # own that shares the processors equally with this one whatever the nice
    # value of its processes, so the group's own nice value goes down too.
    setsid bash -c 'echo 19 > /proc/self/autogroup 2> /dev/null || true
        exec nice -n 19 ionice -c 2 -n 7 bash scripts/debian13.sh root' > "$root_log" 2>&1 &
    root_job=$!
    trap '[ -z "$root_job" ] || kill -- -"$root_job" 2> /dev/null || true' EXIT
fi

main_targets=(Zeph_VST3 Zeph_LV2 Zeph_CLAP Zeph_Standalone zeph_tests zeph_rt_tests zeph_host_tests zeph_editor_snapshot
    zeph_bench zeph_bench_session zeph-stage zeph-stage-decode zeph_stage_tests)
built=0
ensure_built() {
    if [ "$built" -eq 0 ]; then
        bash scripts/build.sh "${main_targets[@]}"
        built=1
    fi
}

# Every C++ file of ours the repository holds, or only those under the given
# paths; the vendored sources in third_party/ keep their own style.
cpp_files() { git -C "$root" ls-files -- "${@:-.}" ':!:third_party' | grep -E '\.(cpp|h)$'; }

stage_format() {
    mapfile -t files < <(cpp_files)
    clang-format --dry-run --Werror "${files[@]}"
    echo "clang-format: ${#files[@]} files as .clang-format wants them"
}

stage_build() { ensure_built; }

stage_tidy() {
    ensure_built
    mapfile -t files < <(cpp_files src tools | grep '\.cpp$')
    # Two at a time, four files each: clang-tidy uses one core per file.
    printf '%s\n' "${files[@]}" | xargs -P 2 -n 4 clang-tidy -p build --quiet --extra-arg=-Wno-unknown-warning-option
    echo "clang-tidy: ${#files[@]} files, checks in .clang-tidy"
}

stage_unit() {
    ensure_built
    ctest --test-dir build --output-on-failure --timeout 300
}

stage_hosts() {
    ensure_built
    python3 tests/acceptance/ardour_acceptance.py build
    python3 tests/acceptance/qtractor_acceptance.py build
    python3 tests/acceptance/standalone_window.py build
}

stage_windows() {
    ensure_built # the Linux editor the Windows one is compared with
    bash scripts/build-windows.sh
    bash tests/acceptance/windows/test-windows.sh
}

stage_packages() {
    ensure_built
    bash scripts/package.sh build
    python3 tests/acceptance/check_package.py build
    # The README's run command in every case, in an overlay of this machine;
    # its compiler cache seeded from the build above.
    bash scripts/check-run.sh here
}

stage_debian13() {
    if [ -n "$root_job" ]; then
        local status=0
        wait "$root_job" || status=$?
        root_job=""
        cat "$root_log"
        if [ "$status" -ne 0 ]; then
            echo "test.sh: making the Debian 13 root failed (exit $status); its log is above and in $root_log" >&2
            return 1
        fi
    fi
    bash scripts/debian13.sh test
}

stage_sanitizers() { bash scripts/hardening.sh; }

stage_bench() {
    ensure_built
    # Interleaved repetitions, compared by their medians, so drift on a shared
    # machine hits both sides alike.
    build/bench/zeph_bench --benchmark_min_time=0.1 --benchmark_repetitions=12 \
        --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
    # The session window with 200 instances: a refresh, SET ALL, the memory.
    build/bench/zeph_bench_session --benchmark_min_time=0.2
    bash scripts/bench-stage.sh build
}

timings=()
for s in "${selected[@]}"; do
    echo "== $s: $(describe "$s")"
    started=$SECONDS
    "stage_$s"
    timings+=("$(printf '%-11s %4d s' "$s" $((SECONDS - started)))")
    echo "-- $s: $((SECONDS - started)) s"
done

echo "== stage times"
printf '%s\n' "${timings[@]}"
echo "All tests passed (${selected[*]})."
