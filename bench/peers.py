"""Shared parts of the peer comparison scripts: our benchmark times from a
Google Benchmark JSON report and the best wall time of a peer's command."""
import json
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


def best(cmd, runs):
    """The fastest of Runs wall times (ms) of a peer's command."""
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return min(times) * 1000
