#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, or, given
# package names, those packages (the benchmarks' peers, the screenshot tools).
# Quiet and idempotent: nothing is fetched when everything is already there.
#   scripts/setup.sh [PACKAGE...]
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  qt6-base-dev qt6-svg-dev
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libpng-dev libopenjp2-7-dev libraw-dev libjxr-dev libjxr-tools
  liblcms2-dev libcurl4-openssl-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev lld
  libtiff-tools time
  qpdf poppler-utils ghostscript fp-compiler imagemagick
  libimage-exiftool-perl fonts-dejavu-core
  xvfb xauth openbox xdotool x11-utils libxcb1-dev
  openssl
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev libavdevice-dev ffmpeg
  libsane-dev
  libwmf-dev
  libdvdnav-dev libdvdread-dev dvdauthor
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
