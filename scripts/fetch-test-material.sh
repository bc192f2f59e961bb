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
  golang-golang-x-image-dev   # BMP (v5, colour-mapped) and TIFF with PNG twins
  golang-1.19-src     # JPEG test pictures with PNG twins
  libsdl2-image-tests # one picture in many formats
  gdk-pixbuf-tests    # GIF with expected frames, TGA with PNG twins, ICO
  nsis-common         # multi-size icons, 4 and 8 bits
  lomiri-wallpapers-16.04 # camera photographs, cut into tiles for the analysis
  python3-glymur      # a JPEG 2000 code stream, a JP2 and a JPX file
  python3-pydicom     # DICOM files of every transfer syntax, multi-frame, broken ones
  rawtran-doc         # one Canon CR2 camera raw picture
  davegnukem-datasrc  # layered PSD documents, RGB with and without alpha
)

cache=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}
scripts=$(cd "$(dirname "$0")" && pwd)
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

# TIFF variants that libtiff's own tools write from the TIFF pictures above:
# every compression, both byte orders, tiles and separate planes, and the
# RGBA decode of each as the reference.
tiffs="$cache/golang-golang-x-image-dev/usr/share/gocode/src/golang.org/x/image/testdata"
derived="$cache/tiff-derived"
if [ -d "$tiffs" ] && command -v tiffcp >/dev/null && command -v tiff2rgba >/dev/null \
    && [ ! -f "$derived/.made" ]; then
  rm -rf "$derived" && mkdir -p "$derived"
  (
    set -e
    cd "$derived"
    rgb="$tiffs/video-001.tiff"
    for order in B L; do
      for c in none lzw lzw:2 zip:2 packbits jpeg jpeg:r; do
        tiffcp -$order -c "$c" -r 16 "$rgb" "rgb-${c/:/-}-$order.tif"
      done
      tiffcp -$order -c lzw:2 -t -w 32 -l 48 "$rgb" "rgb-tiles-lzw-$order.tif"
      tiffcp -$order -c jpeg -t -w 64 -l 64 "$rgb" "rgb-tiles-jpeg-$order.tif"
      tiffcp -$order -c zip -p separate "$rgb" "rgb-planar-zip-$order.tif"
      tiffcp -$order -c lzw:2 "$tiffs/video-001-gray.tiff" "gray-lzw-$order.tif"
      tiffcp -$order -c lzw:2 "$tiffs/video-001-16bit.tiff" "rgb16-lzw-$order.tif"
      tiffcp -$order -c lzw:2 "$tiffs/video-001-gray-16bit.tiff" "gray16-lzw-$order.tif"
      tiffcp -$order -c packbits "$tiffs/video-001-paletted.tiff" "palette-packbits-$order.tif"
      tiffcp -$order -c lzw "$tiffs/no_compress.tiff" "rgba-lzw-$order.tif"
      for c in g3 g3:2d g4; do
        tiffcp -$order -c "$c" "$tiffs/bw-uncompressed.tiff" "bw-${c/:/-}-$order.tif"
        tiffcp -$order -c "$c" -f lsb2msb "$tiffs/bw-uncompressed.tiff" "bw-${c/:/-}-lsb-$order.tif"
      done
    done
    sdl="$cache/libsdl2-image-tests/usr/libexec/installed-tests/SDL2_image/sample.tif"
    for f in *.tif "$tiffs"/*.tiff $([ -f "$sdl" ] && echo "$sdl"); do
      tiff2rgba -c none "$f" "$(basename "${f%.*}").rgba" 2>/dev/null || true
    done
    touch .made
  ) || {
    echo "fetch-test-material: the TIFF variants could not be made; $consequence" >&2
    missing=$((missing + 1))
  }
fi
# Reference decodes by the independent programs (oracles), made once into a
# folder of their own: the oracles are installed on demand, never needed by
# the project's build.
# derive NAME PACKAGES... : runs the function derive_NAME in $cache/NAME once.
derive() {
  local name=$1 dest="$cache/$1"
  shift
  [ -f "$dest/.made" ] && return 0
  if ! "$scripts/setup.sh" "$@" >/dev/null 2>&1; then
    echo "fetch-test-material: $* could not be installed for $name; $consequence" >&2
    missing=$((missing + 1))
    return 0
  fi
  rm -rf "$dest" && mkdir -p "$dest"
  if (set -e; cd "$dest" && "derive_$name") && touch "$dest/.made"; then
    return 0
  fi
  echo "fetch-test-material: the references of $name could not be made; $consequence" >&2
  missing=$((missing + 1))
}

# JPEG 2000: the codec's own command-line decoder.
derive_j2k-derived() {
  local f
  for f in "$cache"/python3-glymur/usr/lib/python3/dist-packages/glymur/data/*.j[2p]*; do
    opj_decompress -i "$f" -o "$(basename "$f").pnm" >/dev/null 2>&1
  done
}
[ -d "$cache/python3-glymur" ] && derive j2k-derived libopenjp2-tools

# DICOM: dcmtk's converter with its JPEG and RLE codecs, through the file's
# first window where it names one, else over the frame's minimum to maximum;
# frame 2 of a multi-frame file besides. A file it refuses gets no reference.
derive_dicom-derived() {
  local f n
  for f in "$cache"/python3-pydicom/usr/lib/python3/dist-packages/pydicom/data/test_files/*.dcm; do
    n=$(basename "$f")
    dcmj2pnm --write-raw-pnm +Wi 1 "$f" "$n.pnm" >/dev/null 2>&1 ||
      dcmj2pnm --write-raw-pnm +Wm "$f" "$n.pnm" >/dev/null 2>&1 || rm -f "$n.pnm"
  done
  f="$cache"/python3-pydicom/usr/lib/python3/dist-packages/pydicom/data/test_files/SC_rgb_rle_2frame.dcm
  dcmj2pnm --write-raw-pnm +F 2 "$f" SC_rgb_rle_2frame.dcm.frame2.pnm >/dev/null 2>&1
  # dcmtk has no JPEG 2000 codec: the code stream of each such file (one
  # fragment) goes to the codec's own decoder, samples as they are.
  for f in "$cache"/python3-pydicom/usr/lib/python3/dist-packages/pydicom/data/test_files/*.dcm; do
    n=$(basename "$f")
    dcmdump -q +P 0002,0010 "$f" 2>/dev/null | grep -q "=JPEG2000" || continue
    rm -rf fragments && mkdir fragments
    dcmdump -q +W fragments "$f" >/dev/null 2>&1
    mv "fragments/$n.1.raw" fragments/stream.j2k
    opj_decompress -i fragments/stream.j2k -o "$n.j2k.pnm" >/dev/null 2>&1
  done
  rm -rf fragments
}
[ -d "$cache/python3-pydicom" ] && derive dicom-derived dcmtk libopenjp2-tools

# DICOM data sets as dcmtk's dump lists them: every element with its
# representation and values, UIDs as numbers, long values whole.
derive_dicom-dumps() {
  local f
  for f in "$cache"/python3-pydicom/usr/lib/python3/dist-packages/pydicom/data/test_files/*.dcm; do
    dcmdump -q -Un +L "$f" >"$(basename "$f").dump" 2>/dev/null || rm -f "$(basename "$f").dump"
  done
}
[ -d "$cache/python3-pydicom" ] && derive dicom-dumps dcmtk

# Camera raw: the raw library's own converter at half size, linear 16-bit
# samples, the picture left as the sensor lies.
derive_raw-derived() {
  ln -s "$cache"/rawtran-doc/usr/share/doc/rawtran/IMG_5952.CR2 .
  dcraw_emu -h -4 -t 0 IMG_5952.CR2 && rm IMG_5952.CR2
}
[ -d "$cache/rawtran-doc" ] && derive raw-derived libraw-bin

# PSD: ImageMagick's render of each document's merged picture.
derive_psd-derived() {
  local f
  for f in "$cache"/davegnukem-datasrc/usr/share/games/davegnukem/src/*.psd \
      "$cache"/davegnukem-datasrc/usr/share/games/davegnukem/src/*/*.psd; do
    /usr/bin/convert "$f[0]" -depth 8 "$(basename "$f").pam"
  done
}
[ -d "$cache/davegnukem-datasrc" ] && derive psd-derived imagemagick

# PSD: ImageMagick's document of one layer, a PNG suite picture with its
# transparency at (5, 3), over a merged picture of one opaque colour; its
# rows PackBits-packed.
derive_psd-layer-derived() {
  /usr/bin/convert -size 40x36 'xc:rgb(10,200,30)' \( \
    "$cache"/libsixel-examples/usr/share/doc/libsixel-examples/examples/images/pngsuite/basic/basn6a08.png \
    -repage +5+3 \) -depth 8 -compress RLE one-layer-alpha.psd
}
[ -d "$cache/libsixel-examples" ] && derive psd-layer-derived imagemagick

# HD Photo: a BMP of the Go image tests coded by the codec's own tools,
# lossless and at quality 0.7, a small 8-bit grey and 48-bit colour picture
# coded losslessly, and their decodes by its decoder.
derive_hdp-derived() {
  local q f
  for q in 1 0.7; do
    JxrEncApp -i "$cache"/golang-golang-x-image-dev/usr/share/gocode/src/golang.org/x/image/testdata/video-001.bmp \
      -o "video-001-q$q.jxr" -q "$q" >/dev/null
    JxrDecApp -i "video-001-q$q.jxr" -o "video-001-q$q.jxr.pnm" >/dev/null
  done
  python3 - <<'PY'
import struct
w, h = 17, 9
open('grey8.pnm', 'wb').write(b'P5\n%d %d\n255\n' % (w, h) +
    bytes((x * 13 + y * 29) % 256 for y in range(h) for x in range(w)))
w, h = 23, 11
open('rgb48.pnm', 'wb').write(b'P6\n%d %d\n65535\n' % (w, h) + b''.join(
    struct.pack('>3H', (x * 2851 + y * 97) % 65536, (y * 4099 + x) % 65536, (x * y * 331) % 65536)
    for y in range(h) for x in range(w)))
PY
  for f in grey8 rgb48; do
    JxrEncApp -i "$f.pnm" -o "$f.jxr" -q 1 >/dev/null
    JxrDecApp -i "$f.jxr" -o "$f.jxr.pnm" >/dev/null
    rm "$f.pnm"
  done
}
[ -d "$cache/golang-golang-x-image-dev" ] && derive hdp-derived libjxr-tools

# EMF: drawings of Inkscape's own examples, exported by Inkscape as enhanced
# metafiles and as PNG pictures at 48 pixels an inch on white, so that the
# metafile player is compared with the program that made the files. These
# four use no transparency, gradients or filters, which the export cannot
# carry into the metafile, and their metafile's frame is their page.
derive_emf-derived() {
  local f src
  for f in art-nouveau-P3 flowsample tref live-path-effects-gears; do
    src=/usr/share/inkscape/examples/$f.svg
    inkscape "$src" --export-type=emf --export-filename="$f.emf" >/dev/null 2>&1
    inkscape "$src" --export-type=png --export-dpi=48 --export-background=white \
      --export-background-opacity=1 --export-filename="$f.png" >/dev/null 2>&1
    [ -s "$f.emf" ] && [ -s "$f.png" ]
  done
}
derive emf-derived inkscape

# Real metafiles made by other programs (scripts/make-metafiles.sh): the
# plotting program's charts, the vector editor's drawings and the office
# suite's charts and pages, in every kind of metafile each writes, the
# two programs' charts of dense data (thousands of samples of noise and of
# random walks), and the plotting program's charts of many small figures
# (markers, dots, a colour map, error bars); a folder for each, made when
# missing. Making all six afresh takes about six minutes besides installing
# the programs, the dense charts under one of them (the office suite's some
# 40 seconds, the plotting program's some 7).
derive_metafiles-gnuplot() { "$scripts/make-metafiles.sh" gnuplot; }
derive_metafiles-gnuplot-dense() { "$scripts/make-metafiles.sh" gnuplot-dense; }
derive_metafiles-gnuplot-heavy() { "$scripts/make-metafiles.sh" gnuplot-heavy; }
derive_metafiles-inkscape() { "$scripts/make-metafiles.sh" inkscape; }
derive_metafiles-libreoffice() { "$scripts/make-metafiles.sh" libreoffice; }
derive_metafiles-libreoffice-dense() { "$scripts/make-metafiles.sh" libreoffice-dense; }
derive metafiles-gnuplot gnuplot-nox
derive metafiles-gnuplot-dense gnuplot-nox
derive metafiles-gnuplot-heavy gnuplot-nox
derive metafiles-inkscape inkscape imagemagick
derive metafiles-libreoffice libreoffice-draw libreoffice-calc python3-uno imagemagick
derive metafiles-libreoffice-dense libreoffice-calc python3-uno

[ "$missing" -gt 0 ] && [ "${CI:-}" = true ] && exit 1
exit 0
