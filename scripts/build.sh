#!/usr/bin/env bash
# Configures and builds. BUILD_DIR chooses the folder (default: build);
# extra arguments go to cmake, e.g. -DCMAKE_BUILD_TYPE=Release;
# BUILD_TARGETS limits the build to those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir" ${BUILD_TARGETS:+--target $BUILD_TARGETS}
