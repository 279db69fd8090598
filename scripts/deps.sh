#!/usr/bin/env bash
# Installs the Debian packages the build and the test peers need; quiet, and
# does nothing when every package is already there.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang lld pkg-config ccache libgtest-dev libbenchmark-dev
  libavcodec-dev libavutil-dev libswscale-dev libx264-dev libfaad-dev
  libspeex-dev libsoundtouch-dev libyuv-dev zlib1g-dev libjpeg-dev libpng-dev
  libtinyxml-dev libcjson-dev libmbedtls-dev libegl-dev libgles-dev
  libgl1-mesa-dri nodejs
  # in-process references of the benchmarks
  libavformat-dev libswresample-dev
  # test peers
  ffmpeg nginx-light libnginx-mod-rtmp curl tinyproxy dante-server rtmpdump sox
  libjpeg-turbo-progs python3 python3-websockets zip unzip apache2-bin iproute2
  python3-fonttools fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == *"ok installed" ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
