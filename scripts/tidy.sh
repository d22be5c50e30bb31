#!/usr/bin/env bash
# clang-tidy over every source file of the programs, with the repository's
# .clang-tidy (whose every finding is an error): fails on the first finding.
#   scripts/tidy.sh [build-dir]   (default build-tidy; only configured, not built)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tidy}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DKORVO_TESTS=OFF > /dev/null
run-clang-tidy -p "$build" -quiet -j "$(nproc)" \
  "$root/(base|dos|video|host|catalog|store|app|archives|standins|tools|view)/.*\.cpp"
