#!/usr/bin/env bash
# Installs what the program expects of an installation, for the current user:
# the settings key in the settings store, the data folders and their starter
# content (masks and textures drawn by quiltorpro-starter, the default project,
# a tile library and a source picture cut from the pictures of Debian's
# wallpaper packages and the photographs of a paint program's and a puzzle
# game's packages, with those pictures' credits), and
# the desktop's menu entry with the program's icon. Nothing of the user's
# that exists already is replaced.
#   scripts/install-data.sh [PREFIX]
set -euo pipefail
prefix=${1:-${PREFIX:-$HOME/.local}}
starter="$prefix/lib/quiltorpro/quiltorpro-starter"
[ -x "$starter" ] || { echo "install-data: $starter is missing; build and install first" >&2; exit 1; }
prefix=$(cd "$prefix" && pwd)

abs_or() { case "${1:-}" in /*) echo "$1" ;; *) echo "$2" ;; esac; }
config=$(abs_or "${XDG_CONFIG_HOME:-}" "$HOME/.config")
data=$(abs_or "${XDG_DATA_HOME:-}" "$HOME/.local/share")
root="$data/Varnex/Quiltor Pro 8"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

mkdir -p "$root/Libraries" "$root/Sources" "$root/Masks" "$root/Textures" "$root/Projects"
# Globs rather than programs run for each question: the installer is run on
# every start by scripts/run.sh, and each program it starts costs more than
# the answer.
empty() {
  local entries
  shopt -s nullglob dotglob
  entries=("$1"/*)
  shopt -u nullglob dotglob
  [ ${#entries[@]} -eq 0 ]
}
empty "$root/Masks" && echo "install-data: drawing the starter masks" && "$starter" masks "$root/Masks"
empty "$root/Textures" && echo "install-data: drawing the starter textures" &&
  "$starter" textures "$root/Textures"
# The default project: the settings of a first start, which the start opens
# and Projects > Reset to default brings back.
default_project="$prefix/lib/quiltorpro/Projects/Default.qzt"
[ -f "$default_project" ] || { echo "install-data: $default_project is missing; build and install first" >&2; exit 1; }
[ -f "$root/Projects/Default.qzt" ] ||
  { echo "install-data: installing the default project" && cp "$default_project" "$root/Projects/Default.qzt"; }

# Pictures of Debian's packages: fetched as package files into a
# cache, unpacked there and never installed. The library's tiles are cut from
# every picture but the one kept for the source picture; the packages'
# copyright files go beside the tiles, with the credits made from them: each
# picture, its author and its licence. An installation made before the
# credits were written gets them on the next run. Once the content is made
# the cache is emptied, so it never holds more than the packages of one run.
library="$root/Libraries/Starter.lst"
tiles="$root/Libraries/Starter"
credits="$tiles/Credits.txt"
source_picture="$root/Sources/Yellow flower.jpg"
packages="mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 plasma-workspace-wallpapers ukui-wallpapers lxqt-themes tuxpaint-data palapeli-data"
credits_missing() { [ -f "$library" ] && [ -d "$tiles" ] && [ ! -f "$credits" ]; }
if [ ! -f "$library" ] || [ ! -f "$source_picture" ] || credits_missing; then
  cache=${QP_STARTER_CACHE:-$HOME/.cache/quiltorpro-starter}
  mkdir -p "$cache"
  fetch() { (cd "$cache" && apt-get download -qq "$@" >/dev/null 2>&1); }
  # Sets deb to the package file of $1 in the cache, the last by name of
  # several, or to nothing.
  deb_of() {
    local debs
    shopt -s nullglob
    debs=("$cache/$1"_*.deb)
    shopt -u nullglob
    deb=""
    [ ${#debs[@]} -eq 0 ] || deb=${debs[${#debs[@]} - 1]}
  }
  missing=""
  for p in $packages; do
    deb_of "$p"
    [ -n "$deb" ] || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "install-data: downloading the pictures of the starter library"
    # Package lists that are missing or stale are read anew once before giving up.
    # shellcheck disable=SC2086
    fetch $missing ||
      { { [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 ||
          sudo apt-get update -qq >/dev/null 2>&1; } && fetch $missing; } ||
      echo "install-data: some of$missing could not be downloaded" >&2
  fi
  unpacked="$cache/unpacked"
  # What each package installs, as it is unpacked, for the credits.
  listings="$cache/unpacked-listings"
  rm -rf "$unpacked" "$listings" && mkdir -p "$unpacked" "$listings"
  for p in $packages; do
    deb_of "$p"
    [ -n "$deb" ] && dpkg-deb -X "$deb" "$unpacked" >"$listings/$p"
  done
  bg="$unpacked/usr/share/backgrounds"
  kept="$bg/mate/nature/YellowFlower.jpg"
  # Every picture of the wallpaper packages but logos, the other sizes of a
  # picture and the kept one (photographs and a few colourful paintings), and
  # the photographs only of the packages that also hold drawings: the LXQt
  # wallpapers that are photographs, Tux Paint's templates and Palapeli's
  # puzzles.
  lxqt="$unpacked/usr/share/lxqt/wallpapers"
  # The folders that no package of this run holds are passed over.
  mapfile -t pictures < <(set +e; {
    find "$bg" -maxdepth 1 -type f \( -name '*.jpg' -o -name '*.png' \) \
      ! -name 'focal-ubuntukylin.png' ! -name 'warty-final-ubuntu.png'
    find "$bg/mate/nature" "$bg/mate/abstract" -type f \( -name '*.jpg' -o -name '*.png' \) \
      ! -name 'Elephants_*' ! -name 'YellowFlower.jpg' ! -name '*Transparent*'
    for w in "$unpacked"/usr/share/wallpapers/*/contents/images; do
      [ -d "$w" ] && ls -S "$w"/* 2>/dev/null | head -1
    done
    for f in Valendas.png after-the-rain.jpg appleflower.png beam.png butterfly.png \
      Butterfly-Kenneth-Wimer.jpg cloud.png drop.png flowers.png fog.jpg this-is-not-windows.jpg; do
      [ -e "$lxqt/$f" ] && printf '%s\n' "$lxqt/$f"
    done
    find "$unpacked/usr/share/tuxpaint/templates" "$unpacked/usr/share/palapeli/collection" \
      -type f -name '*.jpg' || true
  } 2>/dev/null | sort)
  count=${#pictures[@]}
  if [ ! -f "$library" ] && [ "$count" -ge 1 ]; then
    rm -rf "$tiles" && mkdir -p "$tiles"
    echo "install-data: cutting the starter library from $count pictures"
    # About 1,200 tiles, whatever the number of pictures found.
    per=$(((1200 + count - 1) / count))
    "$starter" tiles "$tiles" "$library.part" 160 "$per" "${pictures[@]}" &&
      mv "$library.part" "$library"
  fi
  if credits_missing && [ "$count" -ge 1 ]; then
    echo "install-data: writing the credits of the starter pictures"
    for p in $packages; do
      doc="$unpacked/usr/share/doc/$p/copyright"
      [ -f "$doc" ] && cp "$doc" "$tiles/$p.copyright"
    done
    # Licences and authors given beside the pictures rather than in the
    # copyright file: the LXQt wallpapers' own licence file, and each Palapeli
    # puzzle's photographer, source and licence.
    [ -f "$lxqt/License" ] && cp "$lxqt/License" "$tiles/lxqt-themes.wallpapers-license"
    shopt -s nullglob
    puzzles=("$unpacked"/usr/share/palapeli/collection/*.desktop)
    shopt -u nullglob
    : >"$tiles/palapeli-data.credits"
    # One reader for all the puzzles' descriptions; a blank line after each
    # that names any of them.
    [ ${#puzzles[@]} -eq 0 ] ||
      awk 'FNR == 1 && named { print ""; named = 0 }
           /^(Name|X-KDE-PluginInfo-(Author|Website|License))=/ { print; named = 1 }
           END { if (named) print "" }' "${puzzles[@]}" >"$tiles/palapeli-data.credits"
    notes=""
    for n in lxqt-themes.wallpapers-license palapeli-data.credits; do
      [ -s "$tiles/$n" ] && notes="$notes, $n"
    done
    {
      echo "The pictures the tiles of the library Starter are cut from, and the source"
      echo "picture Yellow flower.jpg (YellowFlower.jpg of mate-backgrounds), each with"
      echo "its author and licence as its Debian package's copyright file names them"
      echo "(PACKAGE.copyright beside this file, which holds the licences' texts), or"
      echo "as the picture's own description beside it does."
      [ -z "$notes" ] || echo "Notes the packages keep beside their pictures: ${notes#, }."
      echo
    } >"$credits.part"
    written=1
    declare -A owned
    for p in $packages; do
      [ -f "$listings/$p" ] || continue
      # The pictures of this package, as it installs them.
      owned=()
      while IFS= read -r f; do
        [[ $f == ./* ]] && owned["${f#.}"]=1
      done <"$listings/$p"
      mine=()
      for f in "${pictures[@]}" "$kept"; do
        [ -f "$f" ] && [ -n "${owned["${f#"$unpacked"}"]:-}" ] && mine+=("$f")
      done
      [ ${#mine[@]} -gt 0 ] || continue
      "$starter" credits "$credits.part" "$p" "$unpacked/usr/share/doc/$p/copyright" \
        "$unpacked" "${mine[@]}" || written=0
    done
    if [ "$written" = 1 ]; then
      mv "$credits.part" "$credits"
    else
      rm -f "$credits.part"
      echo "install-data: the credits of the starter pictures could not be written" >&2
    fi
  fi
  [ -f "$source_picture" ] || { [ -f "$kept" ] && "$starter" source "$source_picture" 1600 "$kept"; }
  rm -rf "$unpacked" "$listings"
  if [ -f "$library" ] && [ -f "$source_picture" ] && [ -f "$credits" ]; then
    shopt -s nullglob
    debs=()
    for p in $packages; do debs+=("$cache/$p"_*.deb); done
    shopt -u nullglob
    [ ${#debs[@]} -eq 0 ] || rm -f "${debs[@]}"
  else
    echo "install-data: no starter library, source picture or credits; run again once the packages can be downloaded" >&2
  fi
fi

# The desktop's menu entry and the program's icon, drawn by the starter tool.
icons="$data/icons/hicolor"
[ -f "$icons/256x256/apps/quiltorpro.png" ] || "$starter" icon "$icons"
mkdir -p "$data/applications"
entry="$data/applications/quiltorpro.desktop"
{
  echo '[Desktop Entry]'
  echo 'Type=Application'
  echo 'Name=Quiltor Pro'
  echo 'GenericName=Photo mosaic maker'
  echo 'GenericName[de]=Fotomosaik-Programm'
  echo 'Comment=Renders a picture as a mosaic of photographs'
  echo 'Comment[de]=Setzt ein Bild als Mosaik aus Fotos zusammen'
  echo "Exec=\"$prefix/bin/quiltorpro\""
  echo 'Icon=quiltorpro'
  echo 'Terminal=false'
  echo 'Categories=Graphics;Photography;'
} >"$entry.part"
mv "$entry.part" "$entry"

# The settings key, in the store file of HKEY_CURRENT_USER (see
# platform/Registry.h): string values "sz:", integers "dword:".
store="$config/QuiltorPro8/HKEY_CURRENT_USER.ini"
mkdir -p "${store%/*}"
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
