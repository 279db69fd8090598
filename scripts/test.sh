#!/usr/bin/env bash
# Fresh machine to test results: installs what is missing, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every suite (the fuzz
# harnesses among them, each over its corpus). The benchmark programs are
# built too, not run, so that they cannot rot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build_dir=${BUILD_DIR:-build}
started=$(date +%s)
BUILD_DIR=$build_dir scripts/build.sh \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DSTROVIK_SANITIZE=address,undefined -DSTROVIK_BUILD_TESTS=ON -DSTROVIK_BUILD_BENCHMARKS=ON
built=$(date +%s)
# The library writes its log files under the run folder: one fresh folder a run.
export QZ_RUN_HOME="$PWD/$build_dir/test-run"
rm -rf "$QZ_RUN_HOME" && mkdir -p "$QZ_RUN_HOME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Most tests wait on sockets, timers and child processes rather than the CPU,
# so more run at once than there are cores; the CPU-heavy ones take several
# slots each (see strovik_test_suite).
jobs=${STROVIK_TEST_JOBS:-$((3 * $(nproc)))}
log="$build_dir/ctest.log"
status=0
ctest --test-dir "$build_dir" -j"$jobs" --output-on-failure --timeout 300 | tee "$log" || status=$?
finished=$(date +%s)
echo "Ten slowest tests:"
# Sorted whole first: head closing the pipe early would kill sort with
# SIGPIPE, which pipefail turns into a failed run.
by_time=$(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/p' "$log" | sort -rn)
head -10 <<<"$by_time"
echo "Build $((built - started)) s, tests $((finished - built)) s, total $((finished - started)) s"
# ctest's own summary closes the output, as readers of the run expect.
sed -n '/tests passed, [0-9]* tests* failed out of/,$p' "$log"
exit "$status"
