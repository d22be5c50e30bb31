#!/usr/bin/env bash
# make fuzz: installs clang with libFuzzer when missing, builds the fuzz targets
# of tests/fuzz/ in build-fuzz (address and undefined-behaviour sanitizers), and
# runs each for FUZZ_SECONDS (default 60) on its corpus in build-fuzz/corpus/,
# seeded from tests/fuzz/seeds/<target>/. A crashing input is kept in
# build-fuzz/artifacts/<target>/; the script then ends with status 1.
#
#   scripts/fuzz.sh [build-dir] [target...]     e.g. FUZZ_SECONDS=10 scripts/fuzz.sh build-fuzz search
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(realpath -m "${1:-$root/build-fuzz}")
shift || true
seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}

"$here/install-deps.sh" "$here/packages.txt"
"$here/install-deps.sh" "$here/packages-fuzz.txt"

cmake -S "$root" -B "$build" -DKORVO_FUZZ=ON -DKORVO_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target korvo_fuzzers -j "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/tests/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

# The entry writer and the search take whole descriptions (up to 9,998 bytes).
max_len_of() {
  case "$1" in
    entry|search) echo 10300 ;;
    *) echo 4096 ;;
  esac
}

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  log="$build/fuzz-$target.log"
  echo "== fuzz_$target: ${seconds}s (log: $log)"
  # The seeds are read alongside the corpus; new inputs go to the corpus only.
  inputs=("$corpus")
  [ -d "$root/tests/fuzz/seeds/$target" ] && inputs+=("$root/tests/fuzz/seeds/$target")
  if "$build/bin/fuzz_$target" -max_total_time="$seconds" -max_len="$(max_len_of "$target")" \
      -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "${inputs[@]}" >"$log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true
    grep -E '^stat::number_of_executed_units' "$log" || true
  else
    failed+=("$target")
    grep -E 'ERROR|SUMMARY|runtime error' "$log" | head -5 || true
    echo "   crashing input: $(ls -t "$artifacts" | head -1)"
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "Fuzz targets that found a crash: ${failed[*]}" >&2
  exit 1
fi
