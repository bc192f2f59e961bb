#!/usr/bin/env bash
# What a whole JPEG 2000 read's tile progress costs: the decoding helper
# (quiltorpro-j2k) run on the same file with and without "tiles", which has
# it hear the codec's message for each tile decoded and write a line of
# progress on its standard error. The files are a photograph of the test
# material at 6 megapixels (3000 x 2000, colour) written by opj_compress in
# tiles of 1024 with code blocks of 4 x 4, in tiles of 256 and in tiles of
# 64 (1,504 tiles, where the helper writes a line a thousandth of them). For
# each, both runs take turns RUNS times (default 9), pinned to processor
# CORE (default the last), and the medians of their processor times (user
# and system, from the system's count for the finished child) are printed
# with the lines the helper wrote and the cost in percent.
# HELPER names a built helper to time; else it is built in QP_BENCH_DIR.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-9}
core=${CORE:-$(($(nproc) - 1))}
material=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}
photo="$material/lomiri-wallpapers-16.04/usr/share/backgrounds/aitzgorri_by_Aitzol_Berasategi.jpg"

bash scripts/setup.sh libopenjp2-tools imagemagick
[ -f "$photo" ] || bash scripts/fetch-test-material.sh >/dev/null
[ -f "$photo" ] || { echo "the photograph of lomiri-wallpapers-16.04 is missing from $material" >&2; exit 1; }

helper=${HELPER:-}
if [ -z "$helper" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
  cmake --build "$build" --target quiltorpro-j2k -j "${QP_JOBS:-3}" >/dev/null
  helper="$build/mosaic/app/quiltorpro-j2k"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert "$photo" -resize '3000x2000!' "$tmp/photo.ppm"
opj_compress -i "$tmp/photo.ppm" -o "$tmp/tiles1024-b4.j2k" -b 4,4 -t 1024,1024 -r 10 >/dev/null &
opj_compress -i "$tmp/photo.ppm" -o "$tmp/tiles256.j2k" -t 256,256 -r 10 >/dev/null &
opj_compress -i "$tmp/photo.ppm" -o "$tmp/tiles64.j2k" -t 64,64 -r 10 >/dev/null &
wait

taskset -c "$core" python3 - "$helper" "$runs" "$tmp"/*.j2k <<'PY'
import os, resource, statistics, subprocess, sys

helper, runs, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]


def run(path, flags):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(path, 'rb') as f:
        p = subprocess.run([helper] + flags, stdin=f, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if p.returncode != 0:
        sys.exit('%s: the helper failed (%d)' % (path, p.returncode))
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    return cpu, p.stderr.count(b'\n')


for path in files:
    without, with_tiles, lines = [], [], 0
    for _ in range(runs):
        without.append(run(path, [])[0])
        cpu, lines = run(path, ['tiles'])
        with_tiles.append(cpu)
    a, b = statistics.median(without), statistics.median(with_tiles)
    print('%-18s without %.3f s  with tiles %.3f s  (%d lines)  cost %+.1f %%' %
          (os.path.basename(path), a, b, lines, 100 * (b - a) / a))
PY
