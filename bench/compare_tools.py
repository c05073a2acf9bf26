#!/usr/bin/env python3
"""Whole-process comparisons of the library's tree operations with the standard tools.

Builds two trees in a fresh temporary folder: T1, 100,000 files of 0 to 4 KiB in 5,000
folders up to 8 levels deep, and T2, one folder holding 100,000 files. On each tree it times,
in alternating runs, the driver `tree_ops` (one library call per process) and the standard
tool doing the same work:

    recursive listFiles        find DIR -type f
    getFolderSize              du -sb DIR
    copyFolderRecursively      cp -r DIR COPY
    removeAll                  rm -rf COPY
    removeAll on N threads     unlink_walk --threads N COPY   (op "remove-limit", N cores)
    vxfs ls -r --files DIR     find DIR -type f      (the tool, printing every path)
    copyFile of a sparse file  cp --sparse=auto      (6 GiB with 20 KiB of data, op "sparse")

The op "remove-limit" times removeAll with VxTreeOptions::threads = N against the plain
parallel unlink walk (bench/drivers/unlink_walk.cpp) on N threads, both pinned with taskset to
the same N cores, for each N of --removal-cores, on the trees of --removal-trees (T1; M1 takes
about five minutes a run): each run removes a fresh copy of the tree (cp -r, then sync), the
two alternating.

And, on M1 (1,000,000 files), the peak memory (maximum resident set size) of
`vxfs ls -r DIR` against `find DIR`.

The copies made by the copy runs are written out to disk with one sync and are then what the
removal runs remove: removal is measured on synced trees, where it waits on the file
system's journal (10 to 30 s per run), which makes it most of the run time. Listing and
sizes get a first, uncounted run that warms the caches. The table gives, per operation, the
median wall time of each side and their ratio (ours / tool).

With --sweep FILE it then times, on T1, the library's sizes, listing, copy and removal against
du and gdu, find and fdfind, cp and rm with 1, 2, 4, ... cores (--cores; every process pinned
with taskset to the same first cores of this process's set), with each program's peak memory,
and writes the figures, with the machine, the date and the load average, to FILE as JSON;
bench/charts.py draws them.
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FILES = 100_000
FOLDERS = 5_000
MAX_DEPTH = 8
MAX_FILE_SIZE = 4096
# Put before the driver's operation: ["--threads", N] for the calls with VxTreeOptions.
DRIVER_OPTIONS = []


def library(driver, *arguments):
    """The command line of one library call by the driver."""
    return [driver] + DRIVER_OPTIONS + list(arguments)


def make_tree(root, seed=1):
    """T1: FOLDERS folders (depth 1 to MAX_DEPTH below root) holding FILES files."""
    rng = random.Random(seed)
    os.mkdir(root)
    folders = [(root, 0)]
    for index in range(FOLDERS - 1):
        parent, depth = rng.choice([f for f in folders[-200:] if f[1] < MAX_DEPTH] or folders[:1])
        path = os.path.join(parent, "dir%04d" % index)
        os.mkdir(path)
        folders.append((path, depth + 1))
    payload = os.urandom(MAX_FILE_SIZE)
    for index in range(FILES):
        folder = folders[rng.randrange(len(folders))][0]
        with open(os.path.join(folder, "file%06d.dat" % index), "wb") as out:
            out.write(payload[: rng.randrange(MAX_FILE_SIZE + 1)])


def make_flat(root, seed=2):
    """T2: one folder holding FILES files."""
    rng = random.Random(seed)
    os.mkdir(root)
    payload = os.urandom(MAX_FILE_SIZE)
    for index in range(FILES):
        with open(os.path.join(root, "file%06d.dat" % index), "wb") as out:
            out.write(payload[: rng.randrange(MAX_FILE_SIZE + 1)])


def timed(command):
    """Wall time of one process; its output is read (and checked) but not printed."""
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return elapsed, result.stdout


def measure(runs, ours, theirs, warm_up=True):
    """Alternates `ours` and `theirs` (functions taking the run number and returning the
    elapsed time and output); returns their times and last outputs."""
    times = {"ours": [], "tool": []}
    outputs = {}
    for run in range(0 if warm_up else 1, runs + 1):  # run 0 warms the caches, uncounted
        order = [("ours", ours), ("tool", theirs)]
        if run % 2:
            order.reverse()
        for who, action in order:
            elapsed, outputs[who] = action(run)
            if run:
                times[who].append(elapsed)
    return times, outputs


def row(name, times, note=None):
    ours = statistics.median(times["ours"])
    tool = statistics.median(times["tool"])
    return name, ours, tool, ours / tool, note


def count_lines(output):
    return output.count(b"\n")


def compare_listing(label, tree, work, driver, options):
    times, outputs = measure(options.runs,
                             lambda run: timed(library(driver, "list-files", tree)),
                             lambda run: timed(["find", tree, "-type", "f"]))
    ours, theirs = int(outputs["ours"]), count_lines(outputs["tool"])
    if ours != theirs:
        sys.exit("list-files found %d files, find %d" % (ours, theirs))
    return [row(label + " list-files  (find -type f)", times)]


def compare_tool_listing(label, tree, work, vxfs, options):
    times, outputs = measure(options.runs,
                             lambda run: timed([vxfs, "ls", "-r", "--files", tree]),
                             lambda run: timed(["find", tree, "-type", "f"]))
    ours, theirs = count_lines(outputs["ours"]), count_lines(outputs["tool"])
    if ours != theirs:
        sys.exit("vxfs ls -r --files printed %d lines, find %d" % (ours, theirs))
    return [row(label + " vxfs ls -r --files (find -type f)", times)]


def compare_memory(tree, vxfs):
    """Peak resident memory of vxfs ls -r and find on the same tree."""
    _, ours, our_peak = timed_peak([vxfs, "ls", "-r", tree])
    _, theirs, their_peak = timed_peak(["find", tree])
    our_lines, their_lines = count_lines(ours), count_lines(theirs)
    if our_lines + 1 != their_lines:  # find prints the folder itself too
        sys.exit("vxfs ls -r printed %d lines, find %d" % (our_lines, their_lines))
    return "peak memory listing %d entries: vxfs ls -r %.1f MB, find %.1f MB" % (
        our_lines, our_peak / 1024.0, their_peak / 1024.0)


def compare_sizes(label, tree, work, driver, options):
    times, outputs = measure(options.runs,
                             lambda run: timed(library(driver, "folder-size", tree)),
                             lambda run: timed(["du", "-sb", tree]))
    ours, theirs = int(outputs["ours"]), int(outputs["tool"].split()[0])
    # du counts the folders' own sizes too; the library counts the files only.
    if ours == 0 or ours > theirs:
        sys.exit("folder-size %d, du %d" % (ours, theirs))
    return [row(label + " folder-size (du -sb)", times)]


def compare_copy_and_removal(label, tree, work, driver, options, copying, removing):
    """Copies the tree in alternating runs, writes all copies out to disk with one sync, then
    removes them in alternating runs: removal is measured on synced trees."""
    rows = []
    copies = []

    def target(run, who):
        path = os.path.join(work, "%s-copy-%d-%s" % (label, run, who))
        copies.append(path)
        return path

    if copying:
        times, outputs = measure(
            options.slow_runs,
            lambda run: timed(library(driver, "copy", tree, target(run, "ours"))),
            lambda run: timed(["cp", "-r", tree, target(run, "tool")]),
            warm_up=False)
        failed = outputs["ours"].strip() != b"1"
        rows.append(row(label + " copy        (cp -r)", times,
                        "copyFolderRecursively returned false" if failed else None))
        # Against the plainest copy: copy_file_range in a walk relative to open folders.
        walk = os.path.join(os.path.dirname(driver), "copy_walk")
        if os.path.exists(walk):
            extra = []

            def walk_target(run, who):
                path = os.path.join(work, "%s-walk-%d-%s" % (label, run, who))
                extra.append(path)
                return path

            times, outputs = measure(
                options.slow_runs,
                lambda run: timed(library(driver, "copy", tree, walk_target(run, "ours"))),
                lambda run: timed([walk, tree, walk_target(run, "walk")]),
                warm_up=False)
            subprocess.run(["rm", "-rf"] + extra, check=True)
            rows.append(row(label + " copy        (copy_file_range walk)", times))
    if not removing:
        subprocess.run(["rm", "-rf"] + copies, check=True)
        return rows
    if not copying:
        for run in range(1, options.slow_runs + 1):
            target(run, "ours")
            target(run, "tool")
    for path in copies:  # what the library did not copy is copied with cp
        if not os.path.isdir(path) or not os.listdir(path):
            subprocess.run(["rm", "-rf", path], check=True)
            subprocess.run(["cp", "-r", tree, path], check=True)
    subprocess.run(["sync"], check=True)
    doomed = iter(copies)

    def removal(command):
        path = next(doomed)
        elapsed, output = timed(command + [path])
        if os.path.exists(path):
            sys.exit("%s left %s behind" % (command[0], path))
        return elapsed, output

    times, outputs = measure(options.slow_runs,
                             lambda run: removal(library(driver, "remove-all")),
                             lambda run: removal(["rm", "-rf"]),
                             warm_up=False)
    failed = outputs["ours"].strip() != b"1"
    rows.append(row(label + " remove-all  (rm -rf, synced)", times,
                    "removeAll returned false" if failed else None))
    return rows


def compare_removal_limit(label, tree, work, driver, options):
    """removeAll on N threads against the plain parallel unlink walk on N threads, both pinned
    to the same N cores, for each N of --removal-cores; each run removes a fresh copy of the
    tree written out to disk with sync, in alternating runs."""
    walk = os.path.join(os.path.dirname(driver), "unlink_walk")
    if not os.access(walk, os.X_OK):
        print("  remove-limit: %s not found, skipped" % walk)
        return []
    cpus = sorted(os.sched_getaffinity(0))
    rows = []
    for cores in [int(n) for n in options.removal_cores.split(",")]:
        pin = ["taskset", "-c", ",".join(str(cpu) for cpu in cpus[:cores])]
        commands = {"ours": pin + [driver, "--threads", str(cores), "remove-all"],
                    "tool": pin + [walk, "--threads", str(cores)]}
        times = {"ours": [], "tool": []}
        for run in range(1, options.slow_runs + 1):
            order = ["ours", "tool"] if run % 2 else ["tool", "ours"]
            for who in order:
                path = os.path.join(work, "%s-unlink-%d-%s" % (label, run, who))
                subprocess.run(["cp", "-r", tree, path], check=True)
                subprocess.run(["sync"], check=True)
                elapsed, output = timed(commands[who] + [path])
                if os.path.exists(path) or output.strip() != b"1":
                    sys.exit("%s did not remove %s" % (commands[who][3], path))
                times[who].append(elapsed)
        rows.append(row("%s remove-all  (parallel unlink, %d cores)" % (label, cores), times))
        print("  %s: ratio %.2f" % (rows[-1][0], rows[-1][3]), flush=True)
    return rows


# --- Parallel peers and peak memory ---------------------------------------------------------

M1_FILES = 1_000_000
M1_PER_FOLDER = 200


SPARSE_SIZE = 6 << 30
SPARSE_DATA = [(0, 8192), (3 << 30, 8192), (SPARSE_SIZE - 4096, 4096)]


def compare_sparse(work, driver, options):
    """copyFile of a 6 GiB file holding 20 KiB of data against cp --sparse=auto: times and
    the room each copy takes."""
    source = os.path.join(work, "sparse.bin")
    with open(source, "wb") as out:
        for offset, size in SPARSE_DATA:
            out.seek(offset)
            out.write(os.urandom(size))
        out.truncate(SPARSE_SIZE)
    copies = {"ours": os.path.join(work, "sparse-ours.bin"),
              "tool": os.path.join(work, "sparse-cp.bin")}

    def run(who, command):
        def action(_run):
            if os.path.exists(copies[who]):
                os.unlink(copies[who])
            return timed(command)
        return action

    times, _ = measure(options.runs,
                       run("ours", [driver, "copy-file", source, copies["ours"]]),
                       run("tool", ["cp", "--sparse=auto", source, copies["tool"]]))
    allocated = {who: os.stat(path).st_blocks * 512 for who, path in copies.items()}
    for path in list(copies.values()) + [source]:
        os.unlink(path)
    note = "allocated: ours %d KiB, cp %d KiB" % (allocated["ours"] // 1024,
                                                   allocated["tool"] // 1024)
    return [row("6 GiB sparse file copy (cp --sparse=auto)", times, note)]


def make_million(root, seed=3):
    """M1: M1_FILES files of 0 to 1 KiB, M1_PER_FOLDER per folder, folders nested 3 deep."""
    rng = random.Random(seed)
    payload = os.urandom(1024)
    folders = M1_FILES // M1_PER_FOLDER
    for index in range(folders):
        folder = os.path.join(root, "a%02d" % (index % 25), "b%03d" % (index // 25 % 200),
                              "c%d" % index)
        os.makedirs(folder)
        for number in range(M1_PER_FOLDER):
            with open(os.path.join(folder, "f%03d.dat" % number), "wb") as out:
                out.write(payload[: rng.randrange(1025)])


def timed_peak(command):
    """Wall time, output and peak resident memory (KiB) of one process, measured by GNU
    time (the process's own peak: a child forked from this script would count its size)."""
    with tempfile.NamedTemporaryFile(mode="r") as report:
        start = time.perf_counter()
        result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if result.returncode not in (0, 1):  # gdu and fd say 1 for an entry they cannot read
            sys.exit("failed: %s" % " ".join(command))
        lines = report.read().split()
    return elapsed, result.stdout, int(lines[-1]) if lines else 0


def compare_peers(label, tree, driver, options):
    """getFolderSize against du -sb and gdu, recursive listFiles against find and fd, each
    pair in alternating runs, with the median wall time and the largest peak memory."""
    pairs = [
        ("folder-size (du -sb)", library(driver, "folder-size", tree), ["du", "-sb", tree]),
        ("folder-size (gdu)", library(driver, "folder-size", tree),
         ["gdu", "-n", "-p", "-a", "--no-prefix", tree]),
        ("list-files  (find -type f)", library(driver, "list-files", tree),
         ["find", tree, "-type", "f"]),
        ("list-files  (fdfind -u -t f)", library(driver, "list-files", tree),
         ["fdfind", "-u", "-t", "f", ".", tree]),
    ]
    rows = []
    for name, ours, theirs in pairs:
        if shutil.which(theirs[0]) is None:
            print("  %s: %s is not installed, skipped" % (name, theirs[0]))
            continue
        times = {"ours": [], "tool": []}
        peaks = {"ours": 0, "tool": 0}
        for run in range(options.runs + 1):  # run 0 warms the caches, uncounted
            order = [("ours", ours), ("tool", theirs)]
            if run % 2:
                order.reverse()
            for who, command in order:
                elapsed, _, peak = timed_peak(command)
                if run:
                    times[who].append(elapsed)
                    peaks[who] = max(peaks[who], peak)
        ours_s, tool_s = statistics.median(times["ours"]), statistics.median(times["tool"])
        rows.append((label + " " + name, ours_s, tool_s, ours_s / tool_s,
                     peaks["ours"] / 1024.0, peaks["tool"] / 1024.0))
        print("  %s: ratio %.2f, peak %.1f MB / %.1f MB"
              % (rows[-1][0], rows[-1][3], rows[-1][4], rows[-1][5]), flush=True)
    return rows


def print_peers(rows):
    print("\nParallel peers: medians of alternating runs, peak resident memory, %d cores"
          % len(os.sched_getaffinity(0)))
    print("%-44s %9s %9s %7s %10s %10s"
          % ("work (tool)", "ours s", "tool s", "ratio", "ours MB", "tool MB"))
    for name, ours, tool, ratio, ours_mb, tool_mb in rows:
        print("%-44s %9.3f %9.3f %7.2f %10.1f %10.1f" % (name, ours, tool, ratio, ours_mb, tool_mb))


# --- Time against cores, for the charts ----------------------------------------------------


def default_core_counts():
    """1, 2, 4, ... up to the processors this process may run on, and that count itself."""
    allowed = len(os.sched_getaffinity(0))
    counts, count = [], 1
    while count < allowed:
        counts.append(count)
        count *= 2
    return counts + [allowed]


def machine_description():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"processor": model, "logical_cpus": os.cpu_count(),
            "allowed_cpus": len(os.sched_getaffinity(0)), "kernel": os.uname().release}


def alternate_peaks(runs, commands, warm_up):
    """Runs each (who, command-maker) once per run, in an order that rotates from run to run;
    returns per who the wall times and the largest peak memory (MiB) of the counted runs."""
    times = {who: [] for who, _ in commands}
    peaks = {who: 0.0 for who, _ in commands}
    outputs = {}
    for run in range(0 if warm_up else 1, runs + 1):
        shift = run % len(commands)
        for who, make in commands[shift:] + commands[:shift]:
            elapsed, outputs[who], peak = timed_peak(make(run))
            if run:
                times[who].append(elapsed)
                peaks[who] = max(peaks[who], peak / 1024.0)
    return times, peaks, outputs


# The one-minute load average after each measurement of the sweep.
LOADS = []


def sweep_cores(tree, work, driver, options, core_counts):
    """Times the library's sizes, listing, copy and removal against du, gdu, find, fdfind, cp and
    rm with 1, 2, 4, ... cores (every process pinned with taskset to the same first cores of
    this process's set); gives one record per family, core count and program."""
    cpus = sorted(os.sched_getaffinity(0))
    records = []

    def record(family, cores, times, peaks, programs):
        LOADS.append(os.getloadavg()[0])
        for who in times:
            records.append({"family": family, "cores": cores, "program": programs[who],
                            "library": who == "ours", "median_s": statistics.median(times[who]),
                            "times_s": times[who], "peak_mb": peaks[who]})
            print("  %d cores %-8s %-36s %8.3f s %8.1f MB" % (
                cores, family, programs[who], records[-1]["median_s"], peaks[who]), flush=True)

    for cores in core_counts:
        pin = ["taskset", "-c", ",".join(str(cpu) for cpu in cpus[:cores])]
        families = [
            ("sizes", {"ours": "getFolderSize", "du": "du -sb",
                       "gdu": "gdu -n -p -a --no-prefix"},
             [("ours", library(driver, "folder-size", tree)), ("du", ["du", "-sb", tree]),
              ("gdu", ["gdu", "-n", "-p", "-a", "--no-prefix", tree])]),
            ("listing", {"ours": "listFiles (recursive)", "find": "find -type f",
                         "fdfind": "fdfind -u -t f"},
             [("ours", library(driver, "list-files", tree)), ("find", ["find", tree, "-type", "f"]),
              ("fdfind", ["fdfind", "-u", "-t", "f", ".", tree])]),
        ]
        for family, programs, commands in families:
            commands = [(who, command) for who, command in commands
                        if shutil.which(command[0]) or os.path.isabs(command[0])]
            times, peaks, _ = alternate_peaks(
                options.runs, [(who, lambda run, c=command: pin + c) for who, command in commands],
                warm_up=True)
            record(family, cores, times, peaks, programs)

        # Copies into fresh folders, written out with one sync, are then what the removal runs
        # remove, as in the table's removal row.
        copies = []

        def target(who, run):
            path = os.path.join(work, "sweep-%d-%s-%d" % (cores, who, run))
            copies.append(path)
            return path

        times, peaks, outputs = alternate_peaks(options.slow_runs, [
            ("ours", lambda run: pin + library(driver, "copy", tree, target("ours", run))),
            ("cp", lambda run: pin + ["cp", "-r", tree, target("cp", run)])], warm_up=False)
        if outputs["ours"].strip() != b"1":
            sys.exit("copyFolderRecursively returned false with %d cores" % cores)
        record("copy", cores, times, peaks,
               {"ours": "copyFolderRecursively", "cp": "cp -r"})
        subprocess.run(["sync"], check=True)
        doomed = iter(copies)

        def removal(command):
            return pin + command + [next(doomed)]

        times, peaks, outputs = alternate_peaks(options.slow_runs, [
            ("ours", lambda run: removal(library(driver, "remove-all"))),
            ("rm", lambda run: removal(["rm", "-rf"]))], warm_up=False)
        left = [path for path in copies if os.path.exists(path)]
        if left or outputs["ours"].strip() != b"1":
            sys.exit("the removal left %s" % (", ".join(left) or "a failure"))
        record("removal", cores, times, peaks, {"ours": "removeAll", "rm": "rm -rf"})
    return records


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vxfs", help="the vxfs tool (for the vxfs-ls and vxfs-memory comparisons)")
    parser.add_argument("--bench-dir", required=True, help="folder with the tree_ops driver")
    parser.add_argument("--runs", type=int, default=7, help="timed runs per tool (listing, sizes)")
    parser.add_argument("--slow-runs", type=int, default=5,
                        help="timed runs per tool for copying and removal")
    parser.add_argument("--work", default=None, help="folder for the trees (default: a temp folder)")
    parser.add_argument("--ops",
                        default="list-files,folder-size,copy,remove-all,remove-limit,peers,vxfs-ls,"
                        "vxfs-memory,sparse",
                        help="comma-separated operations to compare, or none (with --sweep: "
                             "time against cores only)")
    parser.add_argument("--trees", default="T1,T2,M1",
                        help="comma-separated trees to use (M1, 1,000,000 files: peers, "
                             "remove-limit and vxfs-memory only)")
    parser.add_argument("--sweep", metavar="FILE",
                        help="also time sizes, listing, copy and removal against the tools on "
                             "T1 for each count of --cores, and write the figures to FILE "
                             "(JSON, read by bench/charts.py)")
    parser.add_argument("--cores", default=None,
                        help="comma-separated core counts for --sweep (default 1, 2, 4, ... "
                             "and all the processors this process may use)")
    parser.add_argument("--removal-trees", default="T1",
                        help="comma-separated trees (T1, M1) for remove-limit")
    parser.add_argument("--removal-cores", default="2,4",
                        help="comma-separated core counts (and threads) for remove-limit")
    parser.add_argument("--threads", default="0",
                        help="VxTreeOptions::threads of the library's calls (default 0: as many "
                             "as the machine and the process allow), or none for the calls "
                             "without options, which run on the calling thread")
    options = parser.parse_args()
    if options.threads != "none":
        DRIVER_OPTIONS[:] = ["--threads", options.threads]
    if options.sweep and "T1" not in options.trees.split(","):
        options.trees += ",T1"
    driver = os.path.join(options.bench_dir, "tree_ops")
    if not os.access(driver, os.X_OK):
        driver = os.path.join(options.bench_dir, "drivers", "tree_ops")
    needs_driver = options.sweep or any(not op.startswith("vxfs-")
                                        for op in options.ops.split(",") if op != "none")
    if needs_driver and not os.access(driver, os.X_OK):
        sys.exit("tree_ops not found in %s" % options.bench_dir)

    started = time.perf_counter()
    work = tempfile.mkdtemp(prefix="vxfs-bench-", dir=options.work)
    operations = [] if options.ops == "none" else options.ops.split(",")
    if not options.vxfs:
        operations = [op for op in operations if not op.startswith("vxfs-")]
    rows = []
    notes = []
    try:
        trees = {"T1": os.path.join(work, "t1"), "T2": os.path.join(work, "t2"),
                 "M1": os.path.join(work, "m1")}
        trees = {label: path for label, path in trees.items() if label in options.trees.split(",")}
        if "T1" in trees:
            make_tree(trees["T1"])
        if "T2" in trees:
            make_flat(trees["T2"])
        if "M1" in trees:
            make_million(trees["M1"])
        subprocess.run(["sync"], check=True)
        print("trees ready in %.1f s (T1: %d files in %d folders, T2: %d files in one folder)"
              % (time.perf_counter() - started, FILES, FOLDERS, FILES), flush=True)
        peer_rows = []
        if "sparse" in operations:
            rows += compare_sparse(work, driver, options)
            print("  %s: ratio %.2f" % (rows[-1][0], rows[-1][3]), flush=True)
        for label, tree in trees.items():
            if "peers" in operations and label in ("T1", "M1"):
                peer_rows += compare_peers(label, tree, driver, options)
            if "remove-limit" in operations and label in options.removal_trees.split(","):
                rows += compare_removal_limit(label, tree, work, driver, options)
            if label == "M1":
                if "vxfs-memory" in operations:
                    notes.append(compare_memory(tree, options.vxfs))
                    print("  " + notes[-1], flush=True)
                continue
            if "list-files" in operations:
                rows += compare_listing(label, tree, work, driver, options)
            if "vxfs-ls" in operations:
                rows += compare_tool_listing(label, tree, work, options.vxfs, options)
            if "folder-size" in operations:
                rows += compare_sizes(label, tree, work, driver, options)
            if "copy" in operations or "remove-all" in operations:
                rows += compare_copy_and_removal(label, tree, work, driver, options,
                                                 "copy" in operations,
                                                 "remove-all" in operations)
            for done in rows:
                if done[0].startswith(label):
                    print("  %s: ratio %.2f" % (done[0], done[3]), flush=True)
        if options.sweep:
            core_counts = ([int(n) for n in options.cores.split(",")] if options.cores
                           else default_core_counts())
            print("time against cores on T1: %s cores" % ", ".join(map(str, core_counts)),
                  flush=True)
            sweep_started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
            LOADS.append(os.getloadavg()[0])
            records = sweep_cores(trees["T1"], work, driver, options, core_counts)
            commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], capture_output=True,
                                    text=True, cwd=os.path.dirname(os.path.abspath(__file__)))
            with open(options.sweep, "w") as out:
                json.dump({"date": sweep_started, "machine": machine_description(),
                           "load_average": {"lowest": round(min(LOADS), 1),
                                            "highest": round(max(LOADS), 1)},
                           "commit": commit.stdout.strip() or "unknown",
                           "tree": "T1: %d files of 0 to %d bytes in %d folders up to %d deep"
                                   % (FILES, MAX_FILE_SIZE, FOLDERS, MAX_DEPTH),
                           "runs": options.runs, "slow_runs": options.slow_runs,
                           "library_threads": options.threads,
                           "records": records}, out, indent=1)
            print("figures for the charts: %s" % options.sweep, flush=True)
    finally:
        subprocess.run(["rm", "-rf", work])

    print("\ncompared in %.0f s" % (time.perf_counter() - started))
    if peer_rows:
        print_peers(peer_rows)
    print("Medians of alternating whole-process runs (ratio < 1: the library is faster)")
    print("%-40s %10s %10s %7s" % ("work (standard tool)", "ours s", "tool s", "ratio"))
    for name, ours, tool, ratio, note in rows:
        print("%-40s %10.3f %10.3f %7.2f%s" % (name, ours, tool, ratio, "  (%s)" % note if note else ""))
    for note in notes:
        print(note)


if __name__ == "__main__":
    main()
