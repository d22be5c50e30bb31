#!/usr/bin/env bash
# Breaks at random moments, many runs: the long form of the suite's
# Safety.BreaksAtRandomMomentsLoseNothing (12 runs there).
#   scripts/break-soak.sh [build-dir] [runs]      default: build 150
set -euo pipefail
build=${1:-build}
runs=${2:-150}
KORVO_BREAK_RUNS=$runs "$build/bin/korvo_tests" --gtest_filter='Safety.BreaksAtRandomMomentsLoseNothing'
