#!/usr/bin/env bash
# Times our resizes against libvips, ImageMagick and Pillow doing the same
# work, and prints each peer's time beside ours with the ratio peer / ours
# (above 1: ours is faster). Three parts:
#  1. One core, in memory, four channels: the bitmap library's kernel
#     resampler (bench_resize, Lanczos with three lobes) against the peers'
#     in-process harnesses (bench/peers/) with the same kernel and no box
#     pre-shrink (libvips' gap 0), on four channels (an opaque fourth band;
#     Pillow's RGBX, not premultiplied). ImageMagick weighs the colours by
#     the alpha channel it needs for a fourth band: a little more work. Each
#     result's difference from an exact float Lanczos is printed beside it
#     (at the edges the peers differ: Pillow and ImageMagick leave out the
#     taps beyond the picture instead of repeating its edge; libvips places
#     the samples of an enlargement otherwise, marked "shifted").
#  2. In memory, three channels: the image library's resampler
#     (bench_imagingproc) against the harnesses, on every core and on one;
#     Lanczos and triangle to 25 % and to one pixel per 40 x 40 block.
#     Pillow works on one thread only, so it has one-core rows only.
#  3. The whole pipeline as processes on both sides: read a 24-megapixel
#     JPEG file, decode it whole, Lanczos to 25 %, encode at quality 90 with
#     4:2:0 chroma, write the file (bench_pipeline against vips resize,
#     convert and a Pillow script), on one core and on every core.
# One-core rows run pinned to processor CORE (default the last) with every
# peer's thread pool set to one; every figure is the best of RUNS runs; the
# load average is printed with each part, as the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh libvips-dev libvips-tools libmagickwand-dev imagemagick python3-pil \
  python3-numpy

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_resize bench_imagingproc bench_pipeline bench_formats \
  -j "${QP_JOBS:-3}" >/dev/null
harnesses=$(bash bench/peers/build.sh "$build/peers" vips magick)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/bench_resize" --write-ppm "$tmp/big.ppm" 6000 4000
"$build/bench/bench_resize" --write-ppm "$tmp/small.ppm" 256 256
"$build/bench/bench_formats" --write-files "$tmp"

/usr/bin/python3 - "$tmp" "$runs" "$core" "$build/bench" "$harnesses" "$(pwd)/bench" <<'PY'
import os, subprocess, sys

tmp, runs, core, bench, harnesses, lib = sys.argv[1:7]
runs, core = int(runs), int(core)
sys.path.insert(0, lib)
import peers

p = lambda n: os.path.join(tmp, n)
vips_h, magick_h = os.path.join(harnesses, "vips_harness"), os.path.join(harnesses, "magick_harness")
pillow_h = ["/usr/bin/python3", os.path.join(lib, "peers", "pillow_harness.py")]
one = peers.one_thread_env()
cpus = len(os.sched_getaffinity(0))  # the processors this run may use, when pinned


def ours_json(program, flt, name, pin):
    return peers.ours_bench(os.path.join(bench, program), flt, runs, core if pin else None,
                            p(name))


def row(label, t, mine, extra=""):
    print("| %-44s | %9.1f | %6.2f |%s" % (label, t, t / mine, extra))


# ---- 1. One core, four channels, the bitmap library's resampler ----
print("## 1. One core (processor %d), in memory, 4 channels, Lanczos 3 lobes" % core)
print("load average %s; ratio = peer / ours (above 1: ours is faster)" % peers.load())
ours = ours_json("bench_resize", "Lanczos(24Mp|256)", "ours1.json", True)
cases = [  # name, our benchmark, input, width, height
    ("24 MP to 25 %", "BM_Lanczos24MpTo25Percent", "big", 1500, 1000),
    ("24 MP to 10 %", "BM_Lanczos24MpTo10Percent", "big", 600, 400),
    ("256 x 256 to 1024 x 1024", "BM_Lanczos256To1024", "small", 1024, 1024),
]
for name, ours_name, src, w, h in cases:
    srcpix = peers.read_ppm(p(src + ".ppm"))
    ref = peers.lanczos_reference(srcpix, w, h)
    subprocess.run([os.path.join(bench, "bench_resize"), "--write-resized", p("ours.ppm"),
                    str(srcpix.shape[1]), str(srcpix.shape[0]), str(w), str(h)], check=True)
    quality = lambda f: " %.2f / %3.0f |" % peers.difference(ref, peers.read_ppm(p(f)))
    mine = ours[ours_name]
    print("\n%s\n" % name)
    print("| %-44s | %9s | %6s | from exact float: mean / max |" % ("", "ms", "ratio"))
    print("|%s|%s|%s|%s|" % ("-" * 46, "-" * 11, "-" * 8, "-" * 30))
    row("ours (bitmap library, AVX2 passes)", mine, mine, quality("ours.ppm"))
    if ours_name + "Portable" in ours:
        row("ours, portable passes", ours[ours_name + "Portable"], mine, " same result |")
    args = [p(src + ".ppm"), p("peer.ppm"), str(w), str(h)]
    t = peers.harness(peers.pinned([vips_h, "1", str(runs), "resize"] + args + ["lanczos3", "4"],
                                   core), one)
    # When enlarging, libvips places its samples otherwise (the same kernel
    # and work, a result shifted from everyone else's).
    row("libvips (vips_resize lanczos3, gap 0)" + (" [shifted]" if w > srcpix.shape[1] else ""),
        t, mine, quality("peer.ppm"))
    t = peers.harness(peers.pinned(pillow_h + [str(runs), "resize"] + args + ["lanczos", "RGBX"],
                                   core), one)
    row("Pillow (Image.resize LANCZOS, RGBX)", t, mine, quality("peer.ppm"))
    t = peers.harness(peers.pinned([magick_h, "1", str(runs), "resize"] + args + ["lanczos", "4"],
                                   core), one)
    row("ImageMagick (MagickResizeImage Lanczos)", t, mine, quality("peer.ppm"))
print("\nload average after part 1: %s" % peers.load())

# ---- 2. Three channels, the image library's resampler, every core and one ----
cases = [  # name, our benchmark stem, width, height, vips kernel, ImageMagick and Pillow filter
    ("Lanczos, 24 MP to 25 %", "BM_Lanczos24MpTo25Percent", 1500, 1000, "lanczos3", "lanczos"),
    ("triangle, 24 MP to 25 %", "BM_Triangle24MpTo25Percent", 1500, 1000, "linear", "triangle"),
    ("Lanczos, one pixel per 40 x 40", "BM_Lanczos24MpToBlocksOf40", 150, 100, "lanczos3",
     "lanczos"),
    ("triangle, one pixel per 40 x 40", "BM_Triangle24MpToBlocksOf40", 150, 100, "linear",
     "triangle"),
]
for threads, label in ((cpus, "every core (%d)" % cpus), (1, "one core (processor %d)" % core)):
    print("\n## 2. %s, in memory, 3 channels: the image library's resampler" % label)
    print("load average %s; ratio = peer / ours (above 1: ours is faster)" % peers.load())
    pin = threads == 1
    suffix = "OneWorker" if pin else "AllCores"
    ours = ours_json("bench_imagingproc", suffix, "ours2.json", pin)
    env = one if pin else None
    for name, stem, w, h, kernel, filt in cases:
        mine = ours[stem + suffix]
        print("\n%s\n" % name)
        print("| %-44s | %9s | %6s |" % ("", "ms", "ratio"))
        print("|%s|%s|%s|" % ("-" * 46, "-" * 11, "-" * 8))
        row("ours (image library, %d thread%s)" % (threads, "s" if threads > 1 else ""), mine, mine)
        args = [p("big.ppm"), p("peer.ppm"), str(w), str(h)]
        t = peers.harness(peers.pinned([vips_h, str(threads), str(runs), "resize"] + args +
                                       [kernel, "3"], core if pin else None), env)
        row("libvips (vips_resize %s, gap 0)" % kernel, t, mine)
        t = peers.harness(peers.pinned([magick_h, str(threads), str(runs), "resize"] + args +
                                       [filt, "3"], core if pin else None), env)
        row("ImageMagick (MagickResizeImage %s)" % filt, t, mine)
        if pin:
            t = peers.harness(peers.pinned(pillow_h + [str(runs), "resize"] + args + [filt, "RGB"],
                                           core), env)
            row("Pillow (Image.resize %s, RGB)" % ("LANCZOS" if filt == "lanczos" else "BILINEAR"),
                t, mine)

# ---- 3. The whole pipeline as processes ----
pillow_script = ("import sys\nfrom PIL import Image\n"
                 "Image.open(sys.argv[1]).resize((1500, 1000), Image.LANCZOS)"
                 ".save(sys.argv[2], quality=90, subsampling=2)\n")
for threads, label in ((1, "one core (processor %d)" % core), (cpus, "every core (%d)" % cpus)):
    pin = threads == 1
    env = one if pin else dict(os.environ, VIPS_CONCURRENCY=str(cpus),
                                MAGICK_THREAD_LIMIT=str(cpus), OMP_NUM_THREADS=str(cpus))
    print("\n## 3. Whole pipeline as processes, %s" % label)
    print("JPEG file 6000 x 4000 -> decode -> Lanczos to 1500 x 1000 -> JPEG q90 4:2:0 file")
    print("load average %s; ratio = peer / ours (above 1: ours is faster)\n" % peers.load())
    print("| %-44s | %9s | %6s |" % ("", "ms", "ratio"))
    print("|%s|%s|%s|" % ("-" * 46, "-" * 11, "-" * 8))
    commands = [
        ("ours (bench_pipeline)", [os.path.join(bench, "bench_pipeline"), p("pic.jpg"),
                                   p("out.jpg"), "1500", "1000", str(threads)]),
        ("libvips (vips resize, gap 0)", ["vips", "resize", p("pic.jpg"),
                                          p("out.jpg") + "[Q=90,subsample-mode=on,strip]", "0.25",
                                          "--kernel", "lanczos3", "--gap", "0"]),
        ("ImageMagick (convert -resize)", ["convert", p("pic.jpg"), "-filter", "Lanczos",
                                           "-resize", "1500x1000!", "-quality", "90",
                                           "-sampling-factor", "2x2", "-strip", p("out.jpg")]),
    ]
    if pin:
        commands.append(("Pillow (python3 script)",
                         ["/usr/bin/python3", "-c", pillow_script, p("pic.jpg"), p("out.jpg")]))
    mine = None
    for name, cmd in commands:
        t = peers.best(peers.pinned(cmd, core if pin else None), runs, env)
        mine = mine or t
        row(name, t, mine)
print("\nload average at the end: %s" % peers.load())
PY
