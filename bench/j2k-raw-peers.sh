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
# Each figure is the best of RUNS runs: the wall time and the processor
# time (user + system) of the process, start-up included on both sides, and
# the same less each side's start-up, timed apart as a process that starts
# and ends at once (ours loads every library the image library links, the
# peers only their codec's): the ratios "less start-up" compare the decode
# work alone. Our in-process decode (file bytes in memory to pixels) is
# printed too.
# The load average is printed before and after, as the machine may be
# shared: under load the processor times are the steadier figures.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QP_BENCH_DIR:-build/bench}
runs=${RUNS:-5}
core=${CORE:-$(($(nproc) - 1))}
material=${QP_TEST_MATERIAL:-$HOME/.cache/quiltorpro-test-material}
cr2="$material/rawtran-doc/usr/share/doc/rawtran/IMG_5952.CR2"

bash scripts/setup.sh libopenjp2-tools libraw-bin
[ -f "$cr2" ] || bash scripts/fetch-test-material.sh >/dev/null
[ -f "$cr2" ] || { echo "the CR2 of rawtran-doc is missing from $material" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQP_BENCH=ON -DQP_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_j2k_raw -j "${QP_JOBS:-3}" >/dev/null
ours="$build/bench/bench_j2k_raw"

tmp=$(mktemp -d)
out=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp" "$out"' EXIT
"$ours" --write-files "$tmp"
cp "$cr2" "$tmp/raw.cr2"

/usr/bin/python3 - "$tmp" "$out" "$runs" "$core" "$ours" "$(pwd)/bench" <<'PY'
import os, resource, subprocess, sys, time

tmp, out, runs, core, ours, lib = sys.argv[1:7]
runs, core = int(runs), int(core)
sys.path.insert(0, lib)
import peers

env = peers.one_thread_env()
env["OPJ_NUM_THREADS"] = "1"
p = lambda d, n: os.path.join(d, n)


def timed(cmd, check=True):
    """Best wall ms, best processor ms, and the last run's standard output."""
    walls, cpus, text = [], [], ""
    for _ in range(runs):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t0 = time.perf_counter()
        r = subprocess.run(peers.pinned(cmd, core), check=check, capture_output=True, text=True,
                           env=env)
        walls.append((time.perf_counter() - t0) * 1000)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append((after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000)
        text = r.stdout
    return min(walls), min(cpus), text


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
      " load average before: %s" % (core, peers.load()))
# Start-up alone: ours, and each peer run without arguments (it prints its
# usage and ends).
start = {"ours": timed([ours, "--start"]), "opj_decompress": timed(["opj_decompress"], False),
         "dcraw_emu -q 0": timed(["dcraw_emu"], False)}
print("start-up alone (wall ms, cpu ms): " +
      ", ".join("%s %.1f, %.1f" % (k, v[0], v[1]) for k, v in start.items()))
cases = [  # title, input, peer label, peer command
    ("JPEG 2000 lossless, 6000 x 4000", "pic-lossless.j2k", "opj_decompress",
     lambda i, o: ["opj_decompress", "-threads", "1", "-i", i, "-o", o]),
    ("JPEG 2000 rate 0.1, 6000 x 4000", "pic-rate0.1.j2k", "opj_decompress",
     lambda i, o: ["opj_decompress", "-threads", "1", "-i", i, "-o", o]),
    ("camera raw (Canon CR2, bilinear)", "raw.cr2", "dcraw_emu -q 0",
     lambda i, o: ["sh", "-c", 'exec dcraw_emu -q 0 -mem -Z - "$0" > "$1"', i, o]),
]
print("\n| %-34s | %-23s | %9s | %9s | %6s | %6s | %9s | %9s |" %
      ("work", "side", "wall ms", "cpu ms", "wall", "cpu", "wall less", "cpu less"))
print("|%s|%s|%s|%s|%s|%s|%s|%s|" %
      ("-" * 36, "-" * 25, "-" * 11, "-" * 11, "-" * 8, "-" * 8, "-" * 11, "-" * 11))
for title, name, label, cmd in cases:
    src = p(tmp, name)
    ours_out, peer_out = p(out, "ours.ppm"), p(out, "peer.ppm")
    w_ours, c_ours, text = timed([ours, "--decode", src, ours_out])
    decode_ms = float(text.split()[text.split().index("decode") + 1])
    w_peer, c_peer, _ = timed(cmd(src, peer_out))
    print("| %-34s | %-23s | %9.1f | %9.1f | %6s | %6s |" % (title, "ours", w_ours, c_ours, "", ""))
    so, sp = start["ours"], start[label]
    print("| %-34s | %-23s | %9.1f | %9.1f | %6.2f | %6.2f | %9.2f | %9.2f |" %
          ("", label, w_peer, c_peer, w_ours / w_peer, c_ours / c_peer,
           (w_ours - so[0]) / (w_peer - sp[0]), (c_ours - so[1]) / (c_peer - sp[1])))
    print("| %-34s | %-23s | %9.1f | %9s | %6s | %6s |" %
          ("", "ours: decode in-process", decode_ms, "", "", ""))
    (sa, a), (sb, b) = pixels(ours_out), pixels(peer_out)
    if sa == sb and name.endswith(".j2k"):
        print("| %-34s | %-23s | %s |" % ("", "pictures", "identical" if a == b else "DIFFER"))
    elif sa != sb:
        print("| %-34s | %-23s | ours %dx%d, peer %dx%d |" % ("", "sizes", sa[0], sa[1], sb[0], sb[1]))
    os.remove(ours_out)
    os.remove(peer_out)
print("\nratio = ours / peer (at most 1.1 is the target), whole processes and less each"
      " side's start-up; load average after: %s" % peers.load())
PY
