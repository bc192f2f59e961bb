"""Shared parts of the peer comparison scripts: our benchmark times from a
Google Benchmark JSON report, the best wall time of a peer's command, the
figure an in-process harness prints, the machine's load, and the measures
that say whether two results are the same work (differences, PSNR)."""
import json
import os
import subprocess
import time


def load_ours(path):
    """The fastest real time (ms) of each of our benchmarks in the report."""
    ours = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b["name"].split("/")[0]
        ours[name] = min(ours.get(name, float("inf")), b["real_time"])
    return ours


def ours_bench(program, pattern, runs, core, out):
    """Our Google Benchmark Program's figures (load_ours) for the benchmarks
    matching Pattern, RUNS repetitions, pinned to processor Core with one
    thread (None: free on every core); the JSON report goes to Out."""
    cmd = [program, "--benchmark_filter=" + pattern, "--benchmark_repetitions=%d" % runs,
           "--benchmark_out=" + out, "--benchmark_out_format=json"]
    subprocess.run(pinned(cmd, core), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, env=one_thread_env() if core is not None else None)
    return load_ours(out)


def best(cmd, runs, env=None):
    """The fastest of Runs wall times (ms) of a peer's command."""
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=env)
        times.append(time.perf_counter() - t0)
    return min(times) * 1000


def harness(cmd, env=None):
    """The "best MS" figure an in-process harness prints."""
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout.split()
    return float(out[out.index("best") + 1])


def pinned(cmd, core):
    """Cmd on the one processor Core (taskset), or as it is for None."""
    return cmd if core is None else ["taskset", "-c", str(core)] + cmd


def one_thread_env():
    """The environment with every peer's thread pool limited to one."""
    env = dict(os.environ)
    env.update(OMP_NUM_THREADS="1", MAGICK_THREAD_LIMIT="1", VIPS_CONCURRENCY="1")
    return env


def load():
    """The load average over the last minute, as text."""
    return "%.1f" % os.getloadavg()[0]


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
