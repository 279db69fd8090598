#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for the given seconds (default
# 60), starting from its corpus; prints runs and coverage per harness. New
# inputs go to build-fuzz/corpus/<harness>, crashes to build-fuzz/crashes/,
# each run's output to build-fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
command -v clang++ >/dev/null || { echo "needs clang and libFuzzer: apt-get install clang libclang-rt-dev" >&2; exit 1; }
build_dir=${BUILD_DIR:-build-fuzz}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DSTROVIK_SANITIZE=address,undefined -DSTROVIK_FUZZ=ON -DSTROVIK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --target fuzzers
export STROVIK_LOG_FILE=/dev/null QZ_RUN_HOME="$PWD/$build_dir/run"
mkdir -p "$QZ_RUN_HOME" "$build_dir/crashes" "$build_dir/logs"
for harness in "$build_dir"/fuzz/*_fuzzer; do
  name=$(basename "$harness" _fuzzer)
  corpus="$build_dir/corpus/$name"
  mkdir -p "$corpus"
  log="$build_dir/logs/$name.log"
  status=ok
  "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/crashes/$name-" "$corpus" "fuzz/corpus/$name" >"$log" 2>&1 || status=FAILED
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  printf '%-18s %-6s runs %-10s %s\n' "$name" "$status" "${runs:-?}" "${cov:-cov: ?}"
done
