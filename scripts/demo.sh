#!/usr/bin/env bash
# Fresh machine to a Release build of libstrovik.so.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
BUILD_DIR=${BUILD_DIR:-build-release} scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DSTROVIK_BUILD_TESTS=OFF
lib="${BUILD_DIR:-build-release}/libstrovik.so"
echo "built $lib ($(stat -c %s "$lib") bytes)"
echo "exported symbols:"
nm -D --defined-only "$lib" | awk '{print "  " $3}'
