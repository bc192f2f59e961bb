#!/usr/bin/env bash
# Times our rotation, flip and crop (bench_geometry) against libvips and
# ImageMagick doing the same work in-process (bench/peers/), on every core
# and on one, on the same 24-megapixel picture in memory (6000 x 4000, 3
# bytes a pixel). Each side times the operation from the picture in memory
# to the whole result in memory:
#   - a quarter turn counter-clockwise (ours: Rotate 90 without antialiasing;
#     vips_rot; MagickRotateImage);
#   - 7 degrees counter-clockwise with bilinear and with bicubic sampling,
#     the whole turned picture on black (ours: Rotate with AntialiasMode 1
#     and 2; vips_similarity with its bilinear and bicubic interpolators;
#     MagickDistortImage SRT with the point filter and the bilinear and
#     Catmull-Rom interpolation);
#   - a left-right mirror (ours: FlipBitmap in place; vips_flip;
#     MagickFlopImage);
#   - a crop to 4000 x 3000 from (1000, 500) (ours: Crop; vips_crop;
#     MagickCropImage).
# Prints milliseconds and the ratio peer / ours (above 1: ours is faster).
# The three sides of a row run one after the other in each of RUNS
# repetitions (default 5), so that a change in the machine's speed falls on
# all of them alike; in each, a side's figure is the fastest of TRIES runs
# (default 3) in one process (ours: as many repetitions of one iteration). A
# ratio is the median of the repetitions' ratios, printed with their lowest
# and highest; where that spread holds 1, the row says "even" instead of a
# winner. The one-core rows run pinned to processor CORE (default the last)
# with one thread on every side (ours counts the processors it may use),
# and are given in processor time too, which leaves out the waits for the
# core that other programs on a shared machine cause; every-core rows share
# the machine with whatever else runs on it, so the load average is sampled
# throughout.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
tries=${TRIES:-3}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh libvips-dev libvips-tools libmagickwand-dev imagemagick

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_geometry -j "${QP_JOBS:-3}" >/dev/null
harnesses=$(bash bench/peers/build.sh "$build/peers" vips magick)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/bench_geometry" --write-ppm "$tmp/big.ppm"

/usr/bin/python3 - "$tmp" "$runs" "$tries" "$core" "$build/bench" "$harnesses" "$(pwd)/bench" <<'PY'
import os, sys

tmp, runs, tries, core, bench, harnesses, lib = sys.argv[1:8]
runs, tries, core = int(runs), int(tries), int(core)
sys.path.insert(0, lib)
import peers

watch = peers.LoadWatch()
cpus = os.cpu_count()
big = os.path.join(tmp, "big.ppm")
out = lambda n: os.path.join(tmp, n)
vips_h, magick_h = os.path.join(harnesses, "vips_harness"), os.path.join(harnesses, "magick_harness")
cases = [  # label, our benchmark, libvips geometry, ImageMagick geometry
    ("rotate 90", "BM_Rotate90", ["rot90"], ["rot90"]),
    ("rotate 7, bilinear", "BM_Rotate7Bilinear", ["similarity", "7", "bilinear"],
     ["distort", "7", "bilinear"]),
    ("rotate 7, bicubic", "BM_Rotate7Bicubic", ["similarity", "7", "bicubic"],
     ["distort", "7", "catrom"]),
    ("flip left-right", "BM_FlipHorizontal", ["flip"], ["flip"]),
    ("crop 4000 x 3000", "BM_Crop", ["crop", "1000", "500", "4000", "3000"],
     ["crop", "1000", "500", "4000", "3000"]),
]
print("%d repetitions, each side the best of %d runs in each; ratio = peer / ours per repetition"
      " (above 1: ours is faster): median and lowest-highest" % (runs, tries))
for threads, mode in ((cpus, "Every core (%d)" % cpus), (1, "One core (processor %d)" % core)):
    pin = core if threads == 1 else None
    env = peers.one_thread_env() if threads == 1 else None
    figures = []
    for _, name, vips_args, magick_args in cases:
        figures.append(peers.interleave([
            peers.ours(os.path.join(bench, "bench_geometry"), name, tries, pin, out("ours.json")),
            peers.harness([vips_h, str(threads), str(tries), "geometry", big, out("vips.ppm")] +
                          vips_args, pin, env),
            peers.harness([magick_h, str(threads), str(tries), "geometry", big, out("magick.ppm")] +
                          magick_args, pin, env)], runs))
    # Every core, the wall time is the figure; on one, the processor time too.
    for k, measure in [(0, "wall")] + ([(1, "processor")] if threads == 1 else []):
        print("\n## %s, in memory, 6000 x 4000, 3 bytes a pixel: %s time\n" % (mode, measure))
        print("| %-20s | %8s | %8s | %6s | %11s | %-6s | %11s | %6s | %11s | %-6s |"
              % ("", "ours ms", "libvips", "ratio", "low-high", "faster", "ImageMagick", "ratio",
                 "low-high", "faster"))
        print("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|" % ("-" * 22, "-" * 10, "-" * 10, "-" * 8, "-" * 13,
                                                   "-" * 8, "-" * 13, "-" * 8, "-" * 13, "-" * 8))
        for (label, _, _, _), sides in zip(cases, figures):
            mine, v, m = (peers.column(f, k) for f in sides)
            rv, rm = peers.Ratio(mine, v), peers.Ratio(mine, m)
            print("| %-20s | %8.1f | %8.1f | %6.2f | %11s | %-6s | %11.1f | %6.2f | %11s | %-6s |"
                  % (label, peers.median(mine), peers.median(v), rv.median, rv.spread(),
                     rv.faster(), peers.median(m), rm.median, rm.spread(), rm.faster()))
print("\n%s" % watch.summary())
PY
