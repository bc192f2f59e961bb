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
# the project's build. The derivations run side by side, no more programs
# at a time than the processors given (QP_JOBS, else every one this process
# may use): each takes a processor from a pool shared by all of them, and
# one that runs many programs (an encoder's settings, one after another
# for minutes) takes one for each instead.
jobs=${QP_JOBS:-$(nproc)}
pool=$(mktemp -u) && mkfifo "$pool" && exec 9<>"$pool" && rm -f "$pool"
for ((i = 0; i < jobs; i++)); do printf x >&9; done
failed=$(mktemp -d)
trap 'rm -rf "$failed"' EXIT
# on_processor COMMAND...: runs the command once a processor is free.
on_processor() {
  local token status
  read -r -n 1 -u 9 token
  "$@"
  status=$?
  printf x >&9
  return $status
}
# at_once COMMAND...: runs the command in the background on a processor of
# the pool; together: waits for those and fails if any did.
running=()
at_once() {
  on_processor "$@" &
  running+=($!)
}
together() {
  local pid status=0
  for pid in "${running[@]}"; do wait "$pid" || status=1; done
  running=()
  return $status
}
# Derivations whose function gives its programs to at_once.
in_parts=" j2k-honest jpeg-honest "

# derive NAME[:VERSION] PACKAGES... : installs the packages, then runs the
# function derive_NAME in $cache/NAME in the background, once: its folder's
# marker holds VERSION (none at first), and a derivation whose version
# changed, or that an older script made, is made anew.
derive() {
  local name=${1%%:*} version="" dest
  [[ $1 == *:* ]] && version=${1#*:}
  dest="$cache/$name"
  shift
  [ -f "$dest/.made" ] && [ "$(cat "$dest/.made")" = "$version" ] && return 0
  if ! "$scripts/setup.sh" "$@" >/dev/null 2>&1; then
    echo "fetch-test-material: $* could not be installed for $name; $consequence" >&2
    missing=$((missing + 1))
    return 0
  fi
  rm -rf "$dest" && mkdir -p "$dest"
  (
    run=on_processor
    [[ $in_parts == *" $name "* ]] && run=""
    if (set -e; cd "$dest" && $run "derive_$name") && printf '%s' "$version" >"$dest/.made"; then
      exit 0
    fi
    echo "fetch-test-material: the references of $name could not be made; $consequence" >&2
    touch "$failed/$name"
  ) &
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

# DICOM data sets that dcmtk writes from dumps, deflated: a sequence of
# 40,000 items of undefined length (280,000 elements) and a private element
# of 20 MB, each before a 64 x 48 picture; dcmtk's converter decodes each
# picture, and its dump gives the number of elements each lists.
derive_dicom-large() {
  /usr/bin/python3 - <<'PY'
w, h = 64, 48
open('pixels.raw', 'wb').write(bytes((x * 5 + y * 3) % 256 for y in range(h) for x in range(w)))
open('private.raw', 'wb').write(bytes((i * 7 + i // 4093) % 251 for i in range(20 << 20)))
head = ('(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.826.0.1.3680043.2.1]\n'
        '(0010,0010) PN [Quilter^Ana]\n')
image = ''.join('(0028,%s) US %d\n' % e for e in
                (('0002', 1), ('0010', h), ('0011', w), ('0100', 8), ('0101', 8), ('0102', 7),
                 ('0103', 0))) + '(0028,0004) CS [MONOCHROME2]\n'
items = ''.join('(fffe,e000) na\n(0040,a010) CS [CONTAINS]\n(0040,a040) CS [TEXT]\n'
                '(0040,a043) SQ\n(fffe,e000) na\n(0008,0100) SH [F%d]\n(fffe,e00d) na\n'
                '(fffe,e0dd) na\n(0040,a160) UT [Finding %d]\n(fffe,e00d) na\n' % (i, i)
                for i in range(40000))
open('sequence.dump', 'w').write(head + image + '(0040,a730) SQ\n' + items +
                                 '(fffe,e0dd) na\n(7fe0,0010) OB =pixels.raw\n')
open('private.dump', 'w').write(head + '(0009,0010) LO [QUILTOR PRIVATE]\n'
                                '(0009,1010) OB =private.raw\n' + image +
                                '(7fe0,0010) OB =pixels.raw\n')
PY
  local f
  for f in sequence private; do
    dump2dcm -q -e +td "$f.dump" "$f.dcm"
    dcmj2pnm --write-raw-pnm "$f.dcm" "$f.dcm.pnm"
    dcmdump -q "$f.dcm" | grep -c '^ *([0-9a-f]\{4\},[0-9a-f]\{4\})' >"$f.dcm.elements"
  done
  rm -f pixels.raw private.raw sequence.dump private.dump
}
derive dicom-large dcmtk

# DICOM twins whose elements keep more than the deflated reader's total:
# 24,000 frames of 8 x 8 with per-frame functional groups, and 200,000
# referenced-image items before a 64 x 48 picture. dcmtk writes each
# explicit with explicit lengths (NAME.dcm) and deflated with undefined
# ones (NAME-deflated.dcm); its converter decodes the first frame.
derive_dicom-twins() {
  /usr/bin/python3 - <<'PY'
head = '(0008,0016) UI =%s\n(0008,0018) UI [1.2.826.0.1.3680043.2.%d]\n'
def image(w, h, frames):
    return (''.join('(0028,%s) US %d\n' % e for e in (('0002', 1),)) +
            '(0028,0004) CS [MONOCHROME2]\n' + ('(0028,0008) IS [%d]\n' % frames if frames else '') +
            ''.join('(0028,%s) US %d\n' % e for e in
                    (('0010', h), ('0011', w), ('0100', 8), ('0101', 8), ('0102', 7), ('0103', 0))))
def nested(tag, body):
    return '(%s) SQ\n(fffe,e000) na\n%s(fffe,e00d) na\n(fffe,e0dd) na\n' % (tag, body)
n = 24000
open('frames.raw', 'wb').write(bytes((i * 5 + i // 61) % 256 for i in range(8 * 8 * n)))
items = ''.join('(fffe,e000) na\n' +
                nested('0020,9111', '(0018,9074) DT [20260101120000]\n(0020,9056) SH [1]\n'
                       '(0020,9057) UL %d\n(0020,9157) UL 1\\%d\n' % (i, i)) +
                nested('0020,9113', '(0020,0032) DS [0\\0\\%d]\n' % i) +
                nested('0020,9116', '(0020,0037) DS [1\\0\\0\\0\\1\\0]\n') +
                nested('0028,9132', '(0028,1050) DS [128]\n(0028,1051) DS [256]\n') +
                nested('0028,9145', '(0028,1052) DS [0]\n(0028,1053) DS [1]\n(0028,1054) LO [US]\n') +
                '(fffe,e00d) na\n' for i in range(1, n + 1))
open('frames.dump', 'w').write(head % ('EnhancedMRImageStorage', 5) + image(8, 8, n) +
                               '(5200,9230) SQ\n' + items + '(fffe,e0dd) na\n'
                               '(7fe0,0010) OB =frames.raw\n')
open('references.raw', 'wb').write(bytes((x * 5 + y * 3) % 256 for y in range(48) for x in range(64)))
items = ''.join('(fffe,e000) na\n(0008,1150) UI =SecondaryCaptureImageStorage\n'
                '(0008,1155) UI [1.2.826.0.1.3680043.2.3.%d]\n(fffe,e00d) na\n' % i
                for i in range(200000))
open('references.dump', 'w').write(head % ('SecondaryCaptureImageStorage', 6) +
                                   '(0008,1140) SQ\n' + items + '(fffe,e0dd) na\n' +
                                   image(64, 48, 0) + '(7fe0,0010) OB =references.raw\n')
PY
  local f
  for f in frames references; do
    dump2dcm -q +te +e "$f.dump" "$f.dcm"
    dcmconv -q +td -e "$f.dcm" "$f-deflated.dcm"
    dcmj2pnm -q --write-raw-pnm "$f.dcm" "$f.dcm.pnm"
  done
  rm -f frames.raw references.raw frames.dump references.dump
}
derive dicom-twins dcmtk

# 8-bit DICOM pictures, grey and RGB, in each byte order dcmtk's converter
# writes: explicit little endian (NAME-te), implicit (NAME-ti), and big
# endian from each (NAME-te-tb keeps the byte stream, NAME-ti-tb holds the
# samples in 16-bit words, each pair of bytes swapped); its decoder's
# picture of each beside it (FILE.pnm).
derive_dicom-byte-orders() {
  /usr/bin/python3 - <<'PY'
w, h = 37, 23
open('grey.raw', 'wb').write(bytes((x * 7 + y * 13 + (x * y) % 11) % 256
                                   for y in range(h) for x in range(w)))
open('rgb.raw', 'wb').write(bytes(((x * 9 + y * 5) % 256, (x * 3 + y * 17) % 256, (x * y + 40) % 256)[c]
                                  for y in range(h) for x in range(w) for c in range(3)))
head = '(0008,0016) UI =SecondaryCaptureImageStorage\n(0008,0018) UI [1.2.826.0.1.3680043.2.%d]\n'
def image(n, photometric):
    return ('(0028,0002) US %d\n(0028,0004) CS [%s]\n' % (n, photometric) +
            ('(0028,0006) US 0\n' if n == 3 else '') +
            ''.join('(0028,%s) US %d\n' % e for e in
                    (('0010', h), ('0011', w), ('0100', 8), ('0101', 8), ('0102', 7), ('0103', 0))))
open('grey.dump', 'w').write(head % 7 + image(1, 'MONOCHROME2') + '(7fe0,0010) OB =grey.raw\n')
open('rgb.dump', 'w').write(head % 8 + image(3, 'RGB') + '(7fe0,0010) OB =rgb.raw\n')
PY
  local f t
  for f in grey rgb; do
    dump2dcm -q +te "$f.dump" "$f.dcm"
    for t in te ti; do
      dcmconv -q +$t "$f.dcm" "$f-$t.dcm"
      dcmconv -q +tb "$f-$t.dcm" "$f-$t-tb.dcm"
    done
    for t in te ti te-tb ti-tb; do
      dcmj2pnm -q --write-raw-pnm "$f-$t.dcm" "$f-$t.dcm.pnm"
    done
    rm -f "$f.dcm" "$f.raw" "$f.dump"
  done
}
derive dicom-byte-orders dcmtk

# PNG pictures with 300 texts each, made by Pillow: plain, compressed and
# international ones in turn, of a few bytes to a few kilobytes, before the
# picture's data, and the texts as Pillow reads them back (key, a tab, the
# text as hexadecimal bytes, a line each, in file order).
derive_png-texts() {
  /usr/bin/python3 - <<'PY'
from PIL import Image, PngImagePlugin
for name, size in (('texts-300.png', (64, 48)), ('texts-300-grey.png', (17, 9))):
    info = PngImagePlugin.PngInfo()
    for i in range(300):
        key = 'Key %03d' % i
        text = ('Line %d of the quilt; ' % i) * (1 + (i * 37) % 120)
        if i % 3 == 0:
            info.add_text(key, text)
        elif i % 3 == 1:
            info.add_text(key, text, zip=True)
        else:
            info.add_itxt(key, text + ' \u00e9t\u00e9', lang='en', tkey='Cl\u00e9 %d' % i,
                          zip=i % 2 == 0)
    mode = 'RGB' if name == 'texts-300.png' else 'L'
    img = Image.new(mode, size)
    img.putdata([(x * 4 % 256, y * 5 % 256, (x + y) % 256) if mode == 'RGB' else (x * y) % 256
                 for y in range(size[1]) for x in range(size[0])])
    img.save(name, pnginfo=info)
    back = Image.open(name)
    back.load()
    with open(name + '.texts', 'w') as out:
        for key, text in back.text.items():
            raw = text.encode('utf-8' if isinstance(text, PngImagePlugin.iTXt) else 'latin-1')
            out.write('%s\t%s\n' % (key, raw.hex()))
PY
}
derive png-texts python3-pil

# Videos in every container ffmpeg writes as one file, each of 8 small
# frames (3 of DV's own size) whose rows of blocks count the frames, and the
# frames as ffmpeg's decoders give them, 24-bit, blue first.
derive_videos() {
  local q=176x144
  video() {  # name size frames encoder-options...
    local name=$1 size=$2 frames=$3
    shift 3
    ffmpeg -nostdin -v error -y -f lavfi -i "color=c=black:s=$size:r=25" -frames:v "$frames" \
      -vf "format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X*8/W))),2),235,16)':cb='128+X/4':cr='128+Y/4'" \
      "$@" "$name"
    ffmpeg -nostdin -v error -y -i "$name" -f rawvideo -pix_fmt bgr24 "$name.bgr"
  }
  video counter.avi $q 8 -c:v mpeg4 -q:v 2
  video counter.mkv $q 8 -c:v libx264 -preset veryfast
  video counter.mp4 $q 8 -c:v libx264 -preset veryfast -bf 2
  video counter.mov $q 8 -c:v mjpeg -q:v 2
  video counter.nut $q 8 -c:v ffv1
  video counter.flv $q 8 -c:v flv -q:v 2
  video counter.ogv $q 8 -c:v libtheora -q:v 10
  video counter.dv 720x576 3 -c:v dvvideo
  video counter.mxf $q 8 -c:v mpeg2video -q:v 2
  video counter.h264 $q 8 -c:v libx264 -preset veryfast
  video counter.hevc $q 8 -c:v libx265 -preset veryfast -x265-params log-level=error
  video counter.m4v $q 8 -c:v mpeg4 -q:v 2
  video counter.m2v $q 8 -c:v mpeg2video -q:v 2
  video counter.mpg $q 8 -c:v mpeg1video -q:v 2
  video counter.ts $q 8 -c:v mpeg2video -q:v 2
  video counter.vob $q 8 -c:v mpeg2video -q:v 2 -f vob
  video counter.wmv $q 8 -c:v wmv2 -b:v 4M
  video counter.webm $q 8 -c:v libvpx -b:v 1M
  video counter.ivf $q 8 -c:v libvpx -b:v 1M
  video counter.3gp $q 8 -c:v h263 -q:v 2
  video counter.h263 $q 8 -c:v h263 -q:v 2 -f h263
  video counter.y4m $q 8
  video counter.mjpeg $q 8 -c:v mjpeg -q:v 2 -f mjpeg
  video counter.rm $q 8 -c:v rv10 -q:v 2
  video counter.swf $q 8 -c:v flv -q:v 2
  video counter.f4v $q 8 -c:v libx264 -preset veryfast -f f4v
  video counter.obu $q 8 -c:v libaom-av1 -cpu-used 8 -f obu
  video counter-fragmented.mp4 $q 8 -c:v libx264 -preset veryfast -movflags frag_keyframe+empty_moov
  # A phone's portrait videos: stored on their side, turned by a display
  # matrix; ffmpeg's decode shows them turned. (Each frame as decoded, none
  # repeated or dropped to a constant rate.)
  video counter-long.mp4 96x64 100 -c:v libx264 -preset veryfast -g 25
  local turn
  for turn in 90 270; do
    ffmpeg -nostdin -v error -y -i counter.mp4 -c copy -metadata:s:v:0 rotate=$turn counter-portrait$turn.mp4
    ffmpeg -nostdin -v error -y -i counter-portrait$turn.mp4 -fps_mode passthrough -f rawvideo -pix_fmt bgr24 counter-portrait$turn.mp4.bgr
  done
  # Cut by a stream copy: the samples from the key frame before the cut
  # stay, and an edit list drops them (67 frames play of 75).
  for turn in mp4 mov; do
    ffmpeg -nostdin -v error -y -ss 1.3 -i counter-long.mp4 -c copy counter-trimmed.$turn
    ffmpeg -nostdin -v error -y -i counter-trimmed.$turn -fps_mode passthrough -f rawvideo -pix_fmt bgr24 counter-trimmed.$turn.bgr
  done
  # A raw motion-JPEG stream of detailed frames, whose first frame alone
  # passes for a still picture.
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 10 -c:v mjpeg -f mjpeg testsrc.mjpeg
  ffmpeg -nostdin -v error -y -i testsrc.mjpeg -f rawvideo -pix_fmt bgr24 testsrc.mjpeg.bgr
}
derive videos:2 ffmpeg

# JPEG: honest files of every coding the JPEG library's own tools write,
# each beside that library's decode of it whole and at 1/8 (djpeg, as
# gzip-packed PNM files): a photograph of the material (1.5 megapixels)
# made progressive and arithmetic-coded by cjpeg, its own coefficients
# recoded by jpegtran, arithmetic-coded and by a legal script of 100 scans
# (the most the tools take), and a photograph of 13 megapixels recoded so,
# arithmetic-coded; line art, grey and colour, and grey by such a script;
# blank pages at 600 dpi (A4, 4961 x 7016) and a page with two short
# lines, baseline with the flattest tables, progressive and
# arithmetic-coded.
derive_jpeg-honest() {
  local photos="$cache/lomiri-wallpapers-16.04/usr/share/backgrounds" f i
  djpeg -pnm "$photos/Picture_1A_by_freespace.jpg" >photo-small.ppm
  cp "$photos/Picture_1A_by_freespace.jpg" photo-small.orig
  cp "$photos/Dragonfly_by_Bolly.jpg" photo-large.orig
  python3 - <<'PY'
def page(name, w, h, lines, channels=1):
    white = b'\xff' * (w * channels)
    rows = []
    for y in range(h):
        row = bytearray(white)
        for line in range(2 if lines else 0):
            if h // 10 + line * 90 <= y < h // 10 + line * 90 + 40:
                row[w // 8 * channels:(w // 8 + w // (3 + line)) * channels] = b'\0' * (w // (3 + line) * channels)
        rows.append(bytes(row))
    magic = b'P5' if channels == 1 else b'P6'
    open(name, 'wb').write(magic + b'\n%d %d\n255\n' % (w, h) + b''.join(rows))

def line_art(name, w, h, channels):
    ink = [b'\0' * channels] * 3
    if channels == 3:
        ink[1:] = [b'\x20\x30\xc0', b'\xc0\x10\x10']
    rows = [bytearray(b'\xff' * (w * channels)) for _ in range(h)]
    for k in range(0, w, 97):  # columns of 1 to 5 pixels
        for y in range(h):
            rows[y][k * channels:(k + 1 + k % 5) * channels] = ink[k % 3] * (1 + k % 5)
    for k in range(0, h, 61):  # rows of 1 to 3 pixels
        for y in range(k, min(h, k + 1 + k % 3)):
            rows[y][:] = ink[(k // 61) % 3] * w
    for y in range(h):  # a diagonal stroke and short dashes like text
        x = y * w // h
        rows[y][x * channels:min(w, x + 3) * channels] = ink[0] * (min(w, x + 3) - x)
        if (y // 12) % 4 == 1:
            for x0 in range(w // 2, w - 40, 23):
                rows[y][x0 * channels:(x0 + 14) * channels] = ink[0] * 14
    magic = b'P5' if channels == 1 else b'P6'
    open(name, 'wb').write(magic + b'\n%d %d\n255\n' % (w, h) + b''.join(bytes(r) for r in rows))

page('page-blank.pgm', 4961, 7016, False)
page('page-lines.pgm', 4961, 7016, True)
page('page-blank-colour.ppm', 4961, 7016, False, 3)
line_art('lineart.pgm', 2400, 1800, 1)
line_art('lineart-colour.ppm', 2400, 1800, 3)

# Legal scripts of 100 scans, the most the library's tools take: the DC
# coefficients first at a point transform of 10, refined bit by bit, then
# single AC coefficients and bands at a point transform of 1, refined.
def ac(c, first, refine):
    s = ['%d: %d %d 0 1;' % (c, k, k) for k in range(1, first)] + ['%d: %d 63 0 1;' % (c, first)]
    s += ['%d: %d %d 1 0;' % (c, k, k) for k in range(1, refine)] + ['%d: %d 63 1 0;' % (c, refine)]
    return s
def dc(comps):
    return ['%s: 0 0 0 10;' % comps] + ['%s: 0 0 %d %d;' % (comps, a + 1, a) for a in range(9, -1, -1)]
grey = dc('0') + ac(0, 63, 26)
colour = dc('0,1,2') + ac(0, 21, 20) + ac(1, 12, 12) + ac(2, 12, 12)
assert len(grey) == 100 and len(colour) == 100, (len(grey), len(colour))
open('scans-grey.txt', 'w').write('\n'.join(grey) + '\n')
open('scans-colour.txt', 'w').write('\n'.join(colour) + '\n')
PY
  for f in photo-small lineart lineart-colour; do
    i=$f.ppm
    [ -f "$i" ] || i=$f.pgm
    cjpeg -progressive "$i" >"$f-progressive.jpg" || return 1
    cjpeg -arithmetic "$i" >"$f-arithmetic.jpg" || return 1
  done
  for f in photo-small lineart lineart-colour; do
    i=$f.ppm
    [ -f "$i" ] || i=$f.pgm
    cjpeg -arithmetic -progressive "$i" >"$f-arithmetic-progressive.jpg" || return 1
  done
  jpegtran -arithmetic photo-small.orig >photo-small-recoded-arithmetic.jpg || return 1
  jpegtran -scans scans-colour.txt photo-small.orig >photo-small-scans100.jpg || return 1
  for f in photo-small photo-large; do
    jpegtran -arithmetic -scans scans-colour.txt "$f.orig" >"$f-scans100-arithmetic.jpg" ||
      return 1
  done
  jpegtran -scans scans-grey.txt lineart-arithmetic.jpg >lineart-scans100.jpg || return 1
  jpegtran -arithmetic -scans scans-grey.txt lineart-arithmetic.jpg \
    >lineart-scans100-arithmetic.jpg || return 1
  cjpeg -optimize page-blank.pgm >page-blank-optimized.jpg || return 1
  cjpeg -progressive page-blank.pgm >page-blank-progressive.jpg || return 1
  cjpeg -arithmetic page-blank.pgm >page-blank-arithmetic.jpg || return 1
  cjpeg -arithmetic -progressive page-blank.pgm >page-blank-arithmetic-progressive.jpg || return 1
  cjpeg -arithmetic page-blank-colour.ppm >page-blank-colour-arithmetic.jpg || return 1
  cjpeg -arithmetic page-lines.pgm >page-lines-arithmetic.jpg || return 1
  jpegtran -scans scans-grey.txt page-lines-arithmetic.jpg >page-lines-scans100.jpg || return 1
  rm -f ./*.ppm ./*.pgm ./*.orig scans-*.txt
  for f in *.jpg; do at_once jpeg_references "$f"; done
  together
}
# The JPEG library's decode of File, whole and at 1/8, as gzip-packed PNM.
jpeg_references() {
  djpeg -pnm "$1" | gzip -1 >"$1.pnm.gz" && djpeg -pnm -scale 1/8 "$1" | gzip -1 >"$1.8.pnm.gz"
}
[ -d "$cache/lomiri-wallpapers-16.04" ] && derive jpeg-honest libjpeg-turbo-progs python3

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

# JPEG 2000 and HD Photo as their own encoders write them at their most
# demanding legal settings: a camera photograph at 1536 x 1024 with every
# code-block size from 4 x 4 to 64 x 64 (the 4 x 4 single tile, and one of
# 8 x 8 precincts, at 1024 x 683 too), the smallest precincts the encoder
# writes, 100 layers, 10 levels, tiles and every progression; a blank
# 600-dpi A4 page and flat pictures, which code to a few hundred bytes.
# Beside each, its reference decoder's picture. The reader's bounds go by
# the sizes of the picture and of the file, so the photograph asks as much
# of them at this size as at its own 6 megapixels, where its encodes took
# twelve minutes of processor time.
derive_j2k-honest() {
  local f rates
  f="$cache/lomiri-wallpapers-16.04/usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg"
  at_once convert "$f" -resize '1536x1024!' photo.ppm
  at_once convert "$f" -resize '1024x683!' small.ppm
  python3 - <<'PY'
def grey(name, w, h, v):
    open(name, 'wb').write(b'P5\n%d %d\n255\n' % (w, h) + bytes([v]) * (w * h))
grey('a4.pgm', 4960, 7016, 255)
grey('flat4096.pgm', 4096, 4096, 128)
grey('flat8192.pnm', 8192, 8192, 128)
PY
  together || return 1
  rates=$(python3 -c "print(','.join('%.2f' % (400 / (i + 1) ** 0.85) for i in range(100)))")
  # The longest first, so that the others fill the processors beside them.
  at_once opj_compress -i photo.ppm -o photo-layers100.j2k -r "$rates"
  at_once opj_compress -i photo.ppm -o photo-b4-tiles1024.j2k -b 4,4 -t 1024,1024 -r 10
  at_once opj_compress -i photo.ppm -o photo-b8.j2k -b 8,8 -r 10
  at_once opj_compress -i small.ppm -o small-precincts8.j2k -c '[8,8]' -n 3
  at_once opj_compress -i small.ppm -o small-b4.j2k -b 4,4
  at_once opj_compress -i photo.ppm -o photo-b64.j2k -r 10
  at_once opj_compress -i photo.ppm -o photo-b32.j2k -b 32,32 -r 10
  at_once opj_compress -i photo.ppm -o photo-b16.j2k -b 16,16 -r 10
  at_once opj_compress -i photo.ppm -o photo-b4x64.j2k -b 4,64
  at_once opj_compress -i photo.ppm -o photo-b64x4.jp2 -b 64,4 -r 20
  at_once opj_compress -i photo.ppm -o photo-levels10.j2k -n 11 -r 10
  at_once opj_compress -i photo.ppm -o photo-tiles256-rpcl.j2k -t 256,256 -p RPCL -r 10
  at_once opj_compress -i photo.ppm -o photo-precincts-pcrl.j2k -c '[128,128],[64,64],[32,32]' -b 16,16 -p PCRL -r 10
  at_once opj_compress -i photo.ppm -o photo-cprl-layers5.jp2 -p CPRL -r 80,40,20,10,5
  at_once opj_compress -i a4.pgm -o a4-blank.j2k
  at_once opj_compress -i flat4096.pgm -o flat4096.j2k
  at_once JxrEncApp -i flat8192.pnm -o flat8192.jxr -q 0.9
  cp photo.ppm photo.pnm
  at_once JxrEncApp -i photo.pnm -o photo-q0.9.jxr -q 0.9
  at_once JxrEncApp -i photo.pnm -o photo-lossless.jxr -q 1
  together || return 1
  for f in *.j2k *.jp2; do at_once opj_decompress -i "$f" -o "$f.pnm"; done
  for f in *.jxr; do at_once JxrDecApp -i "$f" -o "$f.pnm"; done
  together || return 1
  rm photo.ppm photo.pnm small.ppm a4.pgm flat4096.pgm flat8192.pnm
} >/dev/null
[ -d "$cache/lomiri-wallpapers-16.04" ] && derive j2k-honest:2 libopenjp2-tools libjxr-tools imagemagick

# Photographs whose coding allows no read smaller than the picture within a
# look's budget, as a tile library meets them: 6000 x 4000 in a JPEG 2000
# code stream of no decomposition levels (one resolution), and 10500 x 10500
# arithmetic-coded by cjpeg (enlarged by ffmpeg: ImageMagick's policy holds
# no picture of that size).
derive_analysis-honest() {
  local f="$cache/lomiri-wallpapers-16.04/usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg"
  convert "$f" -resize '6000x4000!' photo6000.ppm || return 1
  opj_compress -i photo6000.ppm -o photo-6000x4000-levels0.jp2 -n 1 || return 1
  rm photo6000.ppm
  ffmpeg -loglevel error -i "$f" -vf scale=10500:10500 -frames:v 1 -c:v ppm -f image2 \
    photo10500.ppm || return 1
  cjpeg -arithmetic photo10500.ppm >photo-10500x10500-arithmetic.jpg || return 1
  rm photo10500.ppm
} >/dev/null
[ -d "$cache/lomiri-wallpapers-16.04" ] &&
  derive analysis-honest:1 libopenjp2-tools libjpeg-turbo-progs imagemagick ffmpeg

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
# plotting program's charts, the vector editor's drawings (with its own
# pictures of them) and the office suite's charts and pages, in every kind
# of metafile each writes, the two programs' charts of dense data
# (thousands of samples of noise and of random walks), and the plotting
# program's charts of many small figures (markers, dots, a colour map,
# error bars); a folder for each, made when missing. Making all six afresh takes about six minutes besides installing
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
derive metafiles-inkscape:2 inkscape imagemagick
derive metafiles-libreoffice libreoffice-draw libreoffice-calc python3-uno imagemagick
derive metafiles-libreoffice-dense libreoffice-calc python3-uno

wait
missing=$((missing + $(ls "$failed" | wc -l)))
[ "$missing" -gt 0 ] && [ "${CI:-}" = true ] && exit 1
exit 0
