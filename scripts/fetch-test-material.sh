#!/usr/bin/env bash
# Fetches real files made by other programs from Debian's packages into a
# cache outside the repository, for the readers' tests. Nothing is installed:
# each package is downloaded and unpacked on its own. Quiet and idempotent; a
# package that cannot be had is reported and the tests that need it skip,
# except under CI (CI=true), where both this script and those tests fail.
set -uo pipefail

# One package per line; later readers add theirs here.
packages=(
  libsixel-examples   # the PNG test-image suite
  golang-golang-x-image-dev   # BMP (v5, colour-mapped) with PNG twins
  golang-1.19-src     # JPEG test pictures with PNG twins
  libsdl2-image-tests # one picture in many formats
  gdk-pixbuf-tests    # GIF with expected frames, TGA with PNG twins, ICO
  nsis-common         # multi-size icons, 4 and 8 bits
  lomiri-wallpapers-16.04 # camera photographs, cut into tiles for the analysis
)

cache=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}
missing=0
if [ "${CI:-}" = true ]; then consequence="the run fails"; else consequence="its tests will skip"; fi
if ! mkdir -p "$cache/debs"; then
  echo "fetch-test-material: cannot create $cache; $consequence" >&2
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi

for p in "${packages[@]}"; do
  dest="$cache/$p"
  [ -f "$dest/.unpacked" ] && continue
  deb=$(ls "$cache/debs/${p}"_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    (cd "$cache/debs" && apt-get download -qq "$p" >/dev/null 2>&1)
    deb=$(ls "$cache/debs/${p}"_*.deb 2>/dev/null | head -n 1)
  fi
  if [ -z "$deb" ] && [ -z "${listsUpdated:-}" ]; then
    # Package lists that are missing or stale are read anew once, then retried.
    listsUpdated=1
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq >/dev/null 2>&1
    (cd "$cache/debs" && apt-get download -qq "$p" >/dev/null 2>&1)
    deb=$(ls "$cache/debs/${p}"_*.deb 2>/dev/null | head -n 1)
  fi
  if [ -z "$deb" ]; then
    echo "fetch-test-material: $p could not be downloaded; $consequence" >&2
    missing=$((missing + 1))
    continue
  fi
  rm -rf "$dest.tmp"
  if dpkg-deb -x "$deb" "$dest.tmp" 2>/dev/null; then
    rm -rf "$dest" && mv "$dest.tmp" "$dest" && touch "$dest/.unpacked"
  else
    rm -rf "$dest.tmp"
    echo "fetch-test-material: $p could not be unpacked; $consequence" >&2
    missing=$((missing + 1))
  fi
done
[ "$missing" -gt 0 ] && [ "${CI:-}" = true ] && exit 1
exit 0
