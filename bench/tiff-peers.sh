#!/usr/bin/env bash
# Times our TIFF decode and encode of a 24-megapixel picture in four codings
# (uncompressed; LZW with the horizontal predictor; deflate at level 6;
# JPEG at quality 90 in YCbCr 4:2:0) beside libvips and libtiff's tiffcp,
# everything on one core, and prints each peer's time beside ours with the
# ratio peer / ours (above 1: ours is faster).
#  - In memory (bench_formats against bench/peers/vips_harness): the decode
#    goes from the file's bytes in memory to pixels in memory, the encode
#    from pixels in memory to a buffer; every row decodes the same file,
#    written by our writer in strips of half a megabyte.
#  - As processes (bench_formats --convert against tiffcp): one program run
#    that reads a TIFF file and writes it again: decoding a coding is a copy
#    of that file written uncompressed, encoding it a copy of the
#    uncompressed file written in that coding (tiffcp's deflate through zlib,
#    as ours, rather than its default libdeflate).
# Every figure is the best of RUNS runs, pinned to processor CORE (default
# the last); the load average is printed, as the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh libvips-dev libtiff-tools

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_formats -j "${QP_JOBS:-3}" >/dev/null
bench="$build/bench/bench_formats"
harnesses=$(bash bench/peers/build.sh "$build/peers" vips)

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
vips_h = os.path.join(harnesses, "vips_harness")
one = peers.one_thread_env()
r = str(runs)
# tiffcp writes JPEG strips of a multiple of 16 rows only.
codings = [("none", 0, ["-c", "none"]), ("lzw", 5, ["-c", "lzw:2"]),
           ("deflate", 9, ["-c", "zip:p6:s0"]), ("jpeg", 7, ["-c", "jpeg:90", "-r", "16"])]

print("one core (processor %d), 6000 x 4000 RGB, 8 bits; load average %s" % (core, peers.load()))
ours = peers.ours_bench(bench, "BM_Tiff", runs, core, p("ours.json"))

def table(title, rows):
    print("\n%s\n" % title)
    print("| %-12s | %9s | %9s | %9s | %6s |" % ("coding", "ours ms", "peer", "peer ms", "ratio"))
    print("|%s|%s|%s|%s|%s|" % ("-" * 14, "-" * 11, "-" * 11, "-" * 11, "-" * 8))
    for coding, mine, label, theirs in rows:
        print("| %-12s | %9.1f | %9s | %9.1f | %6.2f |"
              % (coding, mine, label, theirs, theirs / mine))

for what in ("Decode", "Encode"):
    rows = []
    for name, code, _ in codings:
        mine = ours["BM_Tiff%s24Mp_%s" % (what, name)]
        if what == "Decode":
            cmd = [vips_h, "1", r, "tiffdecode", p("pic-%s.tif" % name)]
        else:
            cmd = [vips_h, "1", r, "tiffencode", p("pic.ppm"), name]
        rows.append((name, mine, "libvips", peers.harness(peers.pinned(cmd, core), one)))
    table("TIFF %s in memory (libvips tiffload_buffer / tiffsave_buffer)" % what.lower(), rows)

for what in ("Decode", "Encode"):
    rows = []
    for name, code, option in codings:
        if what == "Decode":
            src, ours_code, theirs_opt = p("pic-%s.tif" % name), "0", ["-c", "none"]
        else:
            src, ours_code, theirs_opt = p("pic-none.tif"), str(code), option
        mine = peers.best(peers.pinned([bench, "--convert", src, p("ours.tif"), ours_code], core),
                          runs)
        theirs = peers.best(peers.pinned(["tiffcp"] + theirs_opt + [src, p("theirs.tif")], core),
                            runs)
        rows.append((name, mine, "tiffcp", theirs))
    table("TIFF %s as a file copy, whole process (tiffcp)" % what.lower(), rows)
print("\nratio = peer ms / ours ms (above 1: ours is faster); load average after: %s"
      % peers.load())
PY
