#!/usr/bin/env bash
# The mosaic engine at poster sizes beside metapixel, in one run: libraries
# of 20,000 and 99,999 tiles (TILES, default "20000 99999"; 99,999 is the
# most a library cache holds, and a larger library is refused here before
# anything is made), grids of about 200 x 180 and 50 x 45 cells, with
# repeats allowed and with the variety setting nearest to metapixel's
# --distance=5, a 9600 x 6444 result, and the PNG and JPEG writes of that
# result beside libvips's.
#
# The source is mosaic-peers.sh's: Debian's Kleiber photograph cropped to
# 3:2 and resized to 2400 x 1600; the tiles bench/make-tile-library.sh N.
# The grids, as both programs can make them from that source:
# - 200 x 178 cells of 12 x 9 pixels (ours: 200 columns of cell width 12,
#   shape bar 178; metapixel: small images of 12 x 9, ceil(1600 / 9) = 178
#   rows), the poster grid of 20,000 tiles;
# - 200 x 201 cells of 12 x 8 (shape bar 190) for 99,999 tiles; metapixel
#   makes 200 rows of 12 x 8 from the source (its PSNR is taken on its own
#   grid);
# - 50 x 45 cells of 48 x 36 (shape bar 179), mosaic-peers.sh's grid;
# - 200 x 179 cells of 48 x 36, a 9600 x 6444 result; metapixel builds it
#   from the source stretched to 9600 x 6444 (its grid follows the source's
#   size).
# Repeats allowed: ours "Random tiles" at variety 1 (every cell its best
# tile), metapixel --distance=0 (its default keeps a distance). Variety: ours "Optimized variety" at
# 5, metapixel --distance=5 (see mosaic-peers.sh for how the two differ).
# Both with their defaults otherwise; ours on every processor, metapixel
# has one thread.
#
# Each build is a process of its own, measured by wait4: wall time,
# processor time (user and system, every thread together) and peak memory
# (max RSS), the best wall time of RUNS (default 3) with that run's
# processor time and the largest peak. Fidelity: the PSNR of the result
# against the source, both reduced to the cell grid (bench_mosaic psnr).
# Repetition: the pairs of cells sharing an edge that show the same tile
# (ours from the build, metapixel's from the protocol it writes with --out).
#
# metapixel-prepare scales every tile into a folder beside the library
# (metapixel-WxH/); that takes about half a minute per thousand tiles, so a
# folder once made is kept with the time it took and reused. For 99,999
# tiles metapixel's rows are left out unless its folder exists or
# PREPARE_LARGE=1 asks for it to be made (about an hour).
#
# The writers: the 9600 x 6444 mosaic written into memory as PNG (level 6,
# no row filter) and as JPEG (quality 90, 4:2:0, standard Huffman tables),
# ours through bench_mosaic encode, libvips's through its in-process
# harness, both from pixels in memory, best of RUNS, both allowed every
# processor (libvips's encoders run on one).
#
# The machine may be shared: the load average is printed with every table.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
tiles=${TILES:-20000 99999}
runs=${RUNS:-3}

for n in $tiles; do
  if [ "$n" -gt 99999 ]; then
    echo "mosaic-scale: a tile library holds at most 99,999 tiles (its cache has five-digit" \
      "fields); $n is refused" >&2
    exit 2
  fi
done

bash scripts/setup.sh metapixel libjpeg-turbo-progs libvips-dev >/dev/null

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_mosaic -j "${QP_JOBS:-3}" >/dev/null
harnesses=$(bash bench/peers/build.sh "$build/peers" vips)

photo=$(bash bench/source-photo.sh)

lists=()
for n in $tiles; do lists+=("$(bash bench/make-tile-library.sh "$n")"); done

/usr/bin/python3 - "$build/bench/bench_mosaic" "$harnesses/vips_harness" "$photo" "$runs" \
  "${PREPARE_LARGE:-0}" "${lists[@]}" <<'PY'
import os, re, shutil, subprocess, sys, tempfile, time

bench, vips, photo, runs, prepare_large, lists = (sys.argv[1], sys.argv[2], sys.argv[3],
                                                  int(sys.argv[4]), sys.argv[5] == "1",
                                                  sys.argv[6:])
SEED = 1

def run(cmd):
    """Wall seconds, processor seconds, peak MB and output of one process."""
    t0 = time.perf_counter()
    with tempfile.TemporaryFile() as errors:
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=errors)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        errors.seek(0)
        err = errors.read()
    seconds = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed: %s" % (cmd[0], err.decode(errors="replace").strip()[-500:]))
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, out.decode()

def best(cmd):
    results = [run(cmd) for _ in range(runs)]
    fastest = min(results, key=lambda r: r[0])
    return fastest[0], fastest[1], max(r[2] for r in results), fastest[3]

def field(out, name):
    words = out.split()
    return words[words.index(name) + 1]

def load():
    return "%.1f" % os.getloadavg()[0]

def protocol_neighbours(path):
    """Pairs of cells sharing an edge that hold the same image, from
    metapixel's protocol (one "(x y w h "file")" a cell)."""
    cells = {}
    for x, y, name in re.findall(r'\((\d+) (\d+) 1 1 "([^"]*)"\)', open(path).read()):
        cells[(int(x), int(y))] = name
    same = 0
    for (x, y), name in cells.items():
        same += cells.get((x + 1, y)) == name
        same += cells.get((x, y + 1)) == name
    return same

def prepared(tiles_dir, w, h, allowed):
    """metapixel's folder of small images, made once and kept; None when it
    is missing and may not be made now."""
    table = os.path.join(os.path.dirname(tiles_dir), "metapixel-%dx%d" % (w, h))
    if not os.path.exists(os.path.join(table, ".complete")):
        if not allowed:
            return None
        shutil.rmtree(table, ignore_errors=True)
        os.makedirs(table)
        s, _, mb, _ = run(["metapixel-prepare", "--width=%d" % w, "--height=%d" % h, tiles_dir,
                           table])
        with open(os.path.join(table, "prepare.measure"), "w") as f:
            f.write("seconds %.3f maxrss %d\n" % (s, mb * 1024))
        open(os.path.join(table, ".complete"), "w").close()
    return table

work = tempfile.mkdtemp(prefix="qp_mosaic_scale_")
try:
    source = os.path.join(work, "source.jpg")
    run([bench, "source", photo, source, "2400", "1600"])
    print("source: %s cropped to 3:2 and resized to 2400 x 1600; %d processors; builds best of %d"
          % (os.path.basename(photo), os.cpu_count(), runs))
    rows, notes = [], []
    poster = None
    for lst in lists:
        names = [l for l in open(lst, newline="").read().split("\r\n") if l]
        n = len(names)
        tiles_dir = os.path.dirname(names[0])
        cache = os.path.join(work, "library-%d.dat" % n)
        a_s, a_cpu, a_mb, _ = run([bench, "analyse", lst, cache, "--shape", "179"])
        notes.append("ours, %d tiles: analysis %.1f s (%.1f s processor), %.0f MB, load %s"
                     % (n, a_s, a_cpu, a_mb, load()))
        grids = ([(200, 12, 190, 8, "200 x 201")] if n > 20000 else
                 [(200, 12, 178, 9, "200 x 178"), (50, 48, 179, 36, "50 x 45"),
                  (200, 48, 179, 36, "9600 x 6444")])
        for columns, cell, shape, cell_h, label in grids:
            settings = [("repeats", "0", "1", ["--distance=0"])] + \
                ([] if label == "9600 x 6444" else [("variety 5", "1", "5", ["--distance=5"])])
            for name, method, variety, mp_args in settings:
                mosaic = os.path.join(work, "ours.png")
                b_s, b_cpu, b_mb, out = best([bench, "build", source, lst, cache, mosaic,
                                              "--columns", str(columns), "--cell", str(cell),
                                              "--shape", str(shape), "--method", method,
                                              "--variety", variety, "--seed", str(SEED)])
                c, r = int(field(out, "columns")), int(field(out, "rows"))
                psnr = float(field(run([bench, "psnr", source, mosaic, str(c), str(r)])[3],
                                   "psnr"))
                rows.append((n, label, name, "ours", b_s, b_cpu, b_mb, psnr,
                             int(field(out, "neighbours")), load()))
                notes.append("ours, %d tiles, %s, %s: build %.2f s, peak before the write %s MB,"
                             " write %.2f s, %s tiles loaded"
                             % (n, label, name, float(field(out, "build")),
                                field(out, "buildpeak"), float(field(out, "write")),
                                field(out, "loads")))
                if label == "9600 x 6444":
                    poster = os.path.join(work, "poster.png")
                    shutil.copy(mosaic, poster)
                table = prepared(tiles_dir, cell, cell_h, n <= 20000 or prepare_large)
                if table is None:
                    if name == "repeats":
                        notes.append("metapixel, %d tiles: left out, its small images are not"
                                     " prepared (PREPARE_LARGE=1 makes them)" % n)
                    continue
                mp_source, mp_columns, mp_rows = source, -(-2400 // cell), -(-1600 // cell_h)
                if label == "9600 x 6444":
                    # Stretched as our build stretches the source to its mosaic.
                    mp_source = os.path.join(work, "source-9600.png")
                    mp_columns, mp_rows = c, r
                    if not os.path.exists(mp_source):
                        run(["vips", "resize", source, mp_source, "4", "--vscale",
                             "%.6f" % (6444 / 1600)])
                mosaic = os.path.join(work, "metapixel.png")
                protocol = os.path.join(work, "metapixel.mxp")
                m_s, m_cpu, m_mb, _ = best(["metapixel", "--width=%d" % cell,
                                            "--height=%d" % cell_h] + mp_args +
                                           ["-l", table, "--out=" + protocol, "--metapixel",
                                            mp_source, mosaic])
                psnr = float(field(run([bench, "psnr", source, mosaic, str(mp_columns),
                                        str(mp_rows)])[3], "psnr"))
                rows.append((n, label, name, "metapixel", m_s, m_cpu, m_mb, psnr,
                             protocol_neighbours(protocol), load()))
                measured = open(os.path.join(table, "prepare.measure")).read()
                note = "metapixel, %d tiles, %dx%d: preparation %.0f s once, kept" % (
                    n, cell, cell_h, float(field(measured, "seconds")))
                if note not in notes:
                    notes.append(note)

    print()
    print("%6s %-12s %-9s %-10s | %8s %9s %8s | %8s %10s | %5s | %s" % (
        "tiles", "cells", "setting", "", "wall", "processor", "peak", "PSNR", "same-edge",
        "load", "ours / metapixel"))
    for i, (n, label, name, tool, s, cpu, mb, psnr, same, ld) in enumerate(rows):
        ratio = ""
        if tool == "metapixel" and rows[i - 1][3] == "ours":
            o = rows[i - 1]
            ratio = "wall %.3fx, processor %.3fx" % (o[4] / s, o[5] / cpu)
        print("%6d %-12s %-9s %-10s | %6.2f s %7.2f s %5.0f MB | %5.2f dB %10d | %5s | %s"
              % (n, label, name, tool, s, cpu, mb, psnr, same, ld, ratio))
    print()
    for note in notes:
        print(note)

    if poster:
        ppm = os.path.join(work, "poster.ppm")
        subprocess.run(["vips", "copy", poster, ppm], check=True)
        print("\nwriting the 9600 x 6444 mosaic into memory, best of %d, every processor allowed"
              % max(runs, 3))
        print("%-26s | %9s %9s %10s | %s" % ("", "ours", "(cpu)", "libvips", "libvips / ours"))
        for title, kind, setting, op in [("PNG, level 6, no filter", "png", "6", "pngencode"),
                                         ("JPEG, quality 90, 4:2:0", "jpeg", "90", "jpegencode")]:
            out = run([bench, "encode", poster, kind, setting, "--runs", str(max(runs, 3))])[3]
            ours, cpu = float(field(out, "best")), float(field(out, "cpu"))
            peer = float(field(run([vips, str(os.cpu_count()), str(max(runs, 3)), op, ppm,
                                    setting])[3], "best"))
            print("%-26s | %6.0f ms %6.0f ms %7.0f ms | %.2f  (load %s)"
                  % (title, ours, cpu, peer, peer / ours, load()))
    print("\nload average after: %s" % load())
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
