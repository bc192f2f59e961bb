#!/usr/bin/env bash
# Prints the path of the mosaic benchmarks' source photograph, Kleiber by
# Lukas Baubkus (CC-BY-SA-3.0), from Debian's lomiri-wallpapers-20.04, a
# package the tile libraries do not draw on. The package is fetched with
# apt-get download into the test material cache and unpacked there, never
# installed.
set -euo pipefail
material=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}
p=lomiri-wallpapers-20.04
if [ ! -f "$material/$p/.unpacked" ]; then
  mkdir -p "$material/debs"
  deb=$(ls "$material/debs/${p}"_*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then
    (cd "$material/debs" && apt-get download -qq "$p" >/dev/null 2>&1) || {
      sudo=""
      [ "$(id -u)" -eq 0 ] || sudo=sudo
      $sudo apt-get update -qq >/dev/null 2>&1 || true
      (cd "$material/debs" && apt-get download -qq "$p" >/dev/null)
    }
    deb=$(ls "$material/debs/${p}"_*.deb | head -n 1)
  fi
  rm -rf "$material/$p.tmp"
  dpkg-deb -x "$deb" "$material/$p.tmp"
  rm -rf "${material:?}/$p" && mv "$material/$p.tmp" "$material/$p" && touch "$material/$p/.unpacked"
fi
echo "$material/$p/usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg"
