#!/usr/bin/env python3
"""Compiles each file of a built tree that its build compiled in a batch on
its own, as a plain build (CMAKE_UNITY_BUILD and QP_UNITY_TESTS off)
compiles it, and links each program of those files from them: in a batch a
file lacking an include is given it by a neighbour, and a header that
defines a function (not inline) is read once for the batch where a plain
build compiles it into each file that includes it, and the program does not
link.

  scripts/compile-alone.py BUILD_DIR JOBS [PROGRAM...]

BUILD_DIR is a built tree whose targets are compiled in batches. Each batch
in its compile_commands.json (a library's, a program's or a test program's)
is read for the files it includes, and each of those is compiled with the
batch's own command (the target's flags, precompiled header and moc output,
as in a plain build) into an object of its own, without debug information,
JOBS at a time, the largest files first, so that no long one is left for the
end. Then each program (an executable) that links a batch of several files
is linked again by the build's own link command, each such batch's object
replaced by the objects of its files, into a scratch folder: the program as
a plain build links it. A library's batches are compiled syntax only (an
archive is not linked: objects of its files would show nothing more).
PROGRAM names (paths in the build, such as platform/tests/platform_tests)
keep the check to those programs' files.
Each file that fails to compile and each program that fails to link is
named with the compiler's or linker's first lines, and the run fails.

Why link here rather than build the test programs once more unbatched: that
would compile every test file again with its debug information and link
each program, on top of this stage's compiles, where compiling these files
into objects (no debug information; the test programs are compiled without
optimisation) costs some 30 % more processor time than the syntax-only
check this stage made before (platform_tests: 174 s against 135 s), and
linking each test program once more some seconds.
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

BATCH = re.compile(r"/Unity/unity_[0-9]+_(cxx\.cxx|c\.c)$")
INCLUDED = re.compile(r'^#include "([^"]+\.(?:cpp|c))"$', re.M)


def batch_object(command):
    """The object the batch's command writes (as the build names it)."""
    args = shlex.split(command)
    return args[args.index("-o") + 1]


def alone(command, batch, source, obj):
    """The batch's command for SOURCE alone: into OBJ without debug
    information, or syntax only when OBJ is None."""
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
    output = ["-fsyntax-only"] if obj is None else ["-g0", "-c", "-o", obj]
    return kept[:1] + output + kept[1:]


def programs_of(build, objects):
    """For each object, the executables the build links it into."""
    out = subprocess.run(["ninja", "-C", build, "-t", "query"] + objects, capture_output=True,
                         text=True, check=True).stdout
    users = {}
    current = None
    in_outputs = False
    for line in out.splitlines():
        if not line.startswith(" "):
            current = line.rstrip(":")
            users[current] = []
            in_outputs = False
        elif line.strip() == "outputs:":
            in_outputs = True
        elif line.startswith("    ") and in_outputs:
            users[current].append(line.strip())
        elif line.startswith("  "):
            in_outputs = False
    return users


def link_command(build, program):
    """The build's last command for PROGRAM: its link, or None for an archive."""
    out = subprocess.run(["ninja", "-C", build, "-t", "commands", "-s", program],
                         capture_output=True, text=True, check=True).stdout.strip()
    command = out.splitlines()[-1] if out else ""
    return command if f" -o {program} " in f"{command} " else None


def main():
    build, jobs = sys.argv[1], int(sys.argv[2])
    only = set(sys.argv[3:])
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    batches = []  # (entry, its object, its files) of each batch of several files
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
        batches.append((e, batch_object(e["command"]), sources))
    if not batches and not already:
        print(f"compile-alone: no batch of files in {build}/compile_commands.json",
              file=sys.stderr)
        return 1

    # The programs (executables, not archives) that link a batch of several
    # files, each with the batches it links. A library's batch is compiled
    # syntax only: its archive is linked by no one here.
    users = programs_of(build, [obj for _, obj, _ in batches]) if batches else {}
    programs = {}
    commands = {}
    for obj, outputs in users.items():
        for program in outputs:
            if only and program not in only:
                continue
            if program not in commands:
                commands[program] = link_command(build, program)
            if commands[program] is not None:
                programs.setdefault(program, []).append(obj)
    linked_batches = {obj for objs in programs.values() for obj in objs}

    scratch = tempfile.mkdtemp(prefix="compile-alone-", dir=os.path.abspath(build))
    work = []
    split = {}  # a linked batch's object (as the build names it) -> its files' objects
    for e, obj, sources in batches:
        if only and obj not in linked_batches:
            continue
        for source in sources:
            own = None
            if obj in linked_batches:
                own = os.path.join(scratch, f"{len(work)}.o")
                split.setdefault(obj, []).append(own)
            work.append((source, e["directory"], alone(e["command"], e["file"], source, own), own))
    work.sort(key=lambda item: -os.path.getsize(item[0]))

    def run(item):
        source, directory, command, own = item
        r = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        return source, own, r.returncode, r.stderr

    failed = 0
    compiled = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for source, own, code, err in pool.map(run, work):
            if code != 0:
                failed += 1
                print(f"does not compile alone: {source}", file=sys.stderr)
                print("\n".join(err.splitlines()[:20]), file=sys.stderr)
            elif own:
                compiled.add(own)

    def link(program):
        # A batch whose files did not all compile cannot be linked from them.
        if not all(o in compiled for b in programs[program] for o in split[b]):
            return program, None, ""
        padded = f" {commands[program]} "
        for b in programs[program]:
            padded = padded.replace(f" {b} ", " " + " ".join(split[b]) + " ")
        target = os.path.join(scratch, "programs", program)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        padded = padded.replace(f" -o {program} ", f" -o {target} ")
        r = subprocess.run(["sh", "-c", padded.strip()], cwd=build, capture_output=True,
                           text=True)
        return program, r.returncode, r.stderr

    unlinked = linked = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for program, code, err in pool.map(link, sorted(programs)):
            linked += code == 0
            if code:
                unlinked += 1
                print(f"does not link from its files compiled alone: {program}", file=sys.stderr)
                print("\n".join(err.splitlines()[:20]), file=sys.stderr)
    shutil.rmtree(scratch, ignore_errors=True)
    print(f"files compiled alone: {len(work) - failed} of {len(work)}, and {already} alone in"
          f" their batch compiled by the build; programs linked from them:"
          f" {linked} of {len(programs)}")
    return 1 if failed or unlinked else 0


if __name__ == "__main__":
    sys.exit(main())
