#!/usr/bin/env python3
"""Measures the converters against the dd bs=512 and cat floors; run through bench/run.sh.

  measure.py --bin-dir DIR --work DIR [--runs N] [--tools a,b,c] [--skip-callgrind]

Expects in --work the inputs that run.sh generates: export-{5,20,200}M.txt and
inet-{5,20,200}M.txt. Every tool runs in a folder of its own under --work/run-<tool>, with
its file name piped on standard input (ended by CR) and standard output to /dev/null.
Every timed run writes a new output file: the one of the run before is deleted first, for the
tool, dd and cat alike, so that none of them pays for emptying an old one (on ext4 emptying
a file also makes its close wait for the new data to be allocated on disk).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# tool -> (input kind, where the tool writes its import file, relative to its run folder)
TOOLS = {
    "orifeed1": ("export", "mail.in"),
    "mirfeed1": ("export", "mirfeed.out"),
    "inetfeed": ("inet", os.path.join("drive_c", "MAIL", "mail.in")),
}
# Instructions per input byte that each tool must stay within.
INSTRUCTION_GOALS = {"orifeed1": 10, "mirfeed1": 10, "inetfeed": 20}


def input_path(work, kind, size):
    return os.path.join(work, "%s-%s.txt" % (kind, size))


def prepare_run_folder(work, tool):
    folder = os.path.join(work, "run-" + tool)
    os.makedirs(os.path.join(folder, "drive_c", "MAIL"), exist_ok=True)
    if tool == "mirfeed1":
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), "config",
                        "mirfeed.out", os.path.join(folder, "MIRFEED.CFG")], check=True)
    return folder


def run_waited(argv, cwd, stdin_bytes=None, stdout_path=None):
    """Runs argv to its end; gives (wall seconds, exit status, its resource usage)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        child = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL,
                                 stdin=subprocess.PIPE if stdin_bytes is not None
                                 else subprocess.DEVNULL)
        if stdin_bytes is not None:
            child.stdin.write(stdin_bytes)
            child.stdin.close()
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
    finally:
        if stdout_path:
            out.close()
    return wall, child.returncode, usage


def remove(path):
    if os.path.exists(path):
        os.unlink(path)


def run_tool(binary, folder, path):
    return run_tool_used(binary, folder, path)[0]


def run_tool_used(binary, folder, path, output=None, args=()):
    """The tool's run: (wall, user, system seconds)."""
    remove(os.path.join(folder, output or TOOLS[os.path.basename(binary)][1]))
    wall, status, usage = run_waited([binary, *args], folder, stdin_bytes=path.encode() + b"\r")
    if status != 0:
        sys.exit("%s ended with status %d on %s" % (binary, status, path))
    return wall, usage.ru_utime, usage.ru_stime


def run_dd(folder, path, fsync=False):
    return run_dd_used(folder, path, fsync)[0]


def run_dd_used(folder, path, fsync=False):
    """dd bs=512; with fsync, conv=fsync as well: the data on the disk before dd ends, as the
    tools' hand-over of the import file makes sure before its rename. (wall, user, system)"""
    remove(os.path.join(folder, "dd.out"))
    wall, status, usage = run_waited(["dd", "if=" + path, "of=" + os.path.join(folder, "dd.out"),
                                  "bs=512"] + (["conv=fsync"] if fsync else []), folder)
    if status != 0:
        sys.exit("dd failed")
    return wall, usage.ru_utime, usage.ru_stime


def where_time_goes(bin_dir, work, runs, tool, binary):
    """ORIFEED1 against the shared layer alone (line_floor: its lines copied through the same
    channels, or only read) and dd conv=fsync, on the ~200 MB export file, in alternating
    rounds: medians of wall, user and system time."""
    floor = os.path.join(bin_dir, "bench", "line_floor")
    if not os.access(floor, os.X_OK):
        return
    folder = prepare_run_folder(work, tool)
    path = input_path(work, TOOLS[tool][0], "200M")
    steps = [
        (tool, lambda: run_tool_used(binary, folder, path)),
        ("lines copied", lambda: run_tool_used(floor, folder, path, "mail.in", ["copy"])),
        ("lines read", lambda: run_tool_used(floor, folder, path, "mail.in", ["read"])),
        ("dd+sync", lambda: run_dd_used(folder, path, fsync=True)),
    ]
    times = {name: [] for name, _ in steps}
    for _ in range(runs):
        for name, step in steps:
            times[name].append(step())
    print()
    print("Where the time goes (~200 MB export file, median of %d alternating runs; load "
          "average %s)" % (runs, open("/proc/loadavg").read().split()[0]))
    print("%-13s %8s %8s %8s %9s" % ("run", "wall s", "user s", "sys s", "/dd+sync"))
    sync_walls = [t[0] for t in times["dd+sync"]]
    for name, _ in steps:
        med = [statistics.median(t[i] for t in times[name]) for i in range(3)]
        ratio = statistics.median(t[0] / d for t, d in zip(times[name], sync_walls))
        print("%-13s %8.3f %8.3f %8.3f %8.3fx" % (name, *med, ratio))
    for name in ("mail.in", "dd.out"):
        remove(os.path.join(folder, name))


def peak_rss(binary, folder, path):
    """Peak resident memory of the tool in KiB, by /usr/bin/time, whose own is about 1 MiB:
    a child's high-water mark starts from that of the process it was forked from."""
    report = os.path.join(folder, "rss.txt")
    _, status, _ = run_waited(["/usr/bin/time", "-f", "%M", "-o", report, binary], folder,
                              stdin_bytes=path.encode() + b"\r")
    if status != 0:
        sys.exit("%s ended with status %d on %s" % (binary, status, path))
    with open(report) as f:
        return int(f.read().split()[-1])


def run_cat(folder, path):
    remove(os.path.join(folder, "cat.out"))
    wall, status, _ = run_waited(["cat", path], folder,
                                 stdout_path=os.path.join(folder, "cat.out"))
    if status != 0:
        sys.exit("cat failed")
    return wall


def callgrind_instructions(binary, folder, path):
    """User-space instructions of the whole process under callgrind."""
    with tempfile.NamedTemporaryFile(prefix="callgrind.", dir=folder, delete=False) as f:
        out_file = f.name
    try:
        child = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file,
                                binary], cwd=folder, input=path.encode() + b"\r",
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if child.returncode != 0:
            sys.exit("callgrind run of %s failed:\n%s" % (binary, child.stderr.decode()))
        with open(out_file) as f:
            for line in f:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    finally:
        os.unlink(out_file)
    sys.exit("no instruction total in the callgrind output")


def heap_allocations(binary, folder, path):
    """Heap blocks allocated over the whole run, as memcheck counts them."""
    child = subprocess.run(["valgrind", "--tool=memcheck", "--leak-check=no", binary],
                           cwd=folder, input=path.encode() + b"\r",
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    found = re.search(rb"total heap usage: ([\d,]+) allocs", child.stderr)
    if child.returncode != 0 or not found:
        sys.exit("memcheck run of %s failed:\n%s" % (binary, child.stderr.decode()))
    return int(found.group(1).replace(b",", b""))


def count_lines(path):
    with open(path, "rb") as f:
        return f.read().count(b"\r")


def mb(n):
    return n / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--tools", default="orifeed1,mirfeed1,inetfeed")
    parser.add_argument("--skip-callgrind", action="store_true")
    args = parser.parse_args()

    tools = []
    for tool in args.tools.split(","):
        binary = os.path.join(args.bin_dir, tool, tool)
        if os.access(binary, os.X_OK):
            tools.append((tool, binary))
        else:
            print("%s: not built, left out" % tool)

    print()
    print("Time on the %s MB input (median of %d alternating runs; stdin piped, stdout to "
          "/dev/null)" % ("~200", args.runs))
    header = "%-9s %9s %9s %9s %9s %9s %8s %8s %8s" % (
        "tool", "tool s", "dd s", "dd+sync s", "cat s", "tool MB/s", "tool/dd", "/dd+sync",
        "tool/cat")
    print(header)
    results = {}
    for tool, binary in tools:
        kind, _ = TOOLS[tool]
        path = input_path(args.work, kind, "200M")
        size = os.path.getsize(path)
        folder = prepare_run_folder(args.work, tool)
        run_tool(binary, folder, path)  # warm the page cache and the binary
        run_dd(folder, path)
        tool_s, dd_s, sync_s, cat_s, to_dd, to_sync, to_cat = [], [], [], [], [], [], []
        for _ in range(args.runs):
            t = run_tool(binary, folder, path)
            d = run_dd(folder, path)
            f = run_dd(folder, path, fsync=True)
            c = run_cat(folder, path)
            tool_s.append(t)
            dd_s.append(d)
            sync_s.append(f)
            cat_s.append(c)
            to_dd.append(t / d)
            to_sync.append(t / f)
            to_cat.append(t / c)
        med = statistics.median
        print("%-9s %9.3f %9.3f %9.3f %9.3f %9.1f %7.3fx %7.3fx %7.2fx" % (
            tool, med(tool_s), med(dd_s), med(sync_s), med(cat_s), mb(size) / med(tool_s),
            med(to_dd), med(to_sync), med(to_cat)))
        results[tool] = {"to_dd": med(to_dd)}
        for name in ("dd.out", "cat.out"):
            out = os.path.join(folder, name)
            if os.path.exists(out):
                os.unlink(out)

    for tool, binary in tools:
        if tool == "orifeed1":
            where_time_goes(args.bin_dir, args.work, args.runs, tool, binary)

    print()
    print("Peak resident memory (KiB)")
    print("%-9s %10s %10s" % ("tool", "~20 MB", "~200 MB"))
    for tool, binary in tools:
        kind, _ = TOOLS[tool]
        folder = prepare_run_folder(args.work, tool)
        peaks = [peak_rss(binary, folder, input_path(args.work, kind, size))
                 for size in ("20M", "200M")]
        print("%-9s %10d %10d" % (tool, peaks[0], peaks[1]))
        results[tool]["rss"] = peaks

    if not args.skip_callgrind:
        print()
        print("User-space instructions per input byte (callgrind, ~5 MB input; whole process)")
        print("%-9s %11s %10s %13s %9s %5s %9s %9s %11s %10s" % (
            "tool", "input bytes", "bytes/line", "instructions", "per byte", "goal", "per line",
            "past start", "heap allocs", "per 1k lines"))
        empty = os.path.join(args.work, "empty.txt")
        open(empty, "wb").close()
        for tool, binary in tools:
            kind, _ = TOOLS[tool]
            folder = prepare_run_folder(args.work, tool)
            path = input_path(args.work, kind, "5M")
            size = os.path.getsize(path)
            instructions = callgrind_instructions(binary, folder, path)
            # What a run of an empty input costs, start and finish, taken off.
            start = callgrind_instructions(binary, folder, empty)
            allocs = heap_allocations(binary, folder, path)
            lines = count_lines(path)
            print("%-9s %11d %10.1f %13d %9.2f %5d %9.0f %9.2f %11d %10.2f" % (
                tool, size, size / lines, instructions, instructions / size,
                INSTRUCTION_GOALS[tool], instructions / lines, (instructions - start) / size,
                allocs, 1000 * allocs / lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
