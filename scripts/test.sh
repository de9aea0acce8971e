#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds ZEPH and every test program, and runs all
# the tests: the format check, clang-tidy, the GoogleTest suites (plug-in
# library, real-time safety, the built VST3/LV2 in the framework's hosts), the
# LV2 bundle check and the framework checks through CTest, the built plug-ins
# in Ardour 7 and the Standalone app in a real window, the Windows x64 VST3
# cross-built with MinGW-w64 and checked under Wine (scripts/test-windows.sh),
# the Linux packages (scripts/package.sh) and their checks (lintian, file
# list, the unpacked files in Ardour and under Xvfb), the Debian 13 stage
# (scripts/debian13.sh: the same suites, Ardour 8 and the package against
# JUCE 8 in a Debian 13 root), the main suite again under ASan/UBSan (with
# clang), the state-blob fuzzer for 60 s, the audio/message thread stress test
# under TSan, and the processBlock and zeph-stage benchmarks (which print
# their ratios).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/deps.sh --test

echo "== format"
clang-format --dry-run --Werror src/*.cpp src/*.h src/core/*.cpp src/core/*.h bench/*.cpp \
    tools/zeph-stage/*.cpp tools/zeph-stage/*.h tests/support/*.cpp tests/support/*.h tests/plugin/*.cpp \
    tests/rt/*.cpp tests/host/*.cpp tests/host/*.h tests/stage/*.cpp tests/hardening/*.cpp tests/snapshot/*.cpp

echo "== build"
bash scripts/build.sh Zeph_VST3 Zeph_LV2 Zeph_Standalone zeph_tests zeph_rt_tests zeph_host_tests zeph_editor_snapshot zeph_bench \
    zeph-stage zeph-stage-decode zeph_stage_tests

echo "== static analysis (clang-tidy, checks in .clang-tidy)"
clang-tidy -p build --quiet --extra-arg=-Wno-unknown-warning-option src/*.cpp src/core/*.cpp tools/zeph-stage/*.cpp

echo "== tests"
ctest --test-dir build --output-on-failure --timeout 300

echo "== acceptance in real hosts: Ardour 7 headless, the Standalone app under Xvfb"
python3 scripts/daw/ardour_acceptance.py build
python3 scripts/daw/standalone_window.py build

echo "== Windows x64 VST3: cross-built with MinGW-w64 in build-windows/, checked under Wine (imports, host tests, editor against Linux)"
bash scripts/build-windows.sh
bash scripts/test-windows.sh

echo "== packages: the .deb and tarball from this build, lintian, file list, the unpacked files in the hosts"
bash scripts/package.sh build
python3 scripts/packaging/check_package.py build

echo "== Debian 13 (JUCE 8, Ardour 8) in a root made with mmdebstrap: scripts/debian13.sh test"
bash scripts/debian13.sh test

echo "== sanitizers: main suite under ASan + UBSan, state fuzzer, thread stress under TSan"
bash scripts/hardening.sh

echo "== benchmark"
# Interleaved repetitions, compared by their medians, so drift on a shared
# machine hits both sides alike.
build/bench/zeph_bench --benchmark_min_time=0.1 --benchmark_repetitions=12 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true

echo "== zeph-stage benchmark: against libsndfile decoding alone and sox stats, and --jobs 2"
bash scripts/bench-stage.sh build

echo "All tests passed."
