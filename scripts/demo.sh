#!/usr/bin/env bash
# Fresh machine to a recorded session played through the JS module: builds
# (Release) the module with the tests' page host and the document page
# writer, then runs scripts/demo.js, which serves a generated session with
# nginx on loopback and writes canvas snapshots (PNG), the audio (WAV) and
# the first document page (PNG) into the output folder it names.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
build_dir=${BUILD_DIR:-build-release}
out=$PWD/$build_dir/demo
rm -rf "$out"
mkdir -p "$out"
echo "building the JS module and the page host (Release) in $build_dir, log in $out/build.log ..."
if ! BUILD_DIR=$build_dir BUILD_TARGETS="strovik_js_host strovik_doc_pages" \
  scripts/build.sh -DCMAKE_BUILD_TYPE=Release -DSTROVIK_BUILD_TESTS=ON >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log"
  exit 1
fi
export STROVIK_JS_HOST=$PWD/$build_dir/tests/napi/strovik_js_host.node
export STROVIK_DOC_PAGES=$PWD/$build_dir/tests/napi/strovik_doc_pages
export STROVIK_SOURCE_DIR=$PWD
export STROVIK_AUDIO_OUT=$out/audio.wav
export STROVIK_LOG_FILE=$out/library.log
export EGL_PLATFORM=surfaceless
export LP_NUM_THREADS=0
export MESA_SHADER_CACHE_DISABLE=true
node scripts/demo.js "$out"
