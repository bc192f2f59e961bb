#!/usr/bin/env python3
"""Gives CTest each entry's expected cost before a run, so that the longest
start first and the processors are not left with one long entry at the end.

  scripts/ctest-costs.py write BUILD_DIR COSTS SEED
  scripts/ctest-costs.py refresh BUILD_DIR COSTS

CTest starts entries in the order of their cost in
BUILD_DIR/Testing/Temporary/CTestCostData.txt, highest first; a fresh clone
has no such file and runs them in the order they were declared, which can
leave the run's longest case or shard for last, with one processor working
and the others idle while it runs. COSTS holds the seconds a case took in the
Release build, one "case seconds" a line, for the cases that take two
seconds or more (the order of the others changes little).

write: an entry that is one case gets the case's cost; a shard of a test
program gets the sum of its cases' costs, its cases found as GoogleTest
shares them out: the program's cases (--gtest_list_tests) in order, each
n-th to shard n modulo the shard count. Every entry's cost has a random part
below COSTS's least, drawn from SEED, so that the many short entries run in
an order that changes from run to run (and is repeated by the same SEED),
as does the order among entries of the same cost.
refresh: rewrites COSTS from the costs CTest kept after a Release run in
BUILD_DIR.
"""
import json
import os
import random
import subprocess
import sys

# A case below this many seconds is left out of the table: its place in the
# order hardly changes when the run ends, and on a busy machine a case of no
# work at all can take a second.
LEAST = 2.0


def read_costs(path):
    costs = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, seconds = line.rsplit(None, 1)
            costs[name] = float(seconds)
    return costs


def entries(build):
    """Each CTest entry: its name, its command and its environment."""
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    for t in json.loads(out)["tests"]:
        env = {}
        for p in t.get("properties", []):
            if p["name"] == "ENVIRONMENT":
                env = dict(v.split("=", 1) for v in p["value"])
        yield t["name"], t.get("command", []), env


def listed_cases(command):
    """A test program's cases, in the order GoogleTest shares them out."""
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for k in ("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_FILTER"):
        env.pop(k, None)
    out = subprocess.run(command + ["--gtest_list_tests"], env=env, check=True,
                         capture_output=True, text=True).stdout
    suite = None
    for line in out.splitlines():
        name = line.split("#", 1)[0].rstrip()
        if not name:
            continue
        if not line.startswith(" "):
            suite = name
        elif suite is not None:
            yield suite + name.strip()


def write(build, costs_path, seed):
    costs = read_costs(costs_path)
    jitter = random.Random(seed)
    floor = min(costs.values(), default=LEAST)
    lines = []
    programs = {}
    for name, command, env in entries(build):
        total = env.get("GTEST_TOTAL_SHARDS")
        if total is not None and command:
            key = tuple(command)
            if key not in programs:
                programs[key] = list(listed_cases(command))
            share = programs[key][int(env["GTEST_SHARD_INDEX"])::int(total)]
            cost = sum(costs.get(c, 0.0) for c in share)
        else:
            cost = costs.get(name, 0.0)
        lines.append(f"{name} 1 {cost + jitter.random() * floor:.6f}")
    if not lines:
        print(f"ctest-costs: no CTest entries in {build}", file=sys.stderr)
        return 1
    folder = os.path.join(build, "Testing", "Temporary")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "CTestCostData.txt"), "w") as f:
        f.write("\n".join(lines) + "\n---\n")
    return 0


def refresh(build, costs_path):
    kept = {}
    with open(os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")) as f:
        for line in f:
            parts = line.split()
            if line.startswith("---"):
                break
            # A line of more fields is a case named with its parameter's
            # bytes by an older build; one never run has no cost.
            if len(parts) != 3 or parts[1] == "0":
                continue
            if float(parts[2]) >= LEAST:
                kept[parts[0]] = float(parts[2])
    with open(costs_path, "w") as f:
        f.write("# Seconds each case of two seconds or more took in the Release build, one\n"
                "# process a case; written by scripts/ctest-costs.py refresh.\n")
        for name in sorted(kept):
            f.write(f"{name} {kept[name]:.2f}\n")
    return 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "write":
        return write(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    if len(sys.argv) == 4 and sys.argv[1] == "refresh":
        return refresh(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
