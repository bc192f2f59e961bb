#!/usr/bin/env python3
"""Compiles each file of a built tree that its build compiled in a batch on
its own, syntax only, as a plain build (CMAKE_UNITY_BUILD and QP_UNITY_TESTS
off) compiles it: in a batch a file lacking an include is given it by a
neighbour.

  scripts/compile-alone.py BUILD_DIR JOBS

BUILD_DIR is a built tree whose targets are compiled in batches. Each batch
in its compile_commands.json (a library's, a program's or a test program's)
is read for the files it includes, and each of those is compiled with the
batch's own command (the target's flags, precompiled header and moc output,
as in a plain build) with -fsyntax-only in place of the object, JOBS at a
time, the largest files first, so that no long one is left for the end.
Each file that fails is named with the compiler's first lines, and the run
fails.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

BATCH = re.compile(r"/Unity/unity_[0-9]+_(cxx\.cxx|c\.c)$")
INCLUDED = re.compile(r'^#include "([^"]+\.(?:cpp|c))"$', re.M)


def alone(command, batch, source):
    """The batch's command for SOURCE alone: no object, syntax only."""
    args = shlex.split(command)
    kept = []
    skip = False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a not in ("-c", "-MD", "-MMD"):
            kept.append(source if a == batch else a)
    if source not in kept:
        raise ValueError(f"{batch} is not in its own command")
    return kept[:1] + ["-fsyntax-only"] + kept[1:]


def main():
    build, jobs = sys.argv[1], int(sys.argv[2])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    work = []
    already = 0
    for e in entries:
        batch = e["file"]
        if not BATCH.search(batch):
            continue
        if not os.path.exists(batch):
            print(f"compile-alone: {batch} is missing: build {build} first", file=sys.stderr)
            return 1
        with open(batch) as f:
            sources = INCLUDED.findall(f.read())
        # A batch of one file is that file alone, and the build compiled it.
        if len(sources) == 1:
            already += 1
            continue
        for source in sources:
            work.append((source, e["directory"], alone(e["command"], batch, source)))
    if not work and not already:
        print(f"compile-alone: no batch of files in {build}/compile_commands.json",
              file=sys.stderr)
        return 1

    work.sort(key=lambda item: -os.path.getsize(item[0]))

    def run(item):
        source, directory, command = item
        r = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return source, r.returncode, r.stderr

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for source, code, err in pool.map(run, work):
            if code != 0:
                failed += 1
                print(f"does not compile alone: {source}", file=sys.stderr)
                print("\n".join(err.splitlines()[:20]), file=sys.stderr)
    print(f"files compiled alone: {len(work) - failed} of {len(work)}, and {already} alone in"
          " their batch compiled by the build")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
