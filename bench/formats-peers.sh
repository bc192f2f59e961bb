#!/usr/bin/env bash
# Times our JPEG and PNG decode and encode of a 24-megapixel picture
# (bench_formats, in memory) against djpeg and cjpeg (the command-line tools
# of the JPEG library we call) and libvips on the same files, every program on
# one core, and prints each peer's time beside ours with the ratio
# ours / peer (below 1: we are faster). The peers' figures include their
# start-up and file reading (a few milliseconds on files in the page cache);
# their output goes to /dev/null or is reduced to one number (vips avg).
# The machine may be shared: every figure is the best of RUNS runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}

bash scripts/setup.sh libjpeg-turbo-progs libvips-tools

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_formats -j "${QP_JOBS:-3}" >/dev/null
bench="$build/bench/bench_formats"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench" --write-files "$tmp"
vips copy "$tmp/pic.ppm" "$tmp/pic.v"
"$bench" --benchmark_repetitions="$runs" --benchmark_out="$tmp/ours.json" \
  --benchmark_out_format=json >/dev/null

export VIPS_CONCURRENCY=1 OMP_NUM_THREADS=1
QP_PEERS_LIB="$(cd "$(dirname "$0")" && pwd)" /usr/bin/python3 - "$tmp" "$runs" <<'PY'
import json, os, subprocess, sys, time

tmp, runs = sys.argv[1], int(sys.argv[2])
p = lambda n: os.path.join(tmp, n)
sys.path.insert(0, os.environ["QP_PEERS_LIB"])
import peers
ours = peers.load_ours(p("ours.json"))  # milliseconds
best = lambda cmd: peers.best(cmd, runs)

rows = [
    ("JPEG decode", "BM_JpegDecode24Mp", "djpeg", ["djpeg", "-outfile", "/dev/null", p("pic.jpg")]),
    ("JPEG decode", "BM_JpegDecode24Mp", "vips", ["vips", "avg", p("pic.jpg")]),
    ("JPEG encode q90", "BM_JpegEncode24Mp", "cjpeg",
     ["cjpeg", "-quality", "90", "-outfile", "/dev/null", p("pic.ppm")]),
    ("JPEG encode q90", "BM_JpegEncode24Mp", "vips",
     ["vips", "jpegsave", p("pic.v"), p("out.jpg"), "--Q", "90"]),
    ("PNG decode", "BM_PngDecode24Mp", "vips", ["vips", "avg", p("pic.png")]),
    ("PNG encode", "BM_PngEncode24Mp", "vips",
     ["vips", "pngsave", p("pic.v"), p("out.png"), "--compression", "6"]),
]
print("%-16s %10s  %-6s %10s  %s" % ("case", "ours ms", "peer", "peer ms", "ours/peer"))
for case, bench, peer, cmd in rows:
    t = best(cmd)
    print("%-16s %10.1f  %-6s %10.1f  %.2f" % (case, ours[bench], peer, t, ours[bench] / t))
PY
