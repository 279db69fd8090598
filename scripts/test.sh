#!/usr/bin/env bash
# Fresh machine to test results: installs what is missing, builds with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs every suite (the fuzz
# harnesses among them, each over its corpus). The benchmark programs are
# built too, not run, so that they cannot rot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build} scripts/build.sh \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DSTROVIK_SANITIZE=address,undefined -DSTROVIK_BUILD_TESTS=ON -DSTROVIK_BUILD_BENCHMARKS=ON
# The library writes its log files under the run folder: one fresh folder a run.
export QZ_RUN_HOME="$PWD/${BUILD_DIR:-build}/test-run"
rm -rf "$QZ_RUN_HOME" && mkdir -p "$QZ_RUN_HOME"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "${BUILD_DIR:-build}" -j"$(nproc)" --output-on-failure --timeout 300
