#!/usr/bin/env bash
# Builds the same mosaic with our engine (bench_mosaic, headless) and with
# metapixel, in one run, for each library size in TILES (default "2000
# 10000"), and prints for each the wall time and peak memory (max RSS) of the
# preparation of the library and of the build, and the fidelity: the PSNR of
# the mosaic against the source, both reduced to the cell grid (50 x 45
# pixels, the mean of the area under each), computed the same way for both
# (bench_mosaic psnr).
#
# The source: a photograph of Debian's lomiri-wallpapers-20.04 (Kleiber by
# Lukas Baubkus, CC-BY-SA-3.0; a package the tile libraries do not draw on),
# cropped centred to 3:2 and resized to 2400 x 1600 by bench_mosaic. The
# tiles: bench/make-tile-library.sh N, JPEG crops of the photographs of three
# other wallpaper packages.
#
# Settings, the nearest the two programs have in common:
# - 50 x 45 cells of 48 x 36 pixels for both; the output is 2400 x 1620.
#   Ours: 50 columns of cell width 48 and the shape bar at 179 (cell aspect
#   1.346), which gives 45 rows of cells 36 high. metapixel: small images of
#   48 x 36 (--width/--height, prepared at that size); it makes
#   ceil(1600 / 36) = 45 rows and stretches the source to 2400 x 1620, as we
#   do (a height of 35 would give 46 rows of 1610 pixels).
# - Repeats: metapixel's --distance=5 keeps two instances of a small image at
#   least 5 cells apart, a hard rule over the whole run. Our nearest is the
#   "optimized variety" method with the variety bar at 5: after matching, 25
#   rounds move a cell that lies closer than 5 cells (centre distance) to an
#   earlier cell of the same tile to one of its good substitutes, keeping the
#   round with the least nearby repetition. It lowers repetition within 5
#   cells rather than forbidding it; the other options are the program's
#   defaults (quality bar 8: a luminance band of +-86, variety factor 50,
#   plain resize, no masks, no colouring), the seed fixed.
# - metapixel runs with its default metric (subpixel) and local search.
#
# Ours: "analyse" signs the tiles on every processor into a cache, "build"
# reads the cache, builds and writes a PNG; metapixel-prepare scales every
# tile into the small-image folder and its table, metapixel builds and writes
# a PNG. Each is a process of its own, measured by wait4 (wall time, max RSS).
# The builds are the best of RUNS (default 3), with the processor time (user
# and system, every thread) of that run; the preparations run once.
# metapixel-prepare is slow (about a minute per thousand tiles): its folder is
# kept beside the tile library (metapixel-48x36/) with the time and memory
# measured when it was made, and reused when the script runs again; delete it
# to measure anew. The machine may be shared: the load average is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
tiles=${TILES:-2000 10000}
runs=${RUNS:-3}

bash scripts/setup.sh metapixel libjpeg-turbo-progs

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_mosaic -j "${QP_JOBS:-3}" >/dev/null

photo=$(bash bench/source-photo.sh)

lists=()
for n in $tiles; do lists+=("$(bash bench/make-tile-library.sh "$n")"); done

/usr/bin/python3 - "$build/bench/bench_mosaic" "$photo" "$runs" "${lists[@]}" <<'PY'
import os, shutil, subprocess, sys, tempfile, time

bench, photo, runs, lists = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
COLUMNS, ROWS, CELL_W, CELL_H, SHAPE, VARIETY, SEED = 50, 45, 48, 36, 179, 5, 1

# Popen reaps its child with waitpid; wait4 first gives this child's own
# usage (RUSAGE_CHILDREN would be the largest of every child so far).
def run(cmd):
    t0 = time.perf_counter()
    with tempfile.TemporaryFile() as errors:
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=errors)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        errors.seek(0)
        err = errors.read()
    seconds = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s failed: %s" % (cmd[0], err.decode(errors="replace").strip()[-500:]))
    run.cpu = usage.ru_utime + usage.ru_stime
    return seconds, usage.ru_maxrss / 1024, out.decode()

def best(cmd):
    """The fastest wall time with its processor time, the largest peak."""
    results = []
    for _ in range(runs):
        results.append(run(cmd) + (run.cpu,))
    fastest = min(results, key=lambda r: r[0])
    best.cpu = fastest[3]
    return fastest[0], max(r[1] for r in results), fastest[2]

def field(out, name):
    words = out.split()
    return words[words.index(name) + 1]

work = tempfile.mkdtemp(prefix="qp_mosaic_peers_")
try:
    source = os.path.join(work, "source.jpg")
    run([bench, "source", photo, source, "2400", "1600"])
    print("source: %s cropped to 3:2 and resized to 2400 x 1600" % os.path.basename(photo))
    print("%d x %d cells of %d x %d; ours: optimized variety at 5, seed %d; "
          "metapixel: --distance=%d" % (COLUMNS, ROWS, CELL_W, CELL_H, SEED, VARIETY))
    print("builds: best of %d runs; %d processors, load average %.1f"
          % (runs, os.cpu_count(), os.getloadavg()[0]))
    rows = []
    for lst in lists:
        names = [l for l in open(lst, newline="").read().split("\r\n") if l]
        n = len(names)
        tiles = os.path.dirname(names[0])
        cache = os.path.join(work, "library-%d.dat" % n)

        a_s, a_mb, out = run([bench, "analyse", lst, cache, "--shape", str(SHAPE)])
        if int(field(out, "unreadable")):
            print("  %s tiles of %d unreadable" % (field(out, "unreadable"), n))
        mosaic = os.path.join(work, "ours-%d.png" % n)
        b_s, b_mb, out = best([bench, "build", source, lst, cache, mosaic,
                               "--columns", str(COLUMNS), "--cell", str(CELL_W),
                               "--shape", str(SHAPE), "--method", "1",
                               "--variety", str(VARIETY), "--seed", str(SEED)])
        if (int(field(out, "columns")), int(field(out, "rows"))) != (COLUMNS, ROWS):
            sys.exit("our grid is %s x %s" % (field(out, "columns"), field(out, "rows")))
        psnr = float(field(run([bench, "psnr", source, mosaic, str(COLUMNS), str(ROWS)])[2], "psnr"))
        rows.append(("ours", n, a_s, a_mb, "", b_s, best.cpu, b_mb, psnr,
                     "build %.2f s, write %.2f s, %s tiles loaded"
                     % (float(field(out, "build")), float(field(out, "write")), field(out, "loads"))))

        table = os.path.join(os.path.dirname(tiles), "metapixel-%dx%d" % (CELL_W, CELL_H))
        note = "prepared folder reused"
        if not os.path.exists(os.path.join(table, ".complete")):
            shutil.rmtree(table, ignore_errors=True)
            os.makedirs(table)
            p_s, p_mb, _ = run(["metapixel-prepare", "--width=%d" % CELL_W,
                                "--height=%d" % CELL_H, tiles, table])
            with open(os.path.join(table, "prepare.measure"), "w") as f:
                f.write("seconds %.3f maxrss %d\n" % (p_s, p_mb * 1024))
            open(os.path.join(table, ".complete"), "w").close()
            note = "prepared now"
        measured = open(os.path.join(table, "prepare.measure")).read()
        p_s, p_mb = float(field(measured, "seconds")), int(field(measured, "maxrss")) / 1024
        mosaic = os.path.join(work, "metapixel-%d.png" % n)
        m_s, m_mb, _ = best(["metapixel", "--width=%d" % CELL_W, "--height=%d" % CELL_H,
                             "--distance=%d" % VARIETY, "-l", table,
                             "--metapixel", source, mosaic])
        psnr = float(field(run([bench, "psnr", source, mosaic, str(COLUMNS), str(ROWS)])[2], "psnr"))
        rows.append(("metapixel", n, p_s, p_mb, note, m_s, best.cpu, m_mb, psnr, ""))

    print()
    print("%-10s %6s | %9s %8s | %9s %9s %8s | %9s | %7s" % (
        "", "tiles", "prepare", "peak", "build", "(cpu)", "peak", "whole", "PSNR"))
    for tool, n, p_s, p_mb, note, b_s, b_cpu, b_mb, psnr, extra in rows:
        print("%-10s %6d | %7.2f s %5.0f MB | %7.2f s (%5.2f s) %5.0f MB | %7.2f s | %5.2f dB"
              % (tool, n, p_s, p_mb, b_s, b_cpu, b_mb, p_s + b_s, psnr))
    print()
    for tool, n, p_s, p_mb, note, b_s, b_cpu, b_mb, psnr, extra in rows:
        if note or extra:
            print("%s, %d tiles: %s" % (tool, n, note or extra))
    print("load average after: %.1f" % os.getloadavg()[0])
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
