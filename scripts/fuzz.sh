#!/usr/bin/env bash
# Runs the state-blob fuzzer for longer than the test command does.
# SPDX-License-Identifier: GPL-3.0-or-later
#
# Usage: bash scripts/fuzz.sh [SECONDS]   (default 600)
# The corpus it grows stays in build-asan/fuzz/corpus for the next run;
# a failing input is saved in build-asan/fuzz/artifacts/.
set -euo pipefail
exec bash "$(dirname "${BASH_SOURCE[0]}")/hardening.sh" fuzz "${1:-600}"
