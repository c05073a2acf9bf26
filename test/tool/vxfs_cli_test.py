#!/usr/bin/env python3
"""The vxfs tool driven from the outside, as a shell user drives it (POSIX).

usage: vxfs_cli_test.py VXFS [unittest arguments, e.g. a test class name]

Every case runs the built tool in a real temporary folder. Each run of the tool has a time
limit, and the whole script a watchdog alarm: a run that hangs fails instead of holding CI.
Cases that need a folder the tool may not read drop root rights in the child (as CI runs as
root); run as another user they run as that user.
"""

import atexit
import base64
import json
import os
import pty
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

VXFS = None
RUN_LIMIT = 60  # seconds for one run of the tool
WATCHDOG = 600  # seconds for the whole script
NOBODY = 65534


_unprivileged_copy = None


def unprivileged_tool():
    """vxfs and the libraries it loads, copied into a folder that everyone may read, so that a
    run without root rights can start it wherever the build folder lies (a checkout below a
    folder only root may enter, say). Returns the copy and the folder of its libraries."""
    global _unprivileged_copy
    if _unprivileged_copy is None:
        folder = tempfile.mkdtemp(prefix="vxfs-tool-")
        os.chmod(folder, 0o755)
        atexit.register(shutil.rmtree, folder, True)
        listing = subprocess.run(["ldd", VXFS], stdout=subprocess.PIPE, check=True).stdout
        for line in listing.decode().splitlines():
            parts = line.split()
            if len(parts) >= 3 and parts[1] == "=>" and "TavrinVx" in parts[0]:
                shutil.copy2(parts[2], os.path.join(folder, parts[0]))
        copy = os.path.join(folder, "vxfs")
        shutil.copy2(VXFS, copy)
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o755)
        _unprivileged_copy = (copy, folder)
    return _unprivileged_copy


def run(args, cwd=None, stdin=None, stdout=subprocess.PIPE, unprivileged=False, env=None):
    """Runs vxfs with `args` (str or bytes each); returns (status, stdout bytes, stderr text).
    With `unprivileged`, a run as root runs as the user 65534 instead."""
    def drop():
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)
    tool = VXFS
    unprivileged = unprivileged and os.geteuid() == 0
    if unprivileged:
        tool, libraries = unprivileged_tool()
        env = dict(env if env is not None else os.environ, LD_LIBRARY_PATH=libraries)
        cwd = cwd or "/"
    result = subprocess.run([tool] + list(args), cwd=cwd, input=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, timeout=RUN_LIMIT, env=env,
                            preexec_fn=drop if unprivileged else None)
    return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")


def error_lines(stderr):
    return [line for line in stderr.split("\n") if line]


class Fixture(unittest.TestCase):
    """A fresh temporary folder, readable by everyone (for the unprivileged runs)."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vxfs-cli-")
        os.chmod(self.dir, 0o755)
        self.addCleanup(self.cleanup, self.dir)

    @staticmethod
    def cleanup(folder):
        for root, subfolders, _ in os.walk(folder):
            for name in subfolders:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        shutil.rmtree(folder)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def make(self, files=(), folders=()):
        for folder in folders:
            os.makedirs(self.path(folder), exist_ok=True)
        for name in files:
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            with open(self.path(name), "wb") as out:
                out.write(b"x" * 10)


class CommandLine(Fixture):
    """Operands, exit status, standard output and one stderr line per failing operand."""

    # (arguments, expected status, expected stdout or None, operands that must fail), run in
    # a folder holding the files a, b, dir/c, -dash.txt and the empty folder empty.
    CASES = [
        (["ls", "empty"], 0, b"", []),
        (["ls", "missing"], 1, b"", ["missing"]),
        (["ls", "empty", "missing", "dir"], 1, b"dir\\c\n", ["missing"]),
        (["ls", "a"], 1, b"", ["a"]),
        (["ls", "--", "-dash.txt"], 1, b"", ["-dash.txt"]),
        (["stat", "missing", "a", "gone"], 1, None, ["missing", "gone"]),
        (["du", "missing"], 1, b"0\ttotal\n", ["missing"]),
        (["du", "dir", "missing", "empty"], 1, b"10\tdir\n0\tempty\n10\ttotal\n", ["missing"]),
        (["du", "-h", "dir"], 0, b"10 B\tdir\n10 B\ttotal\n", []),
        (["mkdir", "new1", "new2"], 0, b"", []),
        (["mkdir", "-p", "dir"], 0, b"", []),
        (["mkdir", "-p", "x/y/z", "dir", "empty"], 0, b"", []),
        (["mkdir", "dir"], 1, b"", ["dir"]),
        (["mkdir", "-p", "a"], 1, b"", ["a"]),
        (["mkdir", "no/parent"], 1, b"", ["no\\parent"]),
        (["mkdir", "-v", "new3"], 0, b"created: new3\n", []),
        (["rm", "missing"], 1, b"", ["missing"]),
        (["rm", "-r", "missing"], 1, b"", ["missing"]),
        (["rm", "-f", "missing"], 0, b"", []),
        (["rm", "-rf", "missing", "dir"], 0, b"", []),
        (["rm", "--", "-dash.txt"], 0, b"", []),
        (["rm", "a", "missing", "b"], 1, b"", ["missing"]),
        (["rm", "dir"], 1, b"", ["dir"]),
        (["rm", "-v", "a"], 0, b"removed: a\n", []),
        (["cp", "a", "b", "dir"], 0, b"", []),
        (["cp", "a", "b"], 1, b"", ["b"]),
        (["cp", "missing", "new"], 1, b"", ["missing"]),
        (["cp", "a", "missing", "b", "empty"], 1, b"", ["missing"]),
        (["cp", "a", "b", "c"], 1, b"", ["c"]),
        (["cp", "-r", "dir", "copy"], 0, b"", []),
        (["mv", "a", "b", "empty"], 0, b"", []),
        (["mv", "missing", "new"], 1, b"", ["missing"]),
        (["mv", "-v", "a", "moved"], 0, b"moved: a -> moved\n", []),
        (["chmod", "-w", "a", "missing"], 1, b"a\n  read-only: yes\n", ["missing"]),
        (["probe", "empty", "missing"], 1, b"writable: empty\n", ["missing"]),
        (["unique", "--", "./-dash.txt"], 0, b".\\-dash (1).txt\n", []),
        (["size", "--", "1536"], 0, b"1.5 KB\n", []),
        (["path", "filename", "--", "-x\\y"], 0, b"y\n", []),
    ]

    def setUp(self):
        super().setUp()
        self.make(files=["a", "b", "dir/c", "-dash.txt"], folders=["empty"])

    def test_cases(self):
        for args, status, stdout, failing in self.CASES:
            with self.subTest(args=args):
                self.setUp()
                code, out, err = run(args, cwd=self.dir)
                self.assertEqual(code, status, err)
                if stdout is not None:
                    self.assertEqual(out, stdout)
                lines = error_lines(err)
                self.assertEqual(len(lines), len(failing), err)
                for line, path in zip(lines, failing):
                    self.assertTrue(line.startswith("vxfs %s: %s: " % (args[0], path)), line)
                    self.assertGreater(len(line), len("vxfs %s: %s: " % (args[0], path)))

    def test_effects(self):
        self.assertEqual(run(["rm", "--", "-dash.txt"], cwd=self.dir)[0], 0)
        self.assertFalse(os.path.exists(self.path("-dash.txt")))
        self.assertEqual(run(["cp", "a", "b", "dir/c", "empty"], cwd=self.dir)[0], 0)
        self.assertEqual(sorted(os.listdir(self.path("empty"))), ["a", "b", "c"])
        self.assertEqual(run(["mv", "a", "b", "dir"], cwd=self.dir)[0], 0)
        self.assertEqual(sorted(os.listdir(self.path("dir"))), ["a", "b", "c"])
        self.assertEqual(run(["mkdir", "-p", "p/q", "r"], cwd=self.dir)[0], 0)
        self.assertTrue(os.path.isdir(self.path("p/q")) and os.path.isdir(self.path("r")))

    def test_reasons_are_the_systems(self):
        reasons = [
            (["ls", "missing"], "missing: No such file or directory"),
            (["mkdir", "dir"], "dir: File exists"),
            (["rm", "dir"], "dir: Directory not empty"),
            (["ls", "a"], "a: Not a directory"),
        ]
        for args, expected in reasons:
            with self.subTest(args=args):
                self.assertEqual(run(args, cwd=self.dir)[2], "vxfs %s: %s\n" % (args[0], expected))

    def test_bad_usage_is_one_line_with_a_hint(self):
        for args in (["ls"], ["ls", "-x", "dir"], ["rm", "--nothing", "a"], ["nocommand"], [],
                     ["cp", "a"], ["ls", "-0", "--json", "dir"], ["chmod", "a"]):
            with self.subTest(args=args):
                code, out, err = run(args, cwd=self.dir)
                self.assertEqual(code, 2)
                self.assertEqual(out, b"")
                self.assertEqual(len(error_lines(err)), 1, err)
                self.assertIn("--help", err)

    def test_help_and_version(self):
        code, out, _ = run(["--version"])
        self.assertEqual(code, 0)
        self.assertRegex(out.decode(), r"^vxfs \d+\.\d+\.\d+\n$")
        for command in ("ls", "stat", "du", "mkdir", "rm", "cp", "mv", "chmod", "probe", "path",
                        "size", "tmp", "where", "find", "unique"):
            for flag in ("--help", "-h"):
                if command == "du" and flag == "-h":
                    continue
                with self.subTest(command=command, flag=flag):
                    code, out, err = run([command, flag])
                    self.assertEqual((code, err), (0, ""))
                    self.assertTrue(out.startswith(b"usage: vxfs " + command.encode()), out)
        # "--" ends the options: a file named --help is an operand.
        self.make(files=["--help"])
        self.assertEqual(run(["rm", "--", "--help"], cwd=self.dir)[:2], (0, b""))
        self.assertFalse(os.path.exists(self.path("--help")))

    def test_manual_page(self):
        code, out, _ = run(["--man"])
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(b".TH VXFS 1"))
        for command in (b"ls", b"du", b"rm", b"cp"):
            self.assertIn(b".SS " + command + b"\n", out)


# Names that trip up line-based tools: bytes that are not UTF-8, a line end, a tab, a leading
# dash, a literal backslash, a zero-width space, a name that looks like an escape.
UNUSUAL = [b"bad\xff\xfe", b"new\nline", b"tab\there", b"-dash", b"back\\slash",
           "zero\u200bwidth".encode(), b"x{41}", b"plain", b"sp ace", "caf\u00e9".encode()]


class UnusualNames(Fixture):
    """-0, --json and the human form on names of every kind of byte."""

    def setUp(self):
        super().setUp()
        self.root = os.fsencode(self.path("odd"))
        os.mkdir(self.root)
        for name in UNUSUAL:
            with open(os.path.join(self.root, name), "wb") as out:
                out.write(b"12345")
        os.mkdir(os.path.join(self.root, b"sub\xc3dir"))
        with open(os.path.join(self.root, b"sub\xc3dir", b"inner\xff"), "wb") as out:
            out.write(b"1")
        self.expected = {os.path.join(self.root, name) for name in UNUSUAL}
        self.expected |= {os.path.join(self.root, b"sub\xc3dir"),
                          os.path.join(self.root, b"sub\xc3dir", b"inner\xff")}

    def test_null_round_trip_through_xargs(self):
        code, listing, err = run(["ls", "-r", "-0", self.root])
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(listing.endswith(b"\0"))
        self.assertEqual(set(listing[:-1].split(b"\0")), self.expected)
        # Every name printed by -0 reaches its entry: xargs -0 vxfs stat.
        result = subprocess.run(["xargs", "-0", VXFS, "stat"], input=listing,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_LIMIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.count(b"\n  exists:    yes\n"), len(self.expected))

    def test_json_reconstructs_every_name(self):
        code, listing, err = run(["ls", "-r", "--json", self.root])
        self.assertEqual((code, err), (0, ""))
        found = set()
        for line in listing.decode("utf-8").splitlines():
            entry = json.loads(line)
            path = (base64.b64decode(entry["path_base64"]) if "path_base64" in entry
                    else entry["path"].encode("utf-8"))
            self.assertEqual("path_base64" in entry, path != entry["path"].encode("utf-8",
                                                                               "surrogateescape"))
            found.add(path)
            self.assertEqual(entry["type"], "directory" if os.path.isdir(path) else "file")
        self.assertEqual(found, self.expected)
        # stat --json of the same paths, taken back from the listing.
        code, out, err = run(["stat", "--json"] + sorted(found))
        self.assertEqual((code, err), (0, ""))
        sizes = [json.loads(line)["size"] for line in out.decode("utf-8").splitlines()]
        self.assertEqual(sorted(sizes), sorted(-1 if os.path.isdir(p) else os.path.getsize(p)
                                               for p in found))

    def test_human_form_is_lossless(self):
        code, listing, _ = run(["ls", "--names", self.root])
        self.assertEqual(code, 0)
        lines = listing.decode("utf-8").split("\n")[:-1]
        self.assertEqual(len(lines), len(UNUSUAL) + 1)  # one line each, a line end included
        self.assertEqual(len(set(lines)), len(lines))
        for shown in ("bad\\x{FF}\\x{FE}", "new\\u{A}line", "tab\\u{9}here", "back\\x{5C}slash",
                      "zero\u200bwidth", "x{41}", "-dash", "caf\u00e9"):
            self.assertIn(shown, lines)
        # Behind a separator, a name that looks like an escape is escaped itself.
        code, listing, _ = run(["ls", self.root])
        self.assertIn("\\x\\u{7B}41}\n", listing.decode("utf-8"))

    def test_operands_are_native(self):
        # What the shell's glob hands over reaches the entry, a "\" in a name included.
        names = [os.path.join(self.root, name) for name in UNUSUAL]
        code, out, err = run(["stat"] + names)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out.count(b"exists:    yes"), len(UNUSUAL))
        code, _, err = run(["rm", "--"] + names)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(os.listdir(self.root), [b"sub\xc3dir"])

    def test_du_null_and_json(self):
        code, out, _ = run(["du", "-0", self.root])
        self.assertEqual(code, 0)
        self.assertEqual(out, b"%d\t%s\0%d\ttotal\0" % (5 * len(UNUSUAL) + 1, self.root,
                                                        5 * len(UNUSUAL) + 1))
        code, out, _ = run(["du", "--json", os.path.join(self.root, b"sub\xc3dir")])
        first, total = [json.loads(line) for line in out.decode().splitlines()]
        self.assertEqual(base64.b64decode(first["path_base64"]),
                         os.path.join(self.root, b"sub\xc3dir"))
        self.assertEqual((first["bytes"], total), (1, {"total": 1}))


class WriteErrors(Fixture):
    """A failed write of standard output ends with one line and exit status 1."""

    def test_dev_full(self):
        self.make(files=["t/f%03d" % i for i in range(300)])
        for args in (["ls", "-r", self.path("t")], ["size", "1"], ["--help"], ["ls", "--help"],
                     ["stat", self.path("t")], ["du", self.path("t")], ["--version"],
                     ["ls", "-0", "-r", self.path("t")]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    code, _, err = run(args, stdout=full)
                self.assertEqual(code, 1)
                self.assertEqual(err, "vxfs: write error: No space left on device\n")

    def test_closed_pipe_reader(self):
        # A reader that goes away ends the listing early; the tool does not hang.
        self.make(files=["t/f%05d" % i for i in range(20000)])
        process = subprocess.Popen([VXFS, "ls", "-r", self.path("t")], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        process.stdout.read(10)
        process.stdout.close()
        process.wait(timeout=RUN_LIMIT)
        process.stderr.close()
        self.assertNotEqual(process.returncode, 0)


class CarryingOn(Fixture):
    """ls -r goes on past a folder it may not read and a link it cannot follow."""

    def setUp(self):
        super().setUp()
        self.make(files=["t/ok/file", "t/locked/hidden", "t/z/last"])
        os.symlink("loop", self.path("t", "loop"))  # a link to itself: never followed
        os.symlink("a", self.path("t", "a-b"))
        os.symlink("a-b", self.path("t", "a"))  # two links pointing at each other
        os.chmod(self.path("t", "locked"), 0)

    def shown(self, *parts):
        return "\\".join([self.path("t").replace("/", "\\")] + list(parts))

    def expected_errors(self, command):
        return sorted(["vxfs %s: %s: Permission denied" % (command, self.shown("locked"))] +
                      ["vxfs %s: %s: Too many levels of symbolic links" % (command, self.shown(link))
                       for link in ("loop", "a", "a-b")])

    def test_unreadable_folder_and_link_loop(self):
        code, out, err = run(["ls", "-r", self.path("t")], unprivileged=True)
        self.assertEqual(code, 1, err)
        listed = out.decode().splitlines()
        shown = self.shown
        for expected in (shown("ok"), shown("ok", "file"), shown("locked"), shown("z"),
                         shown("z", "last")):
            self.assertIn(expected, listed)
        self.assertNotIn(shown("locked", "hidden"), listed)
        self.assertEqual(sorted(error_lines(err)), self.expected_errors("ls"))

    def test_du_reports_what_it_cannot_measure(self):
        code, out, err = run(["du", self.path("t")], unprivileged=True)
        self.assertEqual(code, 1, err)
        self.assertEqual(out.decode(), "20\t%s\n20\ttotal\n" % self.path("t").replace("/", "\\"))
        self.assertEqual(sorted(error_lines(err)), self.expected_errors("du"))


def read_terminal(master, process, limit):
    """What the process wrote to the terminal until it ended (or `limit` seconds passed)."""
    data = b""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
        elif process.poll() is not None:
            break
    return data


class ProgressLine(Fixture):
    """The progress line shows only on a terminal (or when forced), in place, then goes."""

    def setUp(self):
        super().setUp()
        self.make(files=["t/d%02d/f%03d" % (i, j) for i in range(20) for j in range(50)])

    def run_on_terminal(self, args):
        master, slave = pty.openpty()
        try:
            process = subprocess.Popen([VXFS] + args, stdout=subprocess.PIPE, stderr=slave,
                                       stdin=subprocess.DEVNULL)
            os.close(slave)
            slave = None
            terminal = read_terminal(master, process, RUN_LIMIT)
            out = process.stdout.read()
            process.stdout.close()
            process.wait(timeout=RUN_LIMIT)
            return process.returncode, out, terminal
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)

    def check_shown(self, terminal):
        self.assertIn(b"\r", terminal)
        self.assertIn(b" entries, ", terminal)
        self.assertTrue(terminal.endswith(b"\r\x1b[K"), terminal[-80:])
        for line in terminal.split(b"\r"):
            self.assertNotIn(b"\n", line)  # redrawn in place, never a new line

    def test_on_a_terminal(self):
        for args in (["du", self.path("t")], ["cp", "-r", self.path("t"), self.path("copy")],
                     ["rm", "-r", self.path("copy")]):
            with self.subTest(args=args):
                code, out, terminal = self.run_on_terminal(args)
                self.assertEqual(code, 0, terminal)
                self.check_shown(terminal)
                self.assertNotIn(b"\r", out)

    def test_turned_off_and_never_in_a_pipe(self):
        code, _, terminal = self.run_on_terminal(["du", "--no-progress", self.path("t")])
        self.assertEqual((code, terminal), (0, b""))
        code, _, err = run(["du", self.path("t")])
        self.assertEqual((code, err), (0, ""))
        code, _, err = run(["cp", "-r", self.path("t"), self.path("copy")])
        self.assertEqual((code, err), (0, ""))

    def test_forced(self):
        code, _, err = run(["du", "--progress", self.path("t")])
        self.assertEqual(code, 0)
        self.assertIn("\r", err)
        self.assertIn(" entries, ", err)
        self.assertTrue(err.endswith("\r\x1b[K"))


def watchdog(signum, frame):
    sys.stderr.write("watchdog: the tool's tests took longer than %d s\n" % WATCHDOG)
    os._exit(3)


if __name__ == "__main__":
    VXFS = os.path.abspath(sys.argv.pop(1))
    signal.signal(signal.SIGALRM, watchdog)
    signal.alarm(WATCHDOG)
    unittest.main(verbosity=2)
