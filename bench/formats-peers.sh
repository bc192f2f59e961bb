#!/usr/bin/env bash
# Times our JPEG, PNG, GIF, TGA, PCX and PNM decode and encode of a
# 24-megapixel picture (bench_formats, in memory) against the same work
# in-process on the peers' side (bench/peers/ harnesses), everything on one
# core, and prints each side's wall and processor time with the ratios
# peer / ours (above 1: ours is faster). Both sides start from bytes or
# pixels in memory and end in pixels or bytes in memory; no file is read or
# written in the timing.
#  - JPEG decode of a quality-90 4:2:0 file to blue-green-red pixels with
#    the slow integer transform: the JPEG library alone (the floor: ours
#    calls the same library with the same settings), libvips and Pillow.
#  - JPEG encode at quality 90, 4:2:0 chroma, standard Huffman tables,
#    slow integer transform: the JPEG library alone (the floor), libvips
#    (chroma subsampling forced on, as it turns it off from quality 90) and
#    Pillow.
#  - PNG decode: the PNG library alone (the floor: ours reads through it,
#    one row a call, into blue-green-red rows), libvips and Pillow.
#  - PNG encode at level 6 with no row filter: the PNG library alone and
#    libvips (Pillow's encoder has no setting for the row filter, so it has
#    no encode row). Ours hands the PNG library finished chunks and deflates
#    the rows through zlib itself, in bands of about a megabyte, at the
#    library's settings: the library alone is no floor there, and the two
#    come out about even.
#  - GIF, TGA, PCX and PNM decode of our files and encode from pixels:
#    ImageMagick (MagickWand, one thread) and libvips where it has the
#    format (GIF decode, PNM both ways). GIF encode picks 256 colours on
#    both sides without dithering (our quantizer, ImageMagick's colour
#    tree) and codes them; TGA is run-length coded on both sides.
# The sides of a row run one after the other in each of RUNS repetitions
# (default 9), so that a change in the machine's speed falls on all of them
# alike; in each, a side's figure is the fastest of TRIES runs (default 3)
# in one process (ours: as many repetitions of one iteration). A ratio is
# the median of the repetitions' ratios, printed with their lowest and
# highest; where that spread holds 1, the row says "even" instead of a
# winner. Everything runs pinned to processor CORE (default the last); the
# load average is sampled throughout, as the machine may be shared, and
# the processor time, which leaves out the waits for the core that other
# programs cause, is the steadier figure then.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-9}
tries=${TRIES:-3}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh libvips-dev libjpeg62-turbo-dev libpng-dev python3-pil libmagickwand-dev

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_formats -j "${QP_JOBS:-3}" >/dev/null
bench="$build/bench/bench_formats"
harnesses=$(bash bench/peers/build.sh "$build/peers" vips jpeg png magick)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-files "$tmp"

/usr/bin/python3 - "$tmp" "$runs" "$tries" "$core" "$bench" "$harnesses" "$(pwd)/bench" <<'PY'
import os, sys

tmp, runs, tries, core, bench, harnesses, lib = sys.argv[1:8]
runs, tries, core = int(runs), int(tries), int(core)
sys.path.insert(0, lib)
import peers

watch = peers.LoadWatch()
p = lambda n: os.path.join(tmp, n)
h = lambda n: os.path.join(harnesses, n + "_harness")
vips_h, jpeg_h, png_h, magick_h = h("vips"), h("jpeg"), h("png"), h("magick")
pillow_h = ["/usr/bin/python3", os.path.join(lib, "peers", "pillow_harness.py")]
one = peers.one_thread_env()
side = lambda cmd: peers.harness(cmd, core, one)
t = str(tries)

print("one core (processor %d), 6000 x 4000, in memory; %d repetitions, each side the best of %d"
      " runs in each" % (core, runs, tries))
cases = [  # title, our benchmark, [(peer, command)]
    ("JPEG decode (quality 90, 4:2:0)", "BM_JpegDecode24Mp", [
        ("JPEG library alone", [jpeg_h, t, "decode", p("pic.jpg")]),
        ("libvips (jpegload_buffer)", [vips_h, "1", t, "jpegdecode", p("pic.jpg")]),
        ("Pillow (Image.open, load)", pillow_h + [t, "jpegdecode", p("pic.jpg")]),
    ]),
    ("JPEG encode (quality 90, 4:2:0)", "BM_JpegEncode24Mp", [
        ("JPEG library alone", [jpeg_h, t, "encode", p("pic.ppm"), "90"]),
        ("libvips (jpegsave_buffer)", [vips_h, "1", t, "jpegencode", p("pic.ppm"), "90"]),
        ("Pillow (save JPEG)", pillow_h + [t, "jpegencode", p("pic.ppm"), "90"]),
    ]),
    ("PNG decode", "BM_PngDecode24Mp", [
        ("PNG library alone", [png_h, t, "decode", p("pic.png")]),
        ("libvips (pngload_buffer)", [vips_h, "1", t, "pngdecode", p("pic.png")]),
        ("Pillow (Image.open, load)", pillow_h + [t, "pngdecode", p("pic.png")]),
    ]),
    ("PNG encode (level 6, no row filter)", "BM_PngEncode24Mp", [
        ("PNG library alone", [png_h, t, "encode", p("pic.ppm"), "6"]),
        ("libvips (pngsave_buffer)", [vips_h, "1", t, "pngencode", p("pic.ppm"), "6"]),
    ]),
    ("GIF decode (our 8-bit file)", "BM_GifDecode24Mp", [
        ("ImageMagick (ReadImageBlob)", [magick_h, "1", t, "decode", p("pic.gif"), "GIF"]),
        ("libvips (gifload_buffer)", [vips_h, "1", t, "gifdecode", p("pic.gif")]),
    ]),
    ("GIF encode (256 colours chosen, no dithering)", "BM_GifEncode24Mp", [
        ("ImageMagick (quantize, GetImageBlob)", [magick_h, "1", t, "encode", p("pic.ppm"), "GIF", "256"]),
    ]),
    ("TGA decode (run-length, 24 bits)", "BM_TgaDecode24Mp", [
        ("ImageMagick (ReadImageBlob)", [magick_h, "1", t, "decode", p("pic.tga"), "TGA"]),
    ]),
    ("TGA encode (run-length, 24 bits)", "BM_TgaEncode24Mp", [
        ("ImageMagick (GetImageBlob)", [magick_h, "1", t, "encode", p("pic.ppm"), "TGA", "0"]),
    ]),
    ("PCX decode (three planes)", "BM_PcxDecode24Mp", [
        ("ImageMagick (ReadImageBlob)", [magick_h, "1", t, "decode", p("pic.pcx"), "PCX"]),
    ]),
    ("PCX encode (three planes)", "BM_PcxEncode24Mp", [
        ("ImageMagick (GetImageBlob)", [magick_h, "1", t, "encode", p("pic.ppm"), "PCX", "0"]),
    ]),
    ("PNM decode (binary P6)", "BM_PnmDecode24Mp", [
        ("ImageMagick (ReadImageBlob)", [magick_h, "1", t, "decode", p("pic.ppm"), "PPM"]),
        ("libvips (ppmload_source)", [vips_h, "1", t, "ppmdecode", p("pic.ppm")]),
    ]),
    ("PNM encode (binary P6)", "BM_PnmEncode24Mp", [
        ("ImageMagick (GetImageBlob)", [magick_h, "1", t, "encode", p("pic.ppm"), "PPM", "0"]),
        ("libvips (ppmsave_target)", [vips_h, "1", t, "ppmencode", p("pic.ppm")]),
    ]),
]
for title, name, rows in cases:
    sides = [peers.ours(bench, name, tries, core, p("ours.json"))] + [side(c) for _, c in rows]
    figures = peers.interleave(sides, runs)
    peers.ratio_table(title, ("ours", figures[0]),
                      [(label, f) for (label, _), f in zip(rows, figures[1:])], width=36)
print("\nratio = peer ms / ours ms per repetition (above 1: ours is faster), of the wall and of"
      " the processor time: median and lowest-highest; %s" % watch.summary())
PY
