#!/usr/bin/env bash
# Times our resizes against libvips, ImageMagick and Pillow doing the same
# work, and prints each side's time with the ratio peer / ours (above 1:
# ours is faster), of the wall time and, on one core, of the processor time
# too. Three parts:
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
# The sides of a row run one after the other in each of RUNS repetitions
# (default 5), so that a change in the machine's speed falls on all of them
# alike; in each, a side's figure is the fastest of TRIES runs (default 3),
# in one process for the in-memory parts (ours: as many repetitions of one
# iteration) and as that many processes for the pipeline. A ratio is the
# median of the repetitions' ratios, printed with their lowest and highest;
# where that spread holds 1, the row says "even" instead of a winner.
# One-core rows run pinned to processor CORE (default the last) with every
# peer's thread pool set to one; the load average is sampled throughout, as
# the machine may be shared, and the processor time of the one-core rows,
# which leaves out the waits for the core that other programs cause, is the
# steadier figure then.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
tries=${TRIES:-3}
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

/usr/bin/python3 - "$tmp" "$runs" "$tries" "$core" "$build/bench" "$harnesses" "$(pwd)/bench" <<'PY'
import os, subprocess, sys

tmp, runs, tries, core, bench, harnesses, lib = sys.argv[1:8]
runs, tries, core = int(runs), int(tries), int(core)
sys.path.insert(0, lib)
import peers

watch = peers.LoadWatch()
p = lambda n: os.path.join(tmp, n)
vips_h, magick_h = os.path.join(harnesses, "vips_harness"), os.path.join(harnesses, "magick_harness")
pillow_h = ["/usr/bin/python3", os.path.join(lib, "peers", "pillow_harness.py")]
one = peers.one_thread_env()
cpus = len(os.sched_getaffinity(0))  # the processors this run may use, when pinned
t = str(tries)
print("%d repetitions, each side the best of %d runs in each; ratio = peer / ours per repetition"
      " (above 1: ours is faster), of the wall and on one core of the processor time: median and"
      " lowest-highest" % (runs, tries))


def ours(program, name, pin):
    return peers.ours(os.path.join(bench, program), name, tries, core if pin else None,
                      p("ours.json"))


# ---- 1. One core, four channels, the bitmap library's resampler ----
print("\n## 1. One core (processor %d), in memory, 4 channels, Lanczos 3 lobes" % core)
cases = [  # name, our benchmark, input, width, height
    ("24 MP to 25 %", "BM_Lanczos24MpTo25Percent", "big", 1500, 1000),
    ("24 MP to 10 %", "BM_Lanczos24MpTo10Percent", "big", 600, 400),
    ("256 x 256 to 1024 x 1024", "BM_Lanczos256To1024", "small", 1024, 1024),
]
for name, ours_name, src, w, h in cases:
    srcpix = peers.read_ppm(p(src + ".ppm"))
    args = lambda out: [p(src + ".ppm"), p(out), str(w), str(h)]
    # When enlarging, libvips places its samples otherwise (the same kernel
    # and work, a result shifted from everyone else's).
    shifted = " [shifted]" if w > srcpix.shape[1] else ""
    rows = [("libvips (vips_resize lanczos3, gap 0)" + shifted, "vips.ppm",
             [vips_h, "1", t, "resize"] + args("vips.ppm") + ["lanczos3", "4"]),
            ("Pillow (Image.resize LANCZOS, RGBX)", "pillow.ppm",
             pillow_h + [t, "resize"] + args("pillow.ppm") + ["lanczos", "RGBX"]),
            ("ImageMagick (MagickResizeImage Lanczos)", "magick.ppm",
             [magick_h, "1", t, "resize"] + args("magick.ppm") + ["lanczos", "4"])]
    sides = [ours("bench_resize", ours_name, True)]
    portable = ours_name == "BM_Lanczos24MpTo25Percent"
    if portable:
        sides.append(ours("bench_resize", ours_name + "Portable", True))
    sides += [peers.harness(cmd, core, one) for _, _, cmd in rows]
    figures = peers.interleave(sides, runs)
    ref = peers.lanczos_reference(srcpix, w, h)
    subprocess.run([os.path.join(bench, "bench_resize"), "--write-resized", p("ours.ppm"),
                    str(srcpix.shape[1]), str(srcpix.shape[0]), str(w), str(h)], check=True)
    quality = lambda f: "%.2f / %3.0f" % peers.difference(ref, peers.read_ppm(p(f)))
    table = [("ours, portable passes", figures[1], "portable")] if portable else []
    cells = [(quality("ours.ppm"),)] + ([("same result",)] if portable else [])
    for (label, out, _), f in zip(rows, figures[len(sides) - len(rows):]):
        table.append((label, f))
        cells.append((quality(out),))
    peers.ratio_table(name, ("ours (bitmap library, AVX2 passes)", figures[0]), table,
                      width=48, extra=(("from exact float: mean / max",), cells))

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
    pin = threads == 1
    suffix = "OneWorker" if pin else "AllCores"
    env = one if pin else None
    for name, stem, w, h, kernel, filt in cases:
        args = [p("big.ppm"), p("peer.ppm"), str(w), str(h)]
        rows = [("libvips (vips_resize %s, gap 0)" % kernel,
                 [vips_h, str(threads), t, "resize"] + args + [kernel, "3"]),
                ("ImageMagick (MagickResizeImage %s)" % filt,
                 [magick_h, str(threads), t, "resize"] + args + [filt, "3"])]
        if pin:
            rows.append(("Pillow (Image.resize %s, RGB)" % ("LANCZOS" if filt == "lanczos" else
                                                            "BILINEAR"),
                         pillow_h + [t, "resize"] + args + [filt, "RGB"]))
        sides = [ours("bench_imagingproc", stem + suffix, pin)]
        sides += [peers.harness(cmd, core if pin else None, env) for _, cmd in rows]
        figures = peers.interleave(sides, runs)
        peers.ratio_table(name, ("ours (image library, %d thread%s)"
                                 % (threads, "s" if threads > 1 else ""), figures[0]),
                          [(l, f) for (l, _), f in zip(rows, figures[1:])], cpu=pin)

# ---- 3. The whole pipeline as processes ----
pillow_script = ("import sys\nfrom PIL import Image\n"
                 "Image.open(sys.argv[1]).resize((1500, 1000), Image.LANCZOS)"
                 ".save(sys.argv[2], quality=90, subsampling=2)\n")
for threads, label in ((1, "one core (processor %d)" % core), (cpus, "every core (%d)" % cpus)):
    pin = threads == 1
    env = one if pin else dict(os.environ, VIPS_CONCURRENCY=str(cpus),
                                MAGICK_THREAD_LIMIT=str(cpus), OMP_NUM_THREADS=str(cpus))
    print("\n## 3. Whole pipeline as processes, %s" % label)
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
    figures = peers.interleave([peers.process(cmd, tries, core if pin else None, env)
                                for _, cmd in commands], runs)
    peers.ratio_table("JPEG file 6000 x 4000 -> decode -> Lanczos to 1500 x 1000 -> JPEG q90 4:2:0"
                      " file", (commands[0][0], figures[0]),
                      [(l, f) for (l, _), f in zip(commands[1:], figures[1:])], cpu=pin)
print("\n%s" % watch.summary())
PY
