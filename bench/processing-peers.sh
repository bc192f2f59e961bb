#!/usr/bin/env bash
# Times our colour operations (bench_processing, 6000 x 4000, three
# channels in memory) against the peers' in-process harnesses (bench/peers/)
# doing the same work, everything on one core, and prints each side's wall
# and processor time, and megapixels per processor second, with the ratios
# peer / ours in time (above 1: ours is faster).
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
# The sides of a row run one after the other in each of RUNS repetitions
# (default 5), so that a change in the machine's speed falls on all of them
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
runs=${RUNS:-5}
tries=${TRIES:-3}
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

/usr/bin/python3 - "$tmp" "$runs" "$tries" "$core" "$bench" "$harnesses" "$(pwd)/bench" <<'PY'
import os, sys

tmp, runs, tries, core, bench, harnesses, lib = sys.argv[1:8]
runs, tries, core = int(runs), int(tries), int(core)
sys.path.insert(0, lib)
import peers

watch = peers.LoadWatch()
p = lambda n: os.path.join(tmp, n)
vips_h, magick_h = os.path.join(harnesses, "vips_harness"), os.path.join(harnesses, "magick_harness")
pillow_h = ["/usr/bin/python3", os.path.join(lib, "peers", "pillow_harness.py")]
one = peers.one_thread_env()
mp = 6000 * 4000 / 1e6
picture = peers.read_ppm(p("big.ppm"))
t = str(tries)

print("one core (processor %d), 6000 x 4000, 3 channels in memory; %d repetitions, each side the"
      " best of %d runs in each" % (core, runs, tries))


def compare(title, name, ours_label, ours_cell, rows, measure):
    """Interleaves our benchmark Name with the peers' Rows (label, command,
    the file of its result) and prints the table, with megapixels a
    processor second and Measure (a heading, and the cell of a result file)
    beside each."""
    sides = [peers.ours(bench, name, tries, core, p("ours.json"))]
    sides += [peers.harness(cmd, core, one) for _, cmd, _ in rows]
    figures = peers.interleave(sides, runs)
    speed = lambda f: "%7.1f" % (mp / peers.median(peers.column(f, 1)) * 1000)
    cells = [(speed(figures[0]), ours_cell)]
    cells += [(speed(f), measure[1](out)) for (_, _, out), f in zip(rows, figures[1:])]
    peers.ratio_table(title, (ours_label, figures[0]),
                      [(label, f) for (label, _, _), f in zip(rows, figures[1:])],
                      extra=(("cpu MP/s", measure[0]), cells))


# Brightness 20 and saturation 30 in our tables' steps: 307 / 256 and 332 / 256.
b, k = 307 / 256, 332 / 256
matrix = [b * (k + (1 - k) / 3) if i == j else b * (1 - k) / 3 for i in range(3) for j in range(3)]
m = ["%.6f" % v for v in matrix]

# ---- Brightness, contrast, saturation ----
adjusted = peers.read_ppm(p("ours-adjusted.ppm"))
same = lambda f: "%.2f / %.0f" % peers.difference(adjusted, peers.read_ppm(p(f)))
compare("brightness 20, contrast 0, saturation 30 (the same colour matrix on every side)",
        "BM_BrightnessContrastSaturation24MP", "ours (mean mix and level table)", "0 / 0", [
            ("libvips (recomb, cast to bytes)",
             [vips_h, "1", t, "recomb", p("big.ppm"), p("vips.ppm")] + m, "vips.ppm"),
            ("Pillow (convert with the matrix)",
             pillow_h + [t, "recomb", p("big.ppm"), p("pillow.ppm")] + m, "pillow.ppm"),
            ("ImageMagick (colour matrix)",
             [magick_h, "1", t, "recomb", p("big.ppm"), p("magick.ppm")] + m, "magick.ppm"),
        ], ("from ours: mean / max", same))

# ---- 256 colours ----
quality = lambda f: "%.2f dB" % peers.psnr(picture, peers.read_ppm(p(f)))
compare("256 colours, no dithering (palette and mapping)", "BM_BoxQuantizer24MP",
        "ours (box splitting)", quality("ours-quantized.ppm"), [
            ("Pillow (median cut)",
             pillow_h + [t, "quantize", p("big.ppm"), p("pillow.ppm"), "256"], "pillow.ppm"),
            ("ImageMagick (colour tree: other algorithm)",
             [magick_h, "1", t, "quantize", p("big.ppm"), p("magick.ppm"), "256"], "magick.ppm"),
        ], ("PSNR against the picture", quality))
print("\nratio = peer ms / ours ms per repetition (above 1: ours is faster), of the wall and of"
      " the processor time: median and lowest-highest; %s" % watch.summary())
PY
