#!/usr/bin/env bash
# Times our analysis of a tile library (bench_analysis: read every tile,
# sign it, sort, index, write the cache) against the preparation of the same
# tiles by metapixel-prepare and by pixelize's make_db, in one run, and
# prints each as tiles per second with the ratio to ours.
# The library is TILES (default 2,000) JPEG crops of real photographs, made
# by bench/make-tile-library.sh into a cache outside the repository.
# Ours runs on every processor and, for reference, on one, each also with
# every JPEG read whole instead of reduced; the peers run as they come.
# make_db needs an X display and runs under xvfb-run: its figure is given
# whole and without the start-up of the virtual display and the first tile
# (timed on their own, with one file). Every figure is the best of RUNS runs (default 3
# for ours, PEER_RUNS, default 1, for the peers, which are slow); the machine
# may be shared, so the load average is printed too.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
tiles=${TILES:-2000}
runs=${RUNS:-3}
peerRuns=${PEER_RUNS:-1}

bash scripts/setup.sh metapixel pixelize xvfb xauth libjpeg-turbo-progs

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_analysis -j "${QP_JOBS:-3}" >/dev/null

list=$(bash bench/make-tile-library.sh "$tiles")

QP_PEERS_LIB="$(cd "$(dirname "$0")" && pwd)" /usr/bin/python3 - "$list" "$runs" "$peerRuns" \
  "$build/bench/bench_analysis" <<'PY'
import os, shutil, subprocess, sys, tempfile

list_file, runs, peer_runs, bench = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, os.environ["QP_PEERS_LIB"])
import peers

names = [l for l in open(list_file, newline="").read().split("\r\n") if l]
folder = os.path.dirname(names[0])
n = len(names)

def ours(threads, whole=False):
    cmd = [bench, list_file, "--threads", str(threads), "--runs", str(runs)]
    out = subprocess.run(cmd + (["--whole"] if whole else []),
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[out.index("seconds") + 1]) * 1000, int(out[out.index("threads") + 1])

work = tempfile.mkdtemp()
try:
    def metapixel():
        out = os.path.join(work, "metapixel")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        return peers.best(["metapixel-prepare", folder, out], 1)

    def make_db(files):
        # make_db keeps its table in the current folder; -r starts it anew.
        cwd = os.getcwd()
        os.chdir(work)
        try:
            return peers.best(["xvfb-run", "-a", "make_db", "-r"] + files, 1)
        finally:
            os.chdir(cwd)

    print("%d tiles: JPEG crops of photographs (%s)" % (n, os.path.basename(os.path.dirname(folder))))
    print("%d processors, load average %.1f" % (os.cpu_count(), os.getloadavg()[0]))
    ms_all, threads = ours(0)
    ms_one, _ = ours(1)
    rate = lambda ms: n / (ms / 1000)
    print("  %-44s %8.2f s %9.1f tiles/s" % ("ours, %d threads" % threads, ms_all / 1000, rate(ms_all)))
    print("  %-44s %8.2f s %9.1f tiles/s" % ("ours, one thread", ms_one / 1000, rate(ms_one)))
    # The same with every JPEG read whole: the signatures the pictures give
    # at their own size, a little apart from the reduced reads' above.
    for threads_asked, label in ((0, "ours, %d threads, JPEGs read whole" % threads),
                                 (1, "ours, one thread, JPEGs read whole")):
        ms, _ = ours(threads_asked, True)
        print("  %-44s %8.2f s %9.1f tiles/s" % (label, ms / 1000, rate(ms)))

    t = min(metapixel() for _ in range(peer_runs))
    print("  %-44s %8.2f s %9.1f tiles/s   ours %.1f times its rate (target 10)"
          % ("metapixel-prepare", t / 1000, rate(t), t / ms_all))

    whole = min(make_db(names) for _ in range(peer_runs))
    start = min(make_db(names[:1]) for _ in range(max(peer_runs, 3)))
    net = max(whole - start, 1.0)  # the other n - 1 tiles
    print("  %-44s %8.2f s %9.1f tiles/s   ours %.1f times its rate (target above 1)"
          % ("make_db under xvfb-run", whole / 1000, rate(whole), whole / ms_all))
    net_rate = (n - 1) / (net / 1000)
    print("  %-44s %8.2f s %9.1f tiles/s   ours %.1f times its rate"
          % ("make_db, start-up and first tile taken off", net / 1000, net_rate, rate(ms_all) / net_rate))
    print("load average after: %.1f" % os.getloadavg()[0])
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
