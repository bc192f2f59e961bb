#!/usr/bin/env bash
# Times our analysis of a tile library (bench_analysis: read every tile,
# sign it, sort, index, write the cache) beside the preparation of the same
# tiles by metapixel-prepare and by pixelize's make_db, in one run, and
# prints each as tiles per second.
# The library is TILES (default 2,000) JPEG crops of real photographs, made
# by bench/make-tile-library.sh into a cache outside the repository.
# The peers run on one thread and decode every JPEG whole, so the ratios are
# taken against ours on one thread reading every JPEG whole, all pinned to
# processor CORE (default the last). The peers do other work with the
# pictures (each computes its own features for its own matching): the rows
# compare the cost of preparing a library, not one operation. Ours on every
# processor and with reduced JPEG reads are printed below, without a ratio.
# make_db needs an X display and runs under xvfb-run: its figure is given
# whole and without the start-up of the virtual display and the first tile
# (timed on their own, with one file). Ours and the two peers run one after
# the other in each of RUNS repetitions (default 3), so that a change in the
# machine's speed falls on all of them alike; a ratio is the median of the
# repetitions' ratios, printed with their lowest and highest, and where that
# spread holds 1 the row says "even" instead of a winner. The machine may be
# shared, so the load average is sampled throughout.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
tiles=${TILES:-2000}
runs=${RUNS:-3}
core=${CORE:-$(($(nproc) - 1))}

bash scripts/setup.sh metapixel pixelize xvfb xauth libjpeg-turbo-progs

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_analysis -j "${QP_JOBS:-3}" >/dev/null

list=$(bash bench/make-tile-library.sh "$tiles")

QP_PEERS_LIB="$(cd "$(dirname "$0")" && pwd)" /usr/bin/python3 - "$list" "$runs" "$core" \
  "$build/bench/bench_analysis" <<'PY'
import os, shutil, subprocess, sys, tempfile

list_file, runs, core, bench = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
sys.path.insert(0, os.environ["QP_PEERS_LIB"])
import peers

watch = peers.LoadWatch()
names = [l for l in open(list_file, newline="").read().split("\r\n") if l]
folder = os.path.dirname(names[0])
n = len(names)

def ours(threads, whole=False, tries=runs):
    cmd = [bench, list_file, "--threads", str(threads), "--runs", str(tries)]
    cmd = peers.pinned(cmd + (["--whole"] if whole else []), core if threads == 1 else None)
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split()
    return float(out[out.index("seconds") + 1]) * 1000, int(out[out.index("threads") + 1])

work = tempfile.mkdtemp()
try:
    def metapixel():
        out = os.path.join(work, "metapixel")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        return peers.timed_run(peers.pinned(["metapixel-prepare", folder, out], core))[0]

    def make_db(files):
        # make_db keeps its table in the current folder; -r starts it anew.
        cwd = os.getcwd()
        os.chdir(work)
        try:
            cmd = peers.pinned(["xvfb-run", "-a", "make_db", "-r"] + files, core)
            return peers.timed_run(cmd)[0]
        finally:
            os.chdir(cwd)

    rate = lambda ms: n / (ms / 1000)
    line = lambda label, ms, extra="": print("| %-48s | %8.2f | %9.1f | %-22s |"
                                              % (label, ms / 1000, rate(ms), extra))
    print("%d tiles: JPEG crops of photographs (%s)" % (n, os.path.basename(os.path.dirname(folder))))
    print("%d processors; one-thread rows pinned to processor %d; %d repetitions\n"
          % (os.cpu_count(), core, runs))
    print("| %-48s | %8s | %9s | %-22s |" % ("one thread, every JPEG decoded whole", "s",
                                             "tiles/s", "ours / peer in rate"))
    print("|%s|%s|%s|%s|" % ("-" * 50, "-" * 10, "-" * 11, "-" * 24))
    mine, meta, whole = peers.interleave([lambda: ours(1, True, 1)[0], metapixel,
                                          lambda: make_db(names)], runs)
    cell = lambda r: "%.2f %s %s" % (r.median, r.spread(), r.faster())
    line("ours", peers.median(mine), "1.00")
    line("metapixel-prepare", peers.median(meta), cell(peers.Ratio(mine, meta)))
    line("make_db under xvfb-run", peers.median(whole), cell(peers.Ratio(mine, whole)))
    start = min(make_db(names[:1]) for _ in range(max(runs, 3)))
    net = [max(w - start, 1.0) for w in whole]  # the other n - 1 tiles
    # In rate, against n - 1 tiles for n.
    r = peers.Ratio(mine, [t * n / (n - 1) for t in net])
    print("| %-48s | %8.2f | %9.1f | %-22s |" % ("make_db, start-up and first tile taken off",
                                                 peers.median(net) / 1000,
                                                 (n - 1) / (peers.median(net) / 1000), cell(r)))

    print("\n| %-48s | %8s | %9s |" % ("ours in its other settings (no peer does these)", "s",
                                       "tiles/s"))
    print("|%s|%s|%s|" % ("-" * 50, "-" * 10, "-" * 11))
    for threads_asked, whole_reads in ((1, False), (0, True), (0, False)):
        ms, threads = ours(threads_asked, whole_reads)
        label = "ours, %s, %s" % ("one thread" if threads == 1 else "%d threads" % threads,
                                  "JPEGs read whole" if whole_reads else "JPEGs read reduced")
        print("| %-48s | %8.2f | %9.1f |" % (label, ms / 1000, rate(ms)))
    print("\n%s" % watch.summary())
finally:
    shutil.rmtree(work, ignore_errors=True)
PY
