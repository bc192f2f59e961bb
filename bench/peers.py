"""Shared parts of the peer comparison scripts: the sides of a comparison
(our Google Benchmark program, a peer's in-process harness, a whole
process), their runs interleaved repetition by repetition, the ratios of
each repetition summed up as median, lowest and highest, the machine's
load, and the measures that say whether two results are the same work
(differences, PSNR).

A shared machine changes speed over minutes. Timing all of ours first and
each peer minutes later puts that drift into the ratio; running every side
of a row once per repetition, one after the other, puts it on every side
alike, and the ratio of each repetition compares figures taken seconds
apart. Each side's figure is a pair, the wall time and the processor time
(ms) of the work: on one pinned core the processor time leaves out the
waits for the core that other programs cause, the wall time keeps them."""
import json
import os
import re
import resource
import statistics
import subprocess
import threading
import time

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1000.0}


def load_ours(path):
    """The fastest real time and processor time (ms) of each of our
    benchmarks in the report."""
    ours = {}
    inf = float("inf")
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b["name"].split("/")[0]
        unit = UNIT_MS[b.get("time_unit", "ns")]
        wall, cpu = ours.get(name, (inf, inf))
        ours[name] = (min(wall, b["real_time"] * unit), min(cpu, b["cpu_time"] * unit))
    return ours


def ours(program, name, tries, core, out):
    """A side: our Google Benchmark Program's benchmark Name, Tries
    repetitions of one iteration each (as a harness times Tries single runs),
    pinned to processor Core with one thread (None: free on every core); its
    figures are the fastest. The JSON report goes to Out."""
    cmd = pinned([program, "--benchmark_filter=^%s(/|$)" % re.escape(name),
                  "--benchmark_repetitions=%d" % tries, "--benchmark_min_time=0",
                  "--benchmark_out=" + out, "--benchmark_out_format=json"], core)
    env = one_thread_env() if core is not None else None

    def run():
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=env)
        return load_ours(out)[name]
    return run


def harness(cmd, core, env=None):
    """A side: an in-process harness Cmd (which names its own count of runs),
    pinned to Core (None: free); its figures are the "best MS cpu MS" it
    prints."""
    cmd = pinned(cmd, core)

    def run():
        out = subprocess.run(cmd, check=True, capture_output=True, text=True,
                             env=env).stdout.split()
        return float(out[out.index("best") + 1]), float(out[out.index("cpu") + 1])
    return run


def process(cmd, tries, core, env=None, check=True):
    """A side: Cmd as a whole process, Tries times, pinned to Core (None:
    free); its figures are the fastest of each."""
    cmd = pinned(cmd, core)

    def run():
        runs = [timed_run(cmd, env, check) for _ in range(tries)]
        return min(r[0] for r in runs), min(r[1] for r in runs)
    return run


def timed_run(cmd, env=None, check=True):
    """One run of Cmd: its wall time and processor time (user and system,
    its children's included) in ms, and its standard output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    r = subprocess.run(cmd, check=check, capture_output=True, text=True, env=env)
    wall = (time.perf_counter() - t0) * 1000
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime) * 1000
    return wall, cpu, r.stdout


def interleave(sides, runs):
    """Each side's figures over Runs repetitions; every repetition runs the
    sides once each, one after the other in the order given."""
    figures = [[] for _ in sides]
    for _ in range(runs):
        for side, fig in zip(sides, figures):
            fig.append(side())
    return figures


def column(figures, k):
    """The K-th figure of each repetition: 0 wall time, 1 processor time."""
    return [f[k] for f in figures]


class Ratio:
    """The ratios Theirs / Mine of each repetition (two lists of figures
    taken side by side): their median, lowest and highest."""

    def __init__(self, mine, theirs):
        r = sorted(t / m for m, t in zip(mine, theirs))
        self.median, self.low, self.high = statistics.median(r), r[0], r[-1]

    def faster(self, above="ours", below="peer"):
        """Who is faster: Above when every ratio is above 1, Below when every
        one is below, "even" when the spread holds 1."""
        if self.low > 1:
            return above
        return below if self.high < 1 else "even"

    def spread(self):
        return "%.2f-%.2f" % (self.low, self.high)


def median(figures):
    return statistics.median(figures)


def ratio_table(title, first, rows, width=44, extra=None, cpu=True):
    """Prints the table of one row of work: First, (label, figures), and the
    other sides Rows, (label, figures[, the word for it when it is faster,
    "peer" if left out]). For the wall time, and with Cpu for the processor
    time too, each side has its median ms and, below the first, the median
    of the ratios side / first of the repetitions, their lowest and highest,
    and the faster side ("ours" for the first; "even" when the spread holds
    1). Extra, (headings, and for each side, the first's included, a cell
    under each), adds columns."""
    measures = [(0, "wall ms")] + ([(1, "cpu ms")] if cpu else [])
    head = "| %-*s |" % (width, "")
    rule = "|%s|" % ("-" * (width + 2))
    for _, name in measures:
        head += " %9s | %6s | %11s | %-6s |" % (name, "ratio", "low-high", "faster")
        rule += "%s|%s|%s|%s|" % ("-" * 11, "-" * 8, "-" * 13, "-" * 8)
    if extra:
        head += "".join(" %s |" % e for e in extra[0])
        rule += "".join("%s|" % ("-" * (len(e) + 2)) for e in extra[0])
    print("\n%s\n" % title)
    print(head)
    print(rule)
    mine = first[1]
    for i, row in enumerate([first] + rows):
        label, figures = row[0], row[1]
        line = "| %-*s |" % (width, label)
        for k, _ in measures:
            if i == 0:
                cells = ("", "", "")
            else:
                r = Ratio(column(mine, k), column(figures, k))
                cells = ("%.2f" % r.median, r.spread(),
                         r.faster(below=row[2] if len(row) > 2 else "peer"))
            line += " %9.1f | %6s | %11s | %-6s |" % ((median(column(figures, k)),) + cells)
        if extra:
            line += "".join(" %s |" % c for c in extra[1][i])
        print(line)


def pinned(cmd, core):
    """Cmd on the one processor Core (taskset), or as it is for None."""
    return cmd if core is None else ["taskset", "-c", str(core)] + cmd


def one_thread_env():
    """The environment with every peer's thread pool limited to one."""
    env = dict(os.environ)
    env.update(OMP_NUM_THREADS="1", MAGICK_THREAD_LIMIT="1", VIPS_CONCURRENCY="1")
    return env


class LoadWatch:
    """Samples the one-minute load average every Every seconds while the
    script runs, on a thread of its own; Summary gives the lowest, median and
    highest sampled so far."""

    def __init__(self, every=10.0):
        self.samples = [os.getloadavg()[0]]

        def watch():
            while True:
                time.sleep(every)
                self.samples.append(os.getloadavg()[0])
        threading.Thread(target=watch, daemon=True).start()

    def summary(self):
        s = sorted(self.samples)
        return ("load average (1 min) over %d samples: lowest %.1f, median %.1f, highest %.1f"
                % (len(s), s[0], statistics.median(s), s[-1]))


def read_ppm(path):
    """A binary 8-bit PPM as a numpy array (height, width, 3)."""
    import numpy as np
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6" and fields[3] == b"255", path
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(data, np.uint8, w * h * 3, pos + 1).reshape(h, w, 3)


def difference(a, b):
    """Mean and largest channel difference of two pictures (arrays)."""
    import numpy as np
    d = np.abs(a.astype(np.float64) - b.astype(np.float64))
    return d.mean(), d.max()


def psnr(a, b):
    """Peak signal-to-noise ratio (dB) of picture B against A (arrays)."""
    import numpy as np
    mse = ((a.astype(np.float64) - b.astype(np.float64)) ** 2).mean()
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def lanczos_reference(src, w, h):
    """Lanczos (three lobes) of the array Src to W x H in double precision
    with exact normalised weights, pixel-centred, edges clamped: the result
    every resize row is measured against."""
    import numpy as np

    def lanczos(x):
        return np.where(np.abs(x) < 3, np.sinc(x) * np.sinc(x / 3), 0.0)

    def table(n_src, n_dst):
        scale = n_dst / n_src
        stretch = 1 / scale
        reach = 3 * stretch if scale < 1 else 3.0
        centre = (np.arange(n_dst) + 0.5) * stretch - 0.5
        taps = int(np.ceil(2 * reach)) + 2
        j = np.floor(centre - reach).astype(int)[:, None] + np.arange(taps)[None, :]
        x = (centre[:, None] - j) * (scale if scale < 1 else 1.0)
        wt = lanczos(x)
        wt /= wt.sum(axis=1, keepdims=True)
        return np.clip(j, 0, n_src - 1), wt

    jx, wx = table(src.shape[1], w)
    jy, wy = table(src.shape[0], h)
    f = src.astype(np.float32)
    rows = np.zeros((src.shape[0], w, 3), np.float32)
    for t in range(jx.shape[1]):
        rows += f[:, jx[:, t], :] * wx[:, t][None, :, None].astype(np.float32)
    out = np.zeros((h, w, 3), np.float64)
    for t in range(jy.shape[1]):
        out += rows[jy[:, t], :, :] * wy[:, t][:, None, None]
    return np.clip(out, 0, 255)
