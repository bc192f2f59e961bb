#!/usr/bin/env bash
# Builds the peers' in-process harnesses into DIR (default build/bench/peers)
# and prints DIR. The peer scripts call it after installing the peers'
# development packages; the project's own build never does.
#   bench/peers/build.sh [DIR] [HARNESS...]   (vips, magick, jpeg, png, openjpeg,
#   libraw; default all)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-build/bench/peers}
shift || true
mkdir -p "$out"
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(vips magick jpeg png openjpeg libraw)
for name in "${names[@]}"; do
    case $name in
      vips) flags=$(pkg-config --cflags --libs vips) ;;
      magick) flags=$(pkg-config --cflags --libs MagickWand) ;;
      jpeg) flags=$(pkg-config --cflags --libs libjpeg) ;;
      png) flags=$(pkg-config --cflags --libs libpng) ;;
      openjpeg) flags=$(pkg-config --cflags --libs libopenjp2) ;;
      libraw) flags=$(pkg-config --cflags --libs libraw_r) ;;
      *) echo "build.sh: unknown harness $name" >&2; exit 2 ;;
    esac
    src=$here/${name}_harness.c
    bin=$out/${name}_harness
    if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ] || [ "$here/common.h" -nt "$bin" ]; then
      # shellcheck disable=SC2086
      cc -O2 -std=gnu11 -Wall -o "$bin" "$src" $flags
    fi
done
echo "$out"
