#!/usr/bin/env bash
# Times our JPEG 2000 and camera raw decode against the codec libraries' own
# command-line decoders, each as one whole process that reads the file from
# disk, decodes it and writes a binary PPM to a memory-backed folder, both
# sides pinned to processor CORE (default the last) with one thread
# (OPJ_NUM_THREADS=1 and OMP_NUM_THREADS=1 for both, opj_decompress also
# -threads 1), and prints the ratio ours / peer (the target: at most 1.1).
#  - JPEG 2000: a 24-megapixel (6000 x 4000) colour code stream written by
#    bench_j2k_raw, lossless and at rate 0.1 (a tenth of the uncompressed
#    size), decoded by bench_j2k_raw --decode and by opj_decompress.
#  - Camera raw: the Canon CR2 of the test material (rawtran-doc), decoded
#    with the quick (bilinear) demosaic on both sides: bench_j2k_raw --decode
#    with the reader's defaults and dcraw_emu -q 0 -mem. The colour
#    development after demosaicing differs (ours scales each pixel by a
#    curve of its magnitude, dcraw_emu applies its gamma table): comparable
#    work, not the same pixels.
# Ours calls the codec libraries the peers' tools are built on (OpenJPEG,
# LibRaw), so each library alone, in-process (bench/peers/ harnesses, the
# file's bytes in memory to the library's decoded picture with our reader's
# settings), is the floor under our in-process decode, printed beside it.
# The tools add work of their own around the library: opj_decompress
# writes its output file a byte a call (a third of its time at rate 0.1,
# in a profile).
# Each figure is the fastest of TRIES runs (default 3): the wall time and
# the processor time (user + system) of the process, start-up included on
# both sides, and the same less each side's start-up, timed apart as a
# process that starts and ends at once (ours loads every library the image
# library links, the peers only their codec's): the ratios "less start-up"
# compare the decode work alone. Our in-process decode (file bytes in
# memory to pixels) is printed too. Ours and the peer of a row run one after
# the other in each of RUNS repetitions (default 5), so that a change in the
# machine's speed falls on both alike; a ratio is the median of the
# repetitions' ratios, printed with its lowest and highest, and where that
# spread holds 1 the row names no faster side ("even").
# The peers are the codec libraries ours calls, run by their own tools: they
# are the floor, less the work of the tools themselves.
# The load average is sampled throughout, as the machine may be shared:
# under load the processor times are the steadier figures.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
tries=${TRIES:-3}
core=${CORE:-$(($(nproc) - 1))}
material=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}
cr2="$material/rawtran-doc/usr/share/doc/rawtran/IMG_5952.CR2"

bash scripts/setup.sh libopenjp2-tools libraw-bin libopenjp2-7-dev libraw-dev
[ -f "$cr2" ] || bash scripts/fetch-test-material.sh >/dev/null
[ -f "$cr2" ] || { echo "the CR2 of rawtran-doc is missing from $material" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_j2k_raw -j "${QP_JOBS:-3}" >/dev/null
ours="$build/bench/bench_j2k_raw"
harnesses=$(bash bench/peers/build.sh "$build/peers" openjpeg libraw)

tmp=$(mktemp -d)
out=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp" "$out"' EXIT
"$ours" --write-files "$tmp"
cp "$cr2" "$tmp/raw.cr2"

/usr/bin/python3 - "$tmp" "$out" "$runs" "$tries" "$core" "$ours" "$harnesses" "$(pwd)/bench" <<'PY'
import os, sys

tmp, out, runs, tries, core, ours, harnesses, lib = sys.argv[1:9]
runs, tries, core = int(runs), int(tries), int(core)
sys.path.insert(0, lib)
import peers

watch = peers.LoadWatch()
env = peers.one_thread_env()
env["OPJ_NUM_THREADS"] = "1"
p = lambda d, n: os.path.join(d, n)


def timed(cmd, check=True, ours=False):
    """A side: the fastest wall ms and processor ms of Tries runs of Cmd, and
    for Ours the fastest of each of its in-process decode ("decode MS cpu
    MS")."""
    cmd = peers.pinned(cmd, core)

    def run():
        runs = [peers.timed_run(cmd, env, check) for _ in range(tries)]
        fastest = (min(r[0] for r in runs), min(r[1] for r in runs))
        if not ours:
            return fastest
        words = [r[2].split() for r in runs]
        return fastest + (min(float(w[w.index("decode") + 1]) for w in words),
                          min(float(w[w.index("cpu") + 1]) for w in words))
    return run


def pixels(path):
    """The samples of a binary PPM after its header."""
    data = open(path, "rb").read()
    fields, i = [], 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i)
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    return (int(fields[1]), int(fields[2])), data[i + 1:]


print("one core (processor %d), one thread, each side a whole process (file to PPM);"
      " %d repetitions, each side the best of %d runs in each" % (core, runs, tries))
# Start-up alone: ours, and each peer run without arguments (it prints its
# usage and ends).
labels = ["ours", "opj_decompress", "dcraw_emu -q 0"]
figures = peers.interleave([timed([ours, "--start"]), timed(["opj_decompress"], False),
                            timed(["dcraw_emu"], False)], runs)
start = {l: (peers.median(peers.column(f, 0)), peers.median(peers.column(f, 1)))
         for l, f in zip(labels, figures)}
print("start-up alone, medians (wall ms, cpu ms): " +
      ", ".join("%s %.1f, %.1f" % (k, v[0], v[1]) for k, v in start.items()))
opj = lambda i, o: ["opj_decompress", "-threads", "1", "-i", i, "-o", o]
cases = [  # title, input, peer label, peer command, library, its harness
    ("JPEG 2000 lossless, 6000 x 4000", "pic-lossless.j2k", "opj_decompress", opj, "OpenJPEG",
     "openjpeg"),
    ("JPEG 2000 rate 0.1, 6000 x 4000", "pic-rate0.1.j2k", "opj_decompress", opj, "OpenJPEG",
     "openjpeg"),
    ("camera raw (Canon CR2, bilinear)", "raw.cr2", "dcraw_emu -q 0",
     lambda i, o: ["sh", "-c", 'exec dcraw_emu -q 0 -mem -Z - "$0" > "$1"', i, o], "LibRaw",
     "libraw"),
]
print("\n| %-34s | %-26s | %9s | %9s | %-17s | %-17s | %-17s | %-17s |" %
      ("work", "side", "wall ms", "cpu ms", "wall", "cpu", "wall less", "cpu less"))
print("|%s|%s|%s|%s|%s|%s|%s|%s|" %
      ("-" * 36, "-" * 28, "-" * 11, "-" * 11, "-" * 19, "-" * 19, "-" * 19, "-" * 19))
cell = lambda r: "%.2f %s %s" % (r.median, r.spread(), r.faster(above="peer", below="ours"))
for title, name, label, cmd, library, harness in cases:
    src = p(tmp, name)
    ours_out, peer_out = p(out, "ours.ppm"), p(out, "peer.ppm")
    mine, theirs, alone = peers.interleave([
        timed([ours, "--decode", src, ours_out], ours=True), timed(cmd(src, peer_out)),
        peers.harness([os.path.join(harnesses, harness + "_harness"), str(tries), src], core, env)],
        runs)
    decode = [m[2:] for m in mine]
    so, sp = start["ours"], start[label]
    wo, co = peers.column(mine, 0), peers.column(mine, 1)
    wp, cp = peers.column(theirs, 0), peers.column(theirs, 1)
    # Ratio(A, B) is B / A: here ours / peer.
    ratios = [peers.Ratio(wp, wo), peers.Ratio(cp, co),
              peers.Ratio([w - sp[0] for w in wp], [w - so[0] for w in wo]),
              peers.Ratio([c - sp[1] for c in cp], [c - so[1] for c in co])]
    print("| %-34s | %-26s | %9.1f | %9.1f | %-17s | %-17s | %-17s | %-17s |" %
          (title, "ours", peers.median(wo), peers.median(co), "", "", "", ""))
    print("| %-34s | %-26s | %9.1f | %9.1f | %-17s | %-17s | %-17s | %-17s |" %
          (("", label, peers.median(wp), peers.median(cp)) + tuple(cell(r) for r in ratios)))
    print("| %-34s | %-26s | %9.1f | %9.1f | %-17s | %-17s | %-17s | %-17s |" %
          ("", "ours: decode in-process", peers.median(peers.column(decode, 0)),
           peers.median(peers.column(decode, 1)), "", "", "", ""))
    print("| %-34s | %-26s | %9.1f | %9.1f | %-17s | %-17s | %-17s | %-17s |" %
          (("", library + " alone, in-process") +
           tuple(peers.median(peers.column(alone, k)) for k in (0, 1)) +
           tuple(cell(peers.Ratio(peers.column(alone, k), peers.column(decode, k)))
                 for k in (0, 1)) + ("", "")))
    (sa, a), (sb, b) = pixels(ours_out), pixels(peer_out)
    if sa == sb and name.endswith(".j2k"):
        print("| %-34s | %-26s | %s |" % ("", "pictures", "identical" if a == b else "DIFFER"))
    elif sa != sb:
        print("| %-34s | %-26s | ours %dx%d, peer %dx%d |" % ("", "sizes", sa[0], sa[1], sb[0], sb[1]))
    os.remove(ours_out)
    os.remove(peer_out)
print("\nratio = ours / peer per repetition (at most 1.1 is the target), whole processes and less"
      " each side's start-up, and our decode in-process / the library's alone: median,"
      " lowest-highest and the faster side; %s" % watch.summary())
PY
