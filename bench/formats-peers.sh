#!/usr/bin/env bash
# Times our JPEG, PNG, GIF, TGA, PCX and PNM decode and encode of a 24-megapixel picture
# (bench_formats, in memory) against the same work in-process on the peers'
# side (bench/peers/ harnesses), everything on one core, and prints each
# peer's time beside ours with the ratio peer / ours (above 1: ours is
# faster). Both sides start from bytes or pixels in memory and end in
# pixels or bytes in memory; no file is read or written in the timing.
#  - JPEG decode of a quality-90 4:2:0 file to blue-green-red pixels with
#    the slow integer transform: the JPEG library alone (the floor: ours
#    calls the same library with the same settings), libvips and Pillow.
#  - JPEG encode at quality 90, 4:2:0 chroma, standard Huffman tables,
#    slow integer transform: the JPEG library alone, libvips (chroma
#    subsampling forced on, as it turns it off from quality 90) and Pillow.
#  - PNG decode, and PNG encode at level 6 with no row filter: libvips
#    (Pillow's encoder has no setting for the row filter, so it has no
#    encode row).
#  - GIF, TGA, PCX and PNM decode of our files and encode from pixels:
#    ImageMagick (MagickWand, one thread) and libvips where it has the
#    format (GIF decode, PNM both ways). GIF encode picks 256 colours on
#    both sides without dithering (our quantizer, ImageMagick's colour
#    tree) and codes them; TGA is run-length coded on both sides.
# Every figure is the best of RUNS runs, pinned to processor CORE (default
# the last); the load average is printed, as the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh libvips-dev libjpeg62-turbo-dev python3-pil libmagickwand-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_formats -j "${QP_JOBS:-3}" >/dev/null
bench="$build/bench/bench_formats"
harnesses=$(bash bench/peers/build.sh "$build/peers" vips jpeg magick)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-files "$tmp"

/usr/bin/python3 - "$tmp" "$runs" "$core" "$bench" "$harnesses" "$(pwd)/bench" <<'PY'
import os, sys

tmp, runs, core, bench, harnesses, lib = sys.argv[1:7]
runs, core = int(runs), int(core)
sys.path.insert(0, lib)
import peers

p = lambda n: os.path.join(tmp, n)
vips_h, jpeg_h = os.path.join(harnesses, "vips_harness"), os.path.join(harnesses, "jpeg_harness")
magick_h = os.path.join(harnesses, "magick_harness")
pillow_h = ["/usr/bin/python3", os.path.join(lib, "peers", "pillow_harness.py")]
one = peers.one_thread_env()
run = lambda cmd: peers.harness(peers.pinned(cmd, core), one)
r = str(runs)

print("one core (processor %d), 6000 x 4000, in memory; load average %s" % (core, peers.load()))
ours = peers.ours_bench(bench, ".", runs, core, p("ours.json"))
cases = [  # title, our benchmark, [(peer, command)]
    ("JPEG decode (quality 90, 4:2:0)", "BM_JpegDecode24Mp", [
        ("JPEG library alone", [jpeg_h, r, "decode", p("pic.jpg")]),
        ("libvips (jpegload_buffer)", [vips_h, "1", r, "jpegdecode", p("pic.jpg")]),
        ("Pillow (Image.open, load)", pillow_h + [r, "jpegdecode", p("pic.jpg")]),
    ]),
    ("JPEG encode (quality 90, 4:2:0)", "BM_JpegEncode24Mp", [
        ("JPEG library alone", [jpeg_h, r, "encode", p("pic.ppm"), "90"]),
        ("libvips (jpegsave_buffer)", [vips_h, "1", r, "jpegencode", p("pic.ppm"), "90"]),
        ("Pillow (save JPEG)", pillow_h + [r, "jpegencode", p("pic.ppm"), "90"]),
    ]),
    ("PNG decode", "BM_PngDecode24Mp", [
        ("libvips (pngload_buffer)", [vips_h, "1", r, "pngdecode", p("pic.png")]),
        ("Pillow (Image.open, load)", pillow_h + [r, "pngdecode", p("pic.png")]),
    ]),
    ("PNG encode (level 6, no row filter)", "BM_PngEncode24Mp", [
        ("libvips (pngsave_buffer)", [vips_h, "1", r, "pngencode", p("pic.ppm"), "6"]),
    ]),
    ("GIF decode (our 8-bit file)", "BM_GifDecode24Mp", [
        ("ImageMagick (ReadImageBlob)", [magick_h, "1", r, "decode", p("pic.gif"), "GIF"]),
        ("libvips (gifload_buffer)", [vips_h, "1", r, "gifdecode", p("pic.gif")]),
    ]),
    ("GIF encode (256 colours chosen, no dithering)", "BM_GifEncode24Mp", [
        ("ImageMagick (quantize, GetImageBlob)", [magick_h, "1", r, "encode", p("pic.ppm"), "GIF", "256"]),
    ]),
    ("TGA decode (run-length, 24 bits)", "BM_TgaDecode24Mp", [
        ("ImageMagick (ReadImageBlob)", [magick_h, "1", r, "decode", p("pic.tga"), "TGA"]),
    ]),
    ("TGA encode (run-length, 24 bits)", "BM_TgaEncode24Mp", [
        ("ImageMagick (GetImageBlob)", [magick_h, "1", r, "encode", p("pic.ppm"), "TGA", "0"]),
    ]),
    ("PCX decode (three planes)", "BM_PcxDecode24Mp", [
        ("ImageMagick (ReadImageBlob)", [magick_h, "1", r, "decode", p("pic.pcx"), "PCX"]),
    ]),
    ("PCX encode (three planes)", "BM_PcxEncode24Mp", [
        ("ImageMagick (GetImageBlob)", [magick_h, "1", r, "encode", p("pic.ppm"), "PCX", "0"]),
    ]),
    ("PNM decode (binary P6)", "BM_PnmDecode24Mp", [
        ("ImageMagick (ReadImageBlob)", [magick_h, "1", r, "decode", p("pic.ppm"), "PPM"]),
        ("libvips (ppmload_source)", [vips_h, "1", r, "ppmdecode", p("pic.ppm")]),
    ]),
    ("PNM encode (binary P6)", "BM_PnmEncode24Mp", [
        ("ImageMagick (GetImageBlob)", [magick_h, "1", r, "encode", p("pic.ppm"), "PPM", "0"]),
        ("libvips (ppmsave_target)", [vips_h, "1", r, "ppmencode", p("pic.ppm")]),
    ]),
]
for title, name, rows in cases:
    mine = ours[name]
    print("\n%s\n" % title)
    print("| %-30s | %8s | %6s |" % ("", "ms", "ratio"))
    print("|%s|%s|%s|" % ("-" * 32, "-" * 10, "-" * 8))
    print("| %-30s | %8.1f | %6.2f |" % ("ours", mine, 1.0))
    for label, cmd in rows:
        t = run(cmd)
        print("| %-30s | %8.1f | %6.2f |" % (label, t, t / mine))
print("\nratio = peer ms / ours ms (above 1: ours is faster); load average after: %s"
      % peers.load())
PY
