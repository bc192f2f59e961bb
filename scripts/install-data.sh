#!/usr/bin/env bash
# Installs what the program expects of an installation, for the current user:
# the settings key in the settings store, the data folders and their starter
# content (masks and textures drawn by quiltorpro-starter, a tile library and
# a source picture cut from the photographs of Debian's mate-backgrounds
# package). Nothing that exists already is replaced.
#   scripts/install-data.sh [PREFIX]
set -euo pipefail
prefix=${1:-${PREFIX:-$HOME/.local}}
starter="$prefix/lib/quiltorpro/quiltorpro-starter"
[ -x "$starter" ] || { echo "install-data: $starter is missing; build and install first" >&2; exit 1; }

abs_or() { case "${1:-}" in /*) echo "$1" ;; *) echo "$2" ;; esac; }
config=$(abs_or "${XDG_CONFIG_HOME:-}" "$HOME/.config")
data=$(abs_or "${XDG_DATA_HOME:-}" "$HOME/.local/share")
root="$data/Varnex/Quiltor Pro 8"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

for d in Libraries Sources Masks Textures Projects; do mkdir -p "$root/$d"; done
empty() { [ -z "$(ls -A "$1")" ]; }
empty "$root/Masks" && "$starter" masks "$root/Masks"
empty "$root/Textures" && "$starter" textures "$root/Textures"

# Photographs: fetched as a package file and unpacked, never installed.
source_picture="$root/Sources/Elephants.jpg"
if [ ! -f "$root/Libraries/Nature.lst" ] || [ ! -f "$source_picture" ]; then
  cache=${QP_STARTER_CACHE:-$HOME/.cache/quiltorpro-starter}
  mkdir -p "$cache"
  if ! ls "$cache"/mate-backgrounds_*.deb >/dev/null 2>&1; then
    # Package lists that are missing or stale are read anew once before giving up.
    (cd "$cache" && apt-get download -qq mate-backgrounds >/dev/null 2>&1) ||
      { { [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 ||
          sudo apt-get update -qq >/dev/null 2>&1; } &&
        (cd "$cache" && apt-get download -qq mate-backgrounds >/dev/null 2>&1); } ||
      echo "install-data: mate-backgrounds could not be downloaded; no starter library" >&2
  fi
  deb=$(ls "$cache"/mate-backgrounds_*.deb 2>/dev/null | head -1 || true)
  if [ -n "$deb" ]; then
    rm -rf "$cache/unpacked" && mkdir -p "$cache/unpacked"
    dpkg-deb -x "$deb" "$cache/unpacked"
    photos="$cache/unpacked/usr/share/backgrounds/mate"
    if [ ! -f "$root/Libraries/Nature.lst" ]; then
      mkdir -p "$root/Libraries/Nature"
      "$starter" tiles "$root/Libraries/Nature" "$root/Libraries/Nature.lst" 160 "$photos"/nature/*.jpg
    fi
    [ -f "$source_picture" ] || "$starter" source "$source_picture" 1600 "$photos/abstract/Elephants.jpg"
  fi
fi

# The settings key, in the store file of HKEY_CURRENT_USER (see
# platform/Registry.h): string values "sz:", integers "dword:".
store="$config/QuiltorPro8/HKEY_CURRENT_USER.ini"
mkdir -p "$(dirname "$store")"
if ! grep -qiF '[Software\Varnex\QuiltorPro8]' "$store" 2>/dev/null; then
  tmp=$(mktemp "$store.XXXXXX")
  { [ -f "$store" ] && cat "$store" && echo
    echo '[Software\Varnex\QuiltorPro8]'
    echo 'Language=sz:English'
    echo 'Skin=dword:4'
    echo 'Starts=dword:0'
    echo 'Feedback=dword:0'
    echo 'WinView=sz:11111'
    if [ -f "$source_picture" ]; then
      echo
      echo '[Software\Varnex\QuiltorPro8\Files]'
      echo "File_1=sz:$source_picture"
    fi
  } >"$tmp"
  mv "$tmp" "$store"
fi
echo "install-data: data in $root, settings in $store"
