#!/usr/bin/env bash
# Times our colour operations (bench_processing, 6000 x 4000, three
# channels in memory) against the peers' in-process harnesses (bench/peers/)
# doing the same work, everything on one core, and prints megapixels per
# second with the ratio ours / peer in speed (above 1: ours is faster).
#  - Brightness 20, contrast 0, saturation 30: ours is a mix of each channel
#    with the pixel's mean and a level table, which is the colour matrix
#    1.2 x (1.3 I + (1 - 1.3) / 3) (in our tables' steps of 1/256). The peers
#    apply that matrix (libvips' recomb, Pillow's convert with a matrix,
#    ImageMagick's colour matrix); each result's difference from ours says
#    that it is the same operation.
#  - 256 colours without dithering: ours splits boxes of the colour space;
#    Pillow's median cut does the same kind of work, ImageMagick's colour
#    tree a different one (libvips has no quantizer of its own). Beside each
#    time stands the PSNR of its result against the picture, since the
#    results differ.
# Every figure is the best of RUNS runs, all pinned to processor CORE
# (default the last); the load average is printed, as the machine may be
# shared.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh libvips-dev libmagickwand-dev python3-pil python3-numpy

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_processing -j "${QP_JOBS:-3}" >/dev/null
bench="$build/bench/bench_processing"
harnesses=$(bash bench/peers/build.sh "$build/peers" vips magick)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-ppm "$tmp/big.ppm"
"$bench" --write-adjusted "$tmp/ours-adjusted.ppm"
"$bench" --write-quantized "$tmp/ours-quantized.ppm"

/usr/bin/python3 - "$tmp" "$runs" "$core" "$bench" "$harnesses" "$(pwd)/bench" <<'PY'
import os, sys

tmp, runs, core, bench, harnesses, lib = sys.argv[1:7]
runs, core = int(runs), int(core)
sys.path.insert(0, lib)
import peers

p = lambda n: os.path.join(tmp, n)
vips_h, magick_h = os.path.join(harnesses, "vips_harness"), os.path.join(harnesses, "magick_harness")
pillow_h = ["/usr/bin/python3", os.path.join(lib, "peers", "pillow_harness.py")]
one = peers.one_thread_env()
mp = 6000 * 4000 / 1e6
picture = peers.read_ppm(p("big.ppm"))

print("one core (processor %d), 6000 x 4000, 3 channels in memory; load average %s"
      % (core, peers.load()))
ours = peers.ours_bench(bench, ".", runs, core, p("ours.json"))

# Brightness 20 and saturation 30 in our tables' steps: 307 / 256 and 332 / 256.
b, k = 307 / 256, 332 / 256
matrix = [b * (k + (1 - k) / 3) if i == j else b * (1 - k) / 3 for i in range(3) for j in range(3)]
m = ["%.6f" % v for v in matrix]


def table(title, mine, rows, measure):
    print("\n%s\n" % title)
    print("| %-44s | %8s | %7s | %6s | %s |" % ("", "ms", "MP/s", "ratio", measure))
    print("|%s|%s|%s|%s|%s|" % ("-" * 46, "-" * 10, "-" * 9, "-" * 8, "-" * (len(measure) + 2)))
    for label, t, quality in rows:
        print("| %-44s | %8.1f | %7.1f | %6.2f | %s |" % (label, t, mp / t * 1000, t / mine, quality))


def run(cmd):
    return peers.harness(peers.pinned(cmd, core), one)


# ---- Brightness, contrast, saturation ----
adjusted = peers.read_ppm(p("ours-adjusted.ppm"))
same = lambda f: "%.2f / %.0f" % peers.difference(adjusted, peers.read_ppm(p(f)))
mine = ours["BM_BrightnessContrastSaturation24MP"]
rows = [("ours (mean mix and level table)", mine, "0 / 0")]
t = run([vips_h, "1", str(runs), "recomb", p("big.ppm"), p("peer.ppm")] + m)
rows.append(("libvips (recomb, cast to bytes)", t, same("peer.ppm")))
t = run(pillow_h + [str(runs), "recomb", p("big.ppm"), p("peer.ppm")] + m)
rows.append(("Pillow (convert with the matrix)", t, same("peer.ppm")))
t = run([magick_h, "1", str(runs), "recomb", p("big.ppm"), p("peer.ppm")] + m)
rows.append(("ImageMagick (colour matrix)", t, same("peer.ppm")))
table("brightness 20, contrast 0, saturation 30 (the same colour matrix on every side)", mine,
      rows, "from ours: mean / max")

# ---- 256 colours ----
quality = lambda f: "%.2f dB" % peers.psnr(picture, peers.read_ppm(p(f)))
mine = ours["BM_BoxQuantizer24MP"]
rows = [("ours (box splitting)", mine, quality("ours-quantized.ppm"))]
t = run(pillow_h + [str(runs), "quantize", p("big.ppm"), p("peer.ppm"), "256"])
rows.append(("Pillow (median cut)", t, quality("peer.ppm")))
t = run([magick_h, "1", str(runs), "quantize", p("big.ppm"), p("peer.ppm"), "256"])
rows.append(("ImageMagick (colour tree: other algorithm)", t, quality("peer.ppm")))
table("256 colours, no dithering (palette and mapping)", mine, rows, "PSNR against the picture")
print("\nratio = peer ms / ours ms (above 1: ours is faster); load average after: %s"
      % peers.load())
PY
