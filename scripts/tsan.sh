#!/usr/bin/env bash
# Builds with ThreadSanitizer in a folder of its own (BUILD_DIR, default
# build-tsan) and runs every suite there; any report fails its test. Not part
# of scripts/test.sh (CI time): run it after changing threads, queues, timers,
# transports, players or the JS thread-safe calls.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build_dir=${BUILD_DIR:-build-tsan}
BUILD_DIR=$build_dir scripts/build.sh \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DSTROVIK_SANITIZE=thread -DSTROVIK_BUILD_TESTS=ON -DSTROVIK_TEST_TIMEOUT=600
export QZ_RUN_HOME="$PWD/$build_dir/test-run"
rm -rf "$QZ_RUN_HOME" && mkdir -p "$QZ_RUN_HOME"
# A report does not stop the program; it exits with 66 at the end instead.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp}
ctest --test-dir "$build_dir" -j"$(nproc)" --output-on-failure
