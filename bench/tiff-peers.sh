#!/usr/bin/env bash
# Times our TIFF decode and encode of a 24-megapixel picture in four codings
# (uncompressed; LZW with the horizontal predictor; deflate at level 6;
# JPEG at quality 90 in YCbCr 4:2:0) beside libvips and libtiff's tiffcp,
# everything on one core, and prints each peer's wall and processor time
# beside ours with the ratios peer / ours (above 1: ours is faster). Ours has a TIFF codec of its
# own, so no row is the floor of a library it calls; under it, deflate
# strips are inflated by libdeflate and deflated by zlib, and JPEG strips
# coded by the JPEG library.
#  - In memory (bench_formats against bench/peers/vips_harness): the decode
#    goes from the file's bytes in memory to pixels in memory, the encode
#    from pixels in memory to a buffer; every row decodes the same file,
#    written by our writer in strips of half a megabyte.
#  - As processes (bench_formats --convert against tiffcp): one program run
#    that reads a TIFF file and writes it again: decoding a coding is a copy
#    of that file written uncompressed, encoding it a copy of the
#    uncompressed file written in that coding (tiffcp's deflate through zlib,
#    as ours, rather than its default libdeflate).
# Ours and the peer of a row run one after the other in each of RUNS
# repetitions (default 5), so that a change in the machine's speed falls on
# both alike; in each, a side's figure is the fastest of TRIES runs (default
# 3), in one process in memory (ours: as many repetitions of one iteration)
# and as that many processes for the copies. A ratio is the median of the
# repetitions' ratios, printed with their lowest and highest; where that
# spread holds 1, the row says "even" instead of a winner. Everything runs
# pinned to processor CORE (default the last); the load average is sampled
# throughout, as the machine may be shared, and the processor time, which
# leaves out the waits for the core that other programs cause, is the
# steadier figure then.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
tries=${TRIES:-3}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh libvips-dev libtiff-tools

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_formats -j "${QP_JOBS:-3}" >/dev/null
bench="$build/bench/bench_formats"
harnesses=$(bash bench/peers/build.sh "$build/peers" vips)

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
vips_h = os.path.join(harnesses, "vips_harness")
one = peers.one_thread_env()
t = str(tries)
# tiffcp writes JPEG strips of a multiple of 16 rows only.
codings = [("none", 0, ["-c", "none"]), ("lzw", 5, ["-c", "lzw:2"]),
           ("deflate", 9, ["-c", "zip:p6:s0"]), ("jpeg", 7, ["-c", "jpeg:90", "-r", "16"])]

print("one core (processor %d), 6000 x 4000 RGB, 8 bits; %d repetitions, each side the best of %d"
      " runs in each" % (core, runs, tries))


def table(title, peer, rows):
    """Rows: (coding, our side, the peer's side), interleaved and printed."""
    print("\n%s\n" % title)
    cols = " %9s | %9s | %6s | %11s | %-6s |"
    print(("| %-12s | %9s |" + cols * 2) % ("coding", "peer", "ours wall", "peer wall", "ratio",
                                            "low-high", "faster", "ours cpu", "peer cpu", "ratio",
                                            "low-high", "faster"))
    print("|%s|%s|" % ("-" * 14, "-" * 11) + ("%s|%s|%s|%s|%s|" % ("-" * 11, "-" * 11, "-" * 8,
                                                                   "-" * 13, "-" * 8)) * 2)
    for coding, mine, theirs in rows:
        a, b = peers.interleave([mine, theirs], runs)
        line = "| %-12s | %9s |" % (coding, peer)
        for k in (0, 1):
            r = peers.Ratio(peers.column(a, k), peers.column(b, k))
            line += " %9.1f | %9.1f | %6.2f | %11s | %-6s |" % (
                peers.median(peers.column(a, k)), peers.median(peers.column(b, k)), r.median,
                r.spread(), r.faster())
        print(line)


for what in ("Decode", "Encode"):
    rows = []
    for name, code, _ in codings:
        if what == "Decode":
            cmd = [vips_h, "1", t, "tiffdecode", p("pic-%s.tif" % name)]
        else:
            cmd = [vips_h, "1", t, "tiffencode", p("pic.ppm"), name]
        rows.append((name, peers.ours(bench, "BM_Tiff%s24Mp_%s" % (what, name), tries, core,
                                      p("ours.json")), peers.harness(cmd, core, one)))
    table("TIFF %s in memory (libvips tiffload_buffer / tiffsave_buffer)" % what.lower(),
          "libvips", rows)

for what in ("Decode", "Encode"):
    rows = []
    for name, code, option in codings:
        if what == "Decode":
            src, ours_code, theirs_opt = p("pic-%s.tif" % name), "0", ["-c", "none"]
        else:
            src, ours_code, theirs_opt = p("pic-none.tif"), str(code), option
        rows.append((name, peers.process([bench, "--convert", src, p("ours.tif"), ours_code],
                                         tries, core),
                     peers.process(["tiffcp"] + theirs_opt + [src, p("theirs.tif")], tries, core)))
    table("TIFF %s as a file copy, whole process (tiffcp)" % what.lower(), "tiffcp", rows)
print("\nratio = peer ms / ours ms per repetition (above 1: ours is faster), of the wall and of"
      " the processor time: median and lowest-highest; %s" % watch.summary())
PY
