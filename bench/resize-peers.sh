#!/usr/bin/env bash
# Times our Lanczos resizes (bench_resize) against ImageMagick, libvips and
# Pillow on the same picture, every program on one core, and prints each
# peer's time beside ours with the ratio peer / ours (above 1: we are faster).
# A second part times the image library's resampler (bench_imagingproc) with
# every core against libvips and ImageMagick with every core: Lanczos and
# triangle to 25 % and to one pixel per 40 x 40 block.
# File reading and writing is kept out of the peers' figures: Pillow is timed
# in-process; ImageMagick and vips work on their own memory-mapped formats
# (MPC, .v) and the time of the same command cropping the output size out of
# the input (start-up, mapping the input, writing the output; for the
# enlargement, repeating pixels instead) is subtracted.
# The machine may be shared: every figure is the best of RUNS runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}

bash scripts/setup.sh imagemagick libvips-tools python3-pil

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_resize bench_imagingproc -j "${QP_JOBS:-3}" >/dev/null
bench="$build/bench/bench_resize"
procbench="$build/bench/bench_imagingproc"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-ppm "$tmp/big.ppm" 6000 4000
"$bench" --write-ppm "$tmp/small.ppm" 256 256
"$bench" --benchmark_repetitions="$runs" --benchmark_out="$tmp/ours.json" \
  --benchmark_out_format=json >/dev/null
"$procbench" --benchmark_filter=AllCores --benchmark_repetitions="$runs" \
  --benchmark_out="$tmp/proc.json" --benchmark_out_format=json >/dev/null

(export OMP_NUM_THREADS=1 MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1
QP_PEERS_LIB="$(cd "$(dirname "$0")" && pwd)" /usr/bin/python3 - "$tmp" "$runs" "$bench" <<'PY'
import json, os, subprocess, sys, time
from PIL import Image, ImageChops, ImageStat

tmp, runs, bench = sys.argv[1], int(sys.argv[2]), sys.argv[3]
cases = [  # name, our benchmark, input, width, height, scale
    ("24 MP to 25 %", "BM_Lanczos24MpTo25Percent", "big", 1500, 1000, 0.25),
    ("24 MP to 10 %", "BM_Lanczos24MpTo10Percent", "big", 600, 400, 0.1),
    ("256 to 1024", "BM_Lanczos256To1024", "small", 1024, 1024, 4.0),
]

sys.path.insert(0, os.environ["QP_PEERS_LIB"])
import peers
ours = peers.load_ours(os.path.join(tmp, "ours.json"))  # milliseconds
best = lambda cmd: peers.best(cmd, runs)

def p(name):
    return os.path.join(tmp, name)

for n in ("big", "small"):
    subprocess.run(["/usr/bin/convert", p(n + ".ppm"), p(n + ".mpc")], check=True)
    subprocess.run(["vips", "copy", p(n + ".ppm"), p(n + ".v")], check=True)

def magick(c):
    _, _, src, w, h, scale = c
    size = "%dx%d!" % (w, h)
    work = best(["/usr/bin/convert", p(src + ".mpc"), "-filter", "Lanczos", "-resize", size, p("o.mpc")])
    if scale < 1:
        crop = ["-crop", "%dx%d+0+0" % (w, h), "+repage"]
    else:  # the output is larger than the input: enlarge by repeating pixels
        crop = ["-sample", size]
    base = best(["/usr/bin/convert", p(src + ".mpc")] + crop + [p("o.mpc")])
    return work - base

def vips(c, gap=None):
    _, _, src, w, h, scale = c
    extra = [] if gap is None else ["--gap", str(gap)]
    work = best(["vips", "resize", p(src + ".v"), p("o.v"), str(scale), "--kernel", "lanczos3"] + extra)
    if scale < 1:
        base = best(["vips", "crop", p(src + ".v"), p("o.v"), "0", "0", str(w), str(h)])
    else:  # the output is larger than the input: enlarge by repeating pixels
        base = best(["vips", "zoom", p(src + ".v"), p("o.v"), str(int(scale)), str(int(scale))])
    return work - base

def pillow(c):
    _, _, src, w, h, _ = c
    im = Image.open(p(src + ".ppm")).convert("RGBA")
    im.load()
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        im.resize((w, h), Image.LANCZOS)
        times.append(time.perf_counter() - t0)
    return min(times) * 1000

rivals = [
    ("ImageMagick (convert -filter Lanczos -resize)", magick),
    ("libvips (vips resize --kernel lanczos3)", vips),
    ("libvips, no box pre-shrink (--gap 0)", lambda c: vips(c, 0)),
    ("Pillow (Image.resize, LANCZOS)", pillow),
]

print("one core; times in ms; ratio = peer / ours (above 1: ours is faster)")
for c in cases:
    mine = ours[c[1]]
    print("\n%s: ours %.1f ms" % (c[0], mine))
    for label, run in rivals:
        t = run(c)
        print("  %-48s %8.1f ms   ratio %5.2f" % (label, t, t / mine))
    # The same result? Mean and largest channel difference from Pillow's.
    _, _, src, w, h, _ = c
    sw, sh = Image.open(p(src + ".ppm")).size
    subprocess.run([bench, "--write-resized", p("ours.ppm"), str(sw), str(sh), str(w), str(h)],
                   check=True)
    d = ImageChops.difference(Image.open(p(src + ".ppm")).resize((w, h), Image.LANCZOS),
                              Image.open(p("ours.ppm")))
    print("  ours against Pillow: mean difference %.2f, largest %d (of 255)"
          % (sum(ImageStat.Stat(d).mean) / 3, max(e[1] for e in d.getextrema())))
PY
)

# ---- Every core: the image library's resampler against libvips and ImageMagick ----
QP_PEERS_LIB="$(cd "$(dirname "$0")" && pwd)" /usr/bin/python3 - "$tmp" "$runs" <<'PY'
import json, os, subprocess, sys, time

tmp, runs = sys.argv[1], int(sys.argv[2])
cases = [  # name, our benchmark, width, height, scale, vips kernel, ImageMagick filter
    ("Lanczos, 24 MP to 25 %", "BM_Lanczos24MpTo25PercentAllCores", 1500, 1000, 0.25,
     "lanczos3", "Lanczos"),
    ("triangle, 24 MP to 25 %", "BM_Triangle24MpTo25PercentAllCores", 1500, 1000, 0.25,
     "linear", "Triangle"),
    ("Lanczos, one pixel per 40 x 40", "BM_Lanczos24MpToBlocksOf40AllCores", 150, 100, 0.025,
     "lanczos3", "Lanczos"),
    ("triangle, one pixel per 40 x 40", "BM_Triangle24MpToBlocksOf40AllCores", 150, 100, 0.025,
     "linear", "Triangle"),
]

sys.path.insert(0, os.environ["QP_PEERS_LIB"])
import peers
ours = peers.load_ours(os.path.join(tmp, "proc.json"))  # milliseconds
best = lambda cmd: peers.best(cmd, runs)

def p(name):
    return os.path.join(tmp, name)

# Start-up, mapping the input and writing the output are subtracted as in
# the one-core part: the same command cropping the output size instead.
def magick(c):
    _, _, w, h, _, _, filt = c
    work = best(["/usr/bin/convert", p("big.mpc"), "-filter", filt, "-resize", "%dx%d!" % (w, h),
                 p("o.mpc")])
    base = best(["/usr/bin/convert", p("big.mpc"), "-crop", "%dx%d+0+0" % (w, h), "+repage",
                 p("o.mpc")])
    return work - base

def vips(c):
    _, _, w, h, scale, kernel, _ = c
    work = best(["vips", "resize", p("big.v"), p("o.v"), str(scale), "--kernel", kernel])
    base = best(["vips", "crop", p("big.v"), p("o.v"), "0", "0", str(w), str(h)])
    return work - base

print("\nevery core (%d processors); times in ms; ratio = peer / ours (above 1: ours is faster)"
      % os.cpu_count())
print("load average before this part: %.1f" % os.getloadavg()[0])
for c in cases:
    mine = ours[c[1]]
    print("\n%s: ours %.1f ms" % (c[0], mine))
    for label, run in (("libvips (vips resize)", vips), ("ImageMagick (convert -resize)", magick)):
        t = run(c)
        print("  %-32s %8.1f ms   ratio %5.2f" % (label, t, t / mine))
PY
