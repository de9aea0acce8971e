#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds ZEPH and every test program, and runs all
# the tests: the GoogleTest suites and the LV2 bundle check through CTest, the
# format check, and the processBlock benchmark (which prints its ratio).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/deps.sh

echo "== format"
clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp tests/*.h tests/host/*.cpp bench/*.cpp

echo "== build"
bash scripts/build.sh Zeph_VST3 Zeph_LV2 Zeph_Standalone zeph_tests zeph_rt_tests zeph_host_tests zeph_editor_snapshot zeph_bench

echo "== tests"
ctest --test-dir build --output-on-failure --timeout 300

echo "== benchmark"
build/bench/zeph_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

echo "All tests passed."
