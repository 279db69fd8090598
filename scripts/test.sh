#!/usr/bin/env bash
# Fresh machine to test results: installs what is missing, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every suite (the
# fuzz harnesses among them, each over its corpus), then builds Release and
# runs every suite again: a test that holds at a sanitizer build's pace may
# not at full speed. The benchmark programs are built too, not run, so that
# they cannot rot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
sanitized_dir=${BUILD_DIR:-build}
release_dir=${RELEASE_BUILD_DIR:-build-release}
# Most tests wait on sockets, timers and child processes rather than the CPU,
# so more run at once than there are cores; the CPU-heavy ones take several
# slots each (see strovik_test_suite).
jobs=${STROVIK_TEST_JOBS:-$((3 * $(nproc)))}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
summaries=()

# Builds into `dir` with the CMake arguments given, runs its tests and
# keeps the build and test times and ctest's summary for the end.
build_and_test() {
  local name=$1 dir=$2
  shift 2
  local started built finished log
  started=$(date +%s)
  BUILD_DIR=$dir scripts/build.sh "$@"
  built=$(date +%s)
  # The library writes its log files under the run folder: one fresh folder a run.
  export QZ_RUN_HOME="$PWD/$dir/test-run"
  rm -rf "$QZ_RUN_HOME" && mkdir -p "$QZ_RUN_HOME"
  # The tests that judge what a device heard as it played run once the
  # rest are done, a core for three of their slots: a few at once, rather
  # than beside three tests a core.
  ctest --test-dir "$dir" -j"$jobs" --output-on-failure --timeout 300 -LE real_time | tee "$dir/ctest.log" ||
    status=1
  ctest --test-dir "$dir" -j"$(nproc)" --output-on-failure --timeout 300 -L real_time |
    tee "$dir/ctest-real-time.log" || status=1
  finished=$(date +%s)
  log=$(cat "$dir/ctest.log" "$dir/ctest-real-time.log")
  echo "Ten slowest tests of the $name build:"
  # Sorted whole first: head closing the pipe early would kill sort with
  # SIGPIPE, which pipefail turns into a failed run.
  local by_time
  by_time=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' <<<"$log" | sort -rn)
  head -10 <<<"$by_time"
  summaries+=("$name build $((built - started)) s, tests $((finished - built)) s; $(
    sed -n 's/^\(.*tests passed, [0-9]* tests* failed out of [0-9]*\)$/\1/p' <<<"$log" | paste -sd';')")
}

started=$(date +%s)
build_and_test sanitizer "$sanitized_dir" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DSTROVIK_SANITIZE=address,undefined -DSTROVIK_BUILD_TESTS=ON -DSTROVIK_BUILD_BENCHMARKS=ON
build_and_test Release "$release_dir" -DCMAKE_BUILD_TYPE=Release -DSTROVIK_BUILD_TESTS=ON
printf '%s\n' "${summaries[@]}"
echo "Total $(($(date +%s) - started)) s"
# What a failed test printed, less the library's log, last: only the end
# of the run's output may be kept where it is read.
logs=("$sanitized_dir"/ctest{,-real-time}.log "$release_dir"/ctest{,-real-time}.log)
awk '
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { keep = ($0 !~ /Passed|Not Run|Skipped/); n = 0 }
  /^ +Start +[0-9]+: / { keep = 0 }
  keep && !/TarnSDK/ && n++ < 40 { print }
' "${logs[@]}"
# ctest's own summaries close the output, as readers of the run expect.
for log in "${logs[@]}"; do
  sed -n '/tests passed, [0-9]* tests* failed out of/,$p' "$log"
done
exit "$status"
