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
        (["ls", "empty", "missing", "dir"], 1, b"dir/c\n", ["missing"]),
        (["ls", "dir/"], 0, b"dir/c\n", []),  # the operand as typed, as find prints it
        (["ls", "missing/"], 1, b"", ["missing/"]),
        # ls FILE shows the file and ls alone the current folder, as ls(1) does.
        (["ls", "a"], 0, b"a\n", []),
        (["ls", "--names", "dir/c"], 0, b"c\n", []),
        (["ls", "--dirs", "a"], 0, b"", []),
        (["ls", "--json", "a"], 0, b'{"path":"a","type":"file"}\n', []),
        (["ls", "--", "-dash.txt"], 0, b"-dash.txt\n", []),
        (["ls"], 0, {b"a", b"b", b"dir", b"-dash.txt", b"empty"}, []),
        (["ls", "-r", "--files"], 0, {b"a", b"b", b"dir/c", b"-dash.txt"}, []),
        (["stat", "missing", "a", "gone"], 1, None, ["missing", "gone"]),
        # du prints the total line only with -c, as du(1) does.
        (["du", "missing"], 1, b"", ["missing"]),
        (["du", "-c", "missing"], 1, b"0\ttotal\n", ["missing"]),
        (["du", "dir", "missing", "empty"], 1, b"10\tdir\n0\tempty\n", ["missing"]),
        (["du", "-c", "dir", "missing", "empty"], 1, b"10\tdir\n0\tempty\n10\ttotal\n",
         ["missing"]),
        (["du", "-h", "-c", "dir/"], 0, b"10 B\tdir/\n10 B\ttotal\n", []),
        (["du", "-s", "--apparent-size", "dir"], 0, b"10\tdir\n", []),
        (["du", "-d", "1", "."], 0, None, []),
        (["mkdir", "new1", "new2"], 0, b"", []),
        (["mkdir", "-p", "dir"], 0, b"", []),
        (["mkdir", "-p", "x/y/z", "dir", "empty"], 0, b"", []),
        (["mkdir", "dir"], 1, b"", ["dir"]),
        (["mkdir", "-p", "a"], 1, b"", ["a"]),
        (["mkdir", "no/parent"], 1, b"", ["no/parent"]),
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
        (["cp", "a", "a"], 1, b"", ["'a' and 'a' are the same file"]),
        (["cp", "--overwrite", "a", "./a"], 1, b"", ["'a' and './a' are the same file"]),
        (["mv", "a", "a"], 1, b"", ["'a' and 'a' are the same file"]),
        (["cp", "-T", "a", "b", "dir"], 1, b"", ["extra operand 'dir'"]),
        (["cp", "-v", "a", "empty"], 0, b"copied: a -> empty/a\n", []),
        (["mv", "-v", "a", "empty/"], 0, b"moved: a -> empty/a\n", []),
        (["cp", "missing", "new"], 1, b"", ["missing"]),
        (["cp", "a", "missing", "b", "empty"], 1, b"", ["missing"]),
        (["cp", "a", "b", "c"], 1, b"", ["c"]),
        (["cp", "-r", "dir", "copy"], 0, b"", []),
        (["mv", "a", "b", "empty"], 0, b"", []),
        (["mv", "missing", "new"], 1, b"", ["missing"]),
        (["mv", "-v", "a", "moved"], 0, b"moved: a -> moved\n", []),
        (["chmod", "-w", "a", "missing"], 1, b"a\n  read-only: yes\n", ["missing"]),
        (["probe", "empty", "missing"], 1, b"writable: empty\n", ["missing"]),
        (["unique", "--", "./-dash.txt"], 0, b"./-dash (1).txt\n", []),
        (["rm", "-r", "."], 1, b"", ["refusing to remove '.' or '..' directory: skipping '.'"]),
        (["lookup", "a", "dir"], 0, b"a\n", []),
        (["find", "dir", "-name", "c"], 0, b"dir/c\n", []),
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
                if isinstance(stdout, set):  # in the file system's order
                    self.assertEqual(set(out.split(b"\n")[:-1]), stdout)
                elif stdout is not None:
                    self.assertEqual(out, stdout)
                lines = error_lines(err)
                self.assertEqual(len(lines), len(failing), err)
                for line, path in zip(lines, failing):
                    if "'" in path:  # a message of its own, in the standard tools' words
                        self.assertEqual(line, "vxfs %s: %s" % (args[0], path))
                        continue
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
            (["du", "-c", "a"], "a: Not a directory"),
        ]
        for args, expected in reasons:
            with self.subTest(args=args):
                self.assertEqual(run(args, cwd=self.dir)[2], "vxfs %s: %s\n" % (args[0], expected))

    def test_bad_usage_is_one_line_with_a_hint(self):
        for args in (["ls", "-x", "dir"], ["du", "-d"], ["du", "-d", "x", "dir"],
                     ["du", "-s", "-d", "1", "dir"], ["find", "dir", "-bogus"],
                     ["find", "dir", "-o"], ["find", "dir", "-size", "1X"],
                     ["cp", "--overwrite=yes", "a", "b"], ["rm", "--nothing", "a"], ["nocommand"], [],
                     ["cp", "a"], ["ls", "-0", "--json", "dir"], ["chmod", "a"]):
            with self.subTest(args=args):
                code, out, err = run(args, cwd=self.dir)
                self.assertEqual(code, 2)
                self.assertEqual(out, b"")
                self.assertEqual(len(error_lines(err)), 1, err)
                self.assertIn("--help", err)

    def test_option_arguments_in_getopt_words(self):
        code, _, err = run(["rm", "--recursive=yes", "a"], cwd=self.dir)
        self.assertEqual(code, 2)
        self.assertIn("option '--recursive' doesn't allow an argument", err)
        code, _, err = run(["du", "--max-depth"], cwd=self.dir)
        self.assertIn("option '--max-depth' requires an argument", err)
        for args in (["du", "-d1", "."], ["du", "--max-depth=1", "."], ["du", "-d", "1", "."]):
            self.assertEqual(run(args, cwd=self.dir)[:2], run(["du", "-d", "1", "."],
                                                               cwd=self.dir)[:2])

    def test_help_and_version(self):
        code, out, _ = run(["--version"])
        self.assertEqual(code, 0)
        self.assertRegex(out.decode(), r"^vxfs \d+\.\d+\.\d+\n$")
        for command in ("ls", "stat", "du", "mkdir", "rm", "cp", "mv", "chmod", "probe", "path",
                        "size", "tmp", "where", "find", "lookup", "unique"):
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
        for command in (b"ls", b"du", b"rm", b"cp", b"find", b"lookup"):
            self.assertIn(b".SS " + command + b"\n", out)
        # Every option a command reads is described in its help, hence in the manual page.
        for option in (b"no\\-target\\-directory", b"no\\-preserve\\-root", b"max\\-depth",
                       b"\\-\\-sort", b"\\-\\-total", b"apparent\\-size", b"\\-mindepth",
                       b"\\-iname", b"\\-newer", b"\\-mtime", b"\\-print0", b"\\-\\-completion"):
            self.assertIn(option, out)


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
        # Behind the native separator "/" a name that looks like an escape cannot be taken
        # for one; behind a "\" (a byte of a name) it is escaped itself.
        code, listing, _ = run(["ls", self.root])
        self.assertIn("/x{41}\n", listing.decode("utf-8"))
        with open(os.path.join(self.root, b"a\\x{41}"), "wb"):
            pass
        code, listing, _ = run(["ls", "--names", self.root])
        self.assertIn("a\\x{5C}x{41}\n", listing.decode("utf-8"))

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
        code, out, _ = run(["du", "-0", "-c", self.root])
        self.assertEqual(code, 0)
        self.assertEqual(out, b"%d\t%s\0%d\ttotal\0" % (5 * len(UNUSUAL) + 1, self.root,
                                                        5 * len(UNUSUAL) + 1))
        code, out, _ = run(["du", "--json", "-c", os.path.join(self.root, b"sub\xc3dir")])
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
        return "/".join([self.path("t")] + list(parts))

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
        code, out, err = run(["du", "-c", self.path("t")], unprivileged=True)
        self.assertEqual(code, 1, err)
        self.assertEqual(out.decode(), "20\t%s\n20\ttotal\n" % self.path("t"))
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

    def check_shown(self, terminal, counts=b" entries, "):
        self.assertIn(b"\r", terminal)
        self.assertIn(counts, terminal)
        self.assertTrue(terminal.endswith(b"\r\x1b[K"), terminal[-80:])
        for line in terminal.split(b"\r"):
            self.assertNotIn(b"\n", line)  # redrawn in place, never a new line

    def test_on_a_terminal(self):
        for args in (["du", self.path("t")], ["cp", "-r", self.path("t"), self.path("copy")],
                     ["rm", "-r", self.path("copy")]):
            with self.subTest(args=args):
                code, out, terminal = self.run_on_terminal(args)
                self.assertEqual(code, 0, terminal)
                # A removal counts entries; it has no bytes to show.
                self.check_shown(terminal, b" entries removed (" if args[0] == "rm" else
                                 b" entries, ")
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


def standard(args, cwd, env=None):
    """Runs a standard tool (cp, mv, rm, find, du); returns (status, stdout bytes, stderr)."""
    result = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=RUN_LIMIT, env=env)
    return result.returncode, result.stdout, result.stderr.decode("utf-8", "replace")


def snapshot(folder):
    """Every entry below `folder`: relative path -> "dir", "link:TARGET" or the file's bytes."""
    found = {}
    for root, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            if os.path.islink(path):
                found[relative] = "link:" + os.readlink(path)
            elif os.path.isdir(path):
                found[relative] = "dir"
            else:
                with open(path, "rb") as data:
                    found[relative] = data.read()
    return found


def without_prefix(stderr, tool):
    """The messages of stderr without the tool's name ("vxfs cp: " or "cp: ")."""
    prefix = tool + ": "
    return [line[len(prefix):] if line.startswith(prefix) else line
            for line in error_lines(stderr)]


def without_sanitizer_notes(stderr):
    """The lines of stderr (bytes); of a sanitized build only the tool's own ("vxfs ..."), as
    the sanitizer writes notes of its own where /proc is missing."""
    lines = stderr.decode("utf-8", "replace").splitlines()
    return [line for line in lines if line.startswith("vxfs ")] if sanitized() else lines


def sanitized():
    """Whether the tool is built with AddressSanitizer."""
    listing = subprocess.run(["ldd", VXFS], stdout=subprocess.PIPE, check=True).stdout
    return b"libasan" in listing


class Twins(Fixture):
    """The same fixture twice: one for vxfs, one for the standard tool."""

    def build(self, name):
        root = self.path(name)
        os.mkdir(root)
        for folder in ("d", "s/sub", "other"):
            os.makedirs(os.path.join(root, folder))
        for file, text in (("f", b"file"), ("s/g", b"g"), ("s/sub/h", b"h"), ("d/keep", b"k"),
                           ("canary", b"canary")):
            with open(os.path.join(root, file), "wb") as out:
                out.write(text)
        os.symlink("d", os.path.join(root, "to-d"))
        os.link(os.path.join(root, "f"), os.path.join(root, "f-link"))
        return root

    def setUp(self):
        super().setUp()
        self.ours = self.build("ours")
        self.theirs = self.build("theirs")

    def compare(self, args, differs=None):
        """Runs `vxfs ARGS` and the standard `ARGS` on the twins; same status, messages and
        resulting tree, unless `differs` says what vxfs does instead and why."""
        code, _, err = run(args, cwd=self.ours)
        their_code, _, their_err = standard(args, cwd=self.theirs)
        if differs is None:
            self.assertEqual(code != 0, their_code != 0, (err, their_err))
            self.assertEqual(snapshot(self.ours), snapshot(self.theirs), (err, their_err))
        return without_prefix(err, "vxfs " + args[0]), without_prefix(their_err, args[0])


class IntoFolders(Twins):
    """cp and mv with two operands and an existing folder, -T, and the same file twice."""

    CASES = [
        ["cp", "f", "d"],
        ["cp", "f", "d/"],
        ["cp", "f", "to-d"],
        ["cp", "f", "new"],
        ["cp", "-r", "s", "d"],
        ["cp", "-r", "s", "new"],
        ["cp", "-r", "-T", "s", "d"],
        ["cp", "-r", "--no-target-directory", "s", "other"],
        ["cp", "f", "s/g", "d"],
        ["mv", "f", "d"],
        ["mv", "f", "d/"],
        ["mv", "s", "d"],
        ["mv", "s", "to-d/"],
        ["mv", "-T", "f", "g"],
        ["mv", "s", "renamed"],
        ["cp", "f", "new/"],  # a file cannot become the folder "new/": both refuse
        ["mv", "f", "new/"],
        ["cp", "-r", "s", "new/"],
        ["mv", "s", "new/"],
    ]

    # The same entry as source and destination: refused with cp's and mv's words, nothing
    # changes (cp --overwrite is vxfs's spelling of cp's default overwrite).
    SAME = [
        (["cp", "f", "f"], ["cp", "f", "f"]),
        (["cp", "--overwrite", "f", "./f"], ["cp", "f", "./f"]),
        (["cp", "f", "f-link"], ["cp", "f", "f-link"]),
        (["mv", "f", "f"], ["mv", "f", "f"]),
        (["mv", "f", "f-link"], ["mv", "f", "f-link"]),
        (["cp", "-r", "-T", "s", "s"], ["cp", "-r", "-T", "s", "s"]),
    ]

    def test_like_the_standard_tools(self):
        for args in self.CASES:
            with self.subTest(args=args):
                self.setUp()
                ours, theirs = self.compare(args)
                self.assertEqual(len(ours), len(theirs), (ours, theirs))

    def test_same_file(self):
        for ours_args, their_args in self.SAME:
            with self.subTest(args=ours_args):
                self.setUp()
                before = snapshot(self.ours)
                code, _, err = run(ours_args, cwd=self.ours)
                their_code, _, their_err = standard(their_args, cwd=self.theirs)
                self.assertEqual((code, their_code), (1, 1))
                self.assertEqual(without_prefix(err, "vxfs " + ours_args[0]),
                                 without_prefix(their_err, their_args[0]))
                self.assertEqual(snapshot(self.ours), before)

    def test_differences(self):
        # A folder never replaces one, not even an empty one (mv replaces an empty folder).
        os.mkdir(os.path.join(self.ours, "d", "s"))
        os.mkdir(os.path.join(self.theirs, "d", "s"))
        ours, _ = self.compare(["mv", "s", "d"], differs="a folder replaces nothing")
        self.assertEqual(ours, ["d/s: File exists"])
        self.assertTrue(os.path.isdir(os.path.join(self.ours, "s")))
        # Several sources need a folder; -T takes exactly two operands.
        ours, theirs = self.compare(["cp", "f", "s/g", "f-link"], differs="messages")
        self.assertEqual(ours, ["f-link: Not a directory"])
        ours, theirs = self.compare(["cp", "-T", "f", "s/g", "d"], differs="messages")
        self.assertEqual(ours, ["extra operand 'd'"])
        self.assertIn("extra operand 'd'", theirs[0])


class CrossDevice(Fixture):
    """mv to and from a tmpfs mounted by the test: another file system."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root (CI runs as root)")
        self.mount = self.path("mnt")
        os.mkdir(self.mount)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", self.mount], check=True,
                       timeout=RUN_LIMIT)
        # Cleanups run last first: unmounted before the folder is removed, whatever happens.
        self.addCleanup(subprocess.run, ["umount", "-l", self.mount], timeout=RUN_LIMIT)
        for side in ("ours", "theirs"):
            for name in ("t/sub/c", "t/top"):
                path = os.path.join(self.mount, side, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as out:
                    out.write(name.encode())
            with open(os.path.join(self.mount, side, "file"), "wb") as out:
                out.write(b"file")
        self.canary = self.path("canary")
        with open(self.canary, "wb") as out:
            out.write(b"canary")

    def test_folder_moves_to_another_file_system(self):
        code, _, err = run(["mv", os.path.join(self.mount, "ours", "t"), self.path("ours-t")])
        their = standard(["mv", os.path.join(self.mount, "theirs", "t"), self.path("theirs-t")],
                         cwd=self.dir)
        self.assertEqual((code, err, their[0]), (0, "", 0))
        self.assertEqual(snapshot(self.path("ours-t")), snapshot(self.path("theirs-t")))
        self.assertFalse(os.path.exists(os.path.join(self.mount, "ours", "t")))
        # Into an existing folder on the other side too.
        os.mkdir(self.path("into"))
        code, _, err = run(["mv", os.path.join(self.mount, "ours", "file"), self.path("into")])
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(os.listdir(self.path("into")), ["file"])
        self.assertTrue(os.path.exists(self.canary))

    def test_source_that_cannot_be_removed(self):
        subprocess.run(["mount", "-o", "remount,ro", self.mount], check=True, timeout=RUN_LIMIT)
        for name in ("t", "file"):
            with self.subTest(name=name):
                source = os.path.join(self.mount, "ours", name)
                code, _, err = run(["mv", source, self.path("ours-" + name)])
                their = standard(["mv", os.path.join(self.mount, "theirs", name),
                                  self.path("theirs-" + name)], cwd=self.dir)
                # Both exit 1, leave the copy and keep the source.
                self.assertEqual((code, their[0]), (1, 1), err)
                self.assertEqual(snapshot(self.path("ours-" + name)) if name == "t" else
                                 open(self.path("ours-" + name), "rb").read(),
                                 snapshot(self.path("theirs-" + name)) if name == "t" else
                                 open(self.path("theirs-" + name), "rb").read())
                self.assertTrue(os.path.exists(source))
                lines = error_lines(err)
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("vxfs mv: " + source), lines[0])
                self.assertIn("the source could not be removed", lines[0])


class DotsAndRoots(Twins):
    """rm refuses "." and ".." as last elements, and a root, as rm does."""

    # Run in the folder s of each twin: ".." and "sub/../.." are the twin itself.
    OPERANDS = [".", "..", "./", "sub/.", "sub/..", "sub//..", "sub/./..", "sub/../", "sub/../.."]

    def test_dot_operands(self):
        work_ours = os.path.join(self.ours, "s")
        work_theirs = os.path.join(self.theirs, "s")
        for operand in self.OPERANDS:
            for flags in (["-r"], ["-rf"], []):
                with self.subTest(operand=operand, flags=flags):
                    args = ["rm"] + flags + [operand]
                    code, _, err = run(args, cwd=work_ours)
                    their_code, _, their_err = standard(args, cwd=work_theirs)
                    self.assertEqual(code, 1)
                    if flags:  # without -r rm says "Is a directory"; vxfs refuses the same way
                        self.assertEqual(without_prefix(err, "vxfs rm"),
                                         without_prefix(their_err, "rm"))
                    else:
                        self.assertIn("refusing to remove '.' or '..' directory", err)
                    self.assertEqual(snapshot(self.ours), snapshot(self.theirs))
        self.assertEqual(snapshot(self.ours)["canary"], b"canary")

    def test_roots_in_a_private_root(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("a private root folder needs root and unshare (CI runs as root)")
        # A small root folder holding the tool, its libraries and canaries; the tool runs with
        # it as "/", so that nothing outside it can be reached.
        jail = self.path("jail")
        os.mkdir(jail)
        listing = subprocess.run(["ldd", VXFS], stdout=subprocess.PIPE, check=True).stdout.decode()
        libraries = [part for line in listing.splitlines() for part in line.split()
                     if part.startswith("/")]
        for library in libraries:
            target = jail + os.path.dirname(library)
            os.makedirs(target, exist_ok=True)
            shutil.copy2(library, target)
        shutil.copy2(VXFS, os.path.join(jail, "vxfs"))
        for canary in ("canary", "sub/canary"):
            os.makedirs(os.path.dirname(os.path.join(jail, canary)), exist_ok=True)
            with open(os.path.join(jail, canary), "wb") as out:
                out.write(b"canary")
        os.symlink("/", os.path.join(jail, "to-root"))
        before = snapshot(jail)
        env = dict(os.environ, LD_LIBRARY_PATH=":".join(sorted({os.path.dirname(library)
                                                               for library in libraries})))
        for operand, same_as in (("/", ""), ("//", " (same as '/')"), ("///", " (same as '/')"),
                                 ("to-root/", " (same as '/')")):
            for flags in (["-r"], ["-rf"], ["-r", "--preserve-root"]):
                with self.subTest(operand=operand, flags=flags):
                    result = subprocess.run(["unshare", "--mount", "--root=" + jail, "/vxfs",
                                             "rm"] + flags + [operand],
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            timeout=RUN_LIMIT, env=env)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(without_sanitizer_notes(result.stderr), [
                        "vxfs rm: it is dangerous to operate recursively on '%s'%s" % (operand,
                                                                                     same_as),
                        "vxfs rm: use --no-preserve-root to override this failsafe"])
                    self.assertEqual(snapshot(jail), before)
        # --no-preserve-root lets the operand through: without -r, the root folder is only
        # refused by the system (it is no empty folder), so nothing can go.
        result = subprocess.run(["unshare", "--mount", "--root=" + jail, "/vxfs", "rm",
                                 "--no-preserve-root", "/"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=RUN_LIMIT, env=env)
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("dangerous", result.stderr.decode())
        self.assertEqual(len(without_sanitizer_notes(result.stderr)), 1, result.stderr)
        self.assertEqual(snapshot(jail), before)


class Find(Fixture):
    """vxfs find against find(1) on the same tree."""

    EXPRESSIONS = [
        [],
        ["-name", "*.txt"],
        ["-name", "[ab]*"],
        ["-name", "[!a]*.t?t"],
        ["-iname", "*.TXT"],
        ["-type", "f"],
        ["-type", "d"],
        ["-type", "l"],
        ["-type", "f,l"],
        ["-maxdepth", "0"],
        ["-maxdepth", "1"],
        ["-mindepth", "2"],
        ["-mindepth", "1", "-maxdepth", "2", "-type", "f"],
        # Sizes with -type f: find sizes a folder and a link themselves (vxfs counts a folder
        # as 0 bytes and a link as its target).
        ["-type", "f", "-size", "+1k"],
        ["-type", "f", "-size", "-1M"],
        ["-type", "f", "-size", "3c"],
        ["-type", "f", "-size", "+2"],
        ["-type", "f", "-size", "1M"],
        ["-newer", "ref"],
        ["-mtime", "+2"],
        ["-mtime", "-1"],
        ["-mtime", "5"],
        ["-name", "a*", "-type", "f", "-print"],
    ]

    def setUp(self):
        super().setUp()
        tree = self.path("tree")
        sizes = {"a.txt": 3, "b.TXT": 2000, "c.dat": 0, "sub/a2.txt": 5000,
                 "sub/deeper/big.bin": 1500000, "sub/deeper/x.txt": 1, ".hidden": 7}
        now = time.time()
        for index, (name, size) in enumerate(sorted(sizes.items())):
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(b"x" * size)
            # Whole seconds, whole days apart (and a few hours off a day boundary).
            stamp = int(now) - index * 86400 - 3 * 3600
            os.utime(path, (stamp, stamp))
        os.symlink("a.txt", os.path.join(tree, "link"))
        os.symlink("missing", os.path.join(tree, "dangling"))
        os.symlink("sub", os.path.join(tree, "sub-link"))
        os.utime(os.path.join(tree, "dangling"), (now - 100 * 86400,) * 2, follow_symlinks=False)
        for folder in ("sub/deeper", "sub", ""):
            stamp = int(now) - 10 * 86400
            os.utime(os.path.join(tree, folder), (stamp, stamp))
        for link in ("link", "sub-link"):  # a link's own time is its target's
            target = os.stat(os.path.join(tree, link))
            os.utime(os.path.join(tree, link), (target.st_mtime, target.st_mtime),
                     follow_symlinks=False)
        with open(self.path("ref"), "wb"):
            pass
        reference = int(now) - 3 * 86400 - 3 * 3600
        os.utime(self.path("ref"), (reference, reference))

    def test_like_find(self):
        for root in ("tree", "tree/", "./tree", "tree//sub"):
            for expression in self.EXPRESSIONS:
                with self.subTest(root=root, expression=expression):
                    args = ["find", root] + expression
                    code, out, err = run(args, cwd=self.dir)
                    their_code, their_out, their_err = standard(args, cwd=self.dir)
                    self.assertEqual((code, err), (their_code, their_err))
                    expected = their_out.splitlines()
                    if "-newer" in expression or "-mtime" in expression:
                        # Times are the target's, and a dangling link has none: it passes no
                        # time test (find looks at the link's own time).
                        expected = [line for line in expected if not line.endswith(b"dangling")]
                    # Both in the file system's order; compared as sets, and parents first.
                    self.assertEqual(sorted(out.splitlines()), sorted(expected))
                    lines = out.splitlines()
                    for index, line in enumerate(lines):
                        parent = os.path.dirname(line)
                        if parent in lines:
                            self.assertLess(lines.index(parent), index)

    def test_print0_json_and_failures(self):
        code, out, _ = run(["find", "tree", "-print0"], cwd=self.dir)
        their = standard(["find", "tree", "-print0"], cwd=self.dir)[1]
        self.assertEqual(sorted(out.split(b"\0")), sorted(their.split(b"\0")))
        code, out, _ = run(["find", "tree", "-maxdepth", "1", "--json"], cwd=self.dir)
        entries = {entry["path"]: entry["type"] for entry in map(json.loads, out.splitlines())}
        self.assertEqual(entries["tree"], "directory")
        self.assertEqual(entries["tree/link"], "file")
        self.assertEqual(entries["tree/dangling"], "broken-link")
        # No root: ".", as find; a missing root and an unreadable folder are reported.
        code, out, _ = run(["find", "-name", "x.txt"], cwd=self.path("tree"))
        self.assertEqual((code, out), (0, b"./sub/deeper/x.txt\n"))
        code, out, err = run(["find", "missing", "tree", "-name", "c.dat"], cwd=self.dir)
        self.assertEqual((code, out), (1, b"tree/c.dat\n"))
        self.assertEqual(err, "vxfs find: missing: No such file or directory\n")
        os.chmod(self.path("tree", "sub"), 0)
        code, out, err = run(["find", "tree", "-name", "*.txt"], cwd=self.dir, unprivileged=True)
        their = subprocess.run(["find", "tree", "-name", "*.txt"], cwd=self.dir,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_LIMIT,
                               preexec_fn=drop_root if os.geteuid() == 0 else None)
        self.assertEqual((code, sorted(out.splitlines())),
                         (their.returncode, sorted(their.stdout.splitlines())))
        self.assertEqual(err, "vxfs find: tree/sub: Permission denied\n")
        # A folder that cannot be read is still a folder.
        code, out, err = run(["find", "tree", "-type", "d"], cwd=self.dir, unprivileged=True)
        self.assertIn(b"tree/sub\n", out)
        code, out, err = run(["ls", "--json", "tree"], cwd=self.dir, unprivileged=True)
        self.assertIn(b'{"path":"tree/sub","type":"directory"}\n', out)


def drop_root():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class DiskUsage(Fixture):
    """du -d, --sort, -c and -h in the user's locale."""

    def setUp(self):
        super().setUp()
        self.make(folders=["t/empty"])
        for name, size in (("t/a", 1000), ("t/x/b", 3000), ("t/x/y/c", 500), ("t/z/d", 1536)):
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            with open(self.path(name), "wb") as out:
                out.write(b"x" * size)

    def test_depth_lines_like_du(self):
        for depth in ("0", "1", "2", "5"):
            with self.subTest(depth=depth):
                code, out, err = run(["du", "-d", depth, "t"], cwd=self.dir)
                their = standard(["du", "-d", depth, "t"], cwd=self.dir)[1]
                self.assertEqual((code, err), (0, ""))
                ours = [line.split(b"\t") for line in out.splitlines()]
                # The same folders, each after the folders inside it; sizes are bytes in files.
                self.assertEqual(sorted(path for _, path in ours),
                                 sorted(line.split(b"\t")[1] for line in their.splitlines()))
                paths = [path for _, path in ours]
                for index, path in enumerate(paths):
                    for inner in paths[index + 1:]:
                        self.assertFalse(inner.startswith(path + b"/"), (path, inner))
                sizes = {path: int(size) for size, path in ours}
                self.assertEqual(sizes[b"t"], 6036)
                if depth != "0":
                    self.assertEqual((sizes[b"t/x"], sizes[b"t/empty"], sizes[b"t/z"]),
                                     (3500, 0, 1536))
        code, out, _ = run(["du", "-d", "1", "--sort", "-c", "t", "t/z"], cwd=self.dir)
        self.assertEqual(out, b"6036\tt\n3500\tt/x\n1536\tt/z\n0\tt/empty\n1536\tt/z\n"
                              b"7572\ttotal\n")

    def test_locale(self):
        if shutil.which("localedef") is None:
            self.skipTest("localedef is missing")
        locales = self.path("locales")
        os.mkdir(locales)
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                               os.path.join(locales, "de_DE.UTF-8")], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=RUN_LIMIT)
        if made.returncode not in (0, 1) or not os.listdir(locales):
            self.skipTest("the de_DE locale cannot be made here")
        german = dict(os.environ, LOCPATH=locales, LC_ALL="de_DE.UTF-8")
        code, out, _ = run(["du", "-h", "t/z"], cwd=self.dir, env=german)
        their = standard(["du", "-h", "--apparent-size", "t/z/d"], cwd=self.dir, env=german)[1]
        # The locale's decimal comma, as du -h shows it ("1,5K"); the units are the library's.
        self.assertEqual(out, b"1,5 KB\tt/z\n")
        self.assertTrue(their.startswith(b"1,5K"), their)
        self.assertEqual(run(["size", "1536"], env=german)[1], b"1,5 KB\n")
        # Counts stay plain digits in every locale; a locale that is not installed gives C.
        code, out, _ = run(["du", "-c", "t"], cwd=self.dir, env=german)
        self.assertEqual(out, b"6036\tt\n6036\ttotal\n")
        missing = dict(os.environ, LC_ALL="xx_YY.UTF-8")
        self.assertEqual(run(["size", "1536"], env=missing)[:2], (0, b"1.5 KB\n"))


class Completion(Fixture):
    """vxfs --completion bash|zsh: every command and every option a command reads."""

    def complete(self, script, words):
        """The words bash offers for the command line `words` (the last one being typed)."""
        line = ("source %s; COMP_WORDS=(%s); COMP_CWORD=%d; _vxfs; printf '%%s\\n' "
                "\"${COMPREPLY[@]}\"" % (script, " ".join("'%s'" % w for w in words),
                                          len(words) - 1))
        result = subprocess.run(["bash", "-c", line], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=RUN_LIMIT)
        self.assertEqual(result.stderr, b"")
        return set(result.stdout.decode().split())

    def test_bash(self):
        code, script, _ = run(["--completion", "bash"])
        self.assertEqual(code, 0)
        path = self.path("vxfs.bash")
        with open(path, "wb") as out:
            out.write(script)
        self.assertEqual(self.complete(path, ["vxfs", "f"]), {"find"})
        self.assertTrue({"ls", "du", "cp", "--completion"} <= self.complete(path, ["vxfs", ""]))
        self.assertEqual(self.complete(path, ["vxfs", "cp", "--no-t"]), {"--no-target-directory"})
        self.assertEqual(self.complete(path, ["vxfs", "du", "--max"]), {"--max-depth="})
        self.assertEqual(self.complete(path, ["vxfs", "find", ".", "-min"]), {"-mindepth"})
        self.assertEqual(self.complete(path, ["vxfs", "path", "rel"]), {"relative"})
        # Every option offered is one the command reads.
        for command in ("ls", "du", "cp", "mv", "rm", "mkdir", "stat", "find"):
            for option in self.complete(path, ["vxfs", command, "-"]):
                with self.subTest(command=command, option=option):
                    _, _, err = run([command, option.rstrip("=")], cwd=self.dir)
                    self.assertNotIn("unknown", err)

    def test_zsh_and_others(self):
        code, script, _ = run(["--completion", "zsh"])
        self.assertEqual(code, 0)
        self.assertTrue(script.startswith(b"#compdef vxfs\n"))
        self.assertIn(b"--no-preserve-root", script)
        if shutil.which("zsh"):
            checked = subprocess.run(["zsh", "-n"], input=script, timeout=RUN_LIMIT)
            self.assertEqual(checked.returncode, 0)
        for args in (["--completion"], ["--completion", "fish"]):
            code, out, err = run(args)
            self.assertEqual((code, out, len(error_lines(err))), (2, b"", 1))


class Reasons(Fixture):
    """Each message names the entry that really failed, as typed, with the system's reason."""

    # (arguments, run without root rights, the one expected error line), in a folder holding
    # the file f, a FIFO, a folder ro that nobody may write, the tree t whose t/a/locked
    # nobody may read, and the folder out that everybody may write.
    CASES = [
        (["cp", "-r", "missing", "out/x"], False, "vxfs cp: missing: No such file or directory"),
        (["cp", "f", "ro/copy"], True, "vxfs cp: ro/copy: Permission denied"),
        (["cp", "fifo", "out/x"], False, "vxfs cp: fifo: Operation not supported"),
        (["cp", "-r", "t", "out/copy"], True, "vxfs cp: t/a/locked: Permission denied"),
        (["cp", "-r", "t/", "out/copy"], True, "vxfs cp: t/a/locked: Permission denied"),
        (["du", "t"], True, "vxfs du: t/a/locked: Permission denied"),
        (["ls", "-r", "./t"], True, "vxfs ls: ./t/a/locked: Permission denied"),
        (["find", "t"], True, "vxfs find: t/a/locked: Permission denied"),
        (["ls", "missing/"], False, "vxfs ls: missing/: No such file or directory"),
        (["du", "-d", "2", "t"], True, "vxfs du: t/a/locked: Permission denied"),
        # A folder that is not entered is not read: no failure, as ls and find -maxdepth.
        (["ls", "t/a"], True, None),
        (["find", "t", "-maxdepth", "2"], True, None),
    ]

    def setUp(self):
        super().setUp()
        self.make(files=["f", "t/a/locked/x", "t/b/y"], folders=["ro", "out"])
        os.mkfifo(self.path("fifo"))
        os.chmod(self.path("ro"), 0o555)
        os.chmod(self.path("out"), 0o777)
        os.chmod(self.path("t", "a", "locked"), 0)

    def test_messages(self):
        for args, unprivileged, expected in self.CASES:
            with self.subTest(args=args):
                code, _, err = run(args, cwd=self.dir, unprivileged=unprivileged)
                self.assertEqual((code, error_lines(err)),
                                 (0, []) if expected is None else (1, [expected]))

    def test_full_disk(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root (CI runs as root)")
        mount = self.path("small")
        os.mkdir(mount)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount], check=True,
                       timeout=RUN_LIMIT)
        self.addCleanup(subprocess.run, ["umount", "-l", mount], timeout=RUN_LIMIT)
        self.make(files=["deep/x/y/big"])
        with open(self.path("deep", "x", "y", "big"), "wb") as out:
            out.write(b"\0" * 200000)
        code, _, err = run(["cp", "-r", "deep", "small/copy"], cwd=self.dir)
        self.assertEqual((code, error_lines(err)),
                         (1, ["vxfs cp: small/copy/x/y/big: No space left on device"]))


def drop_to_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


class KeepGoing(Fixture):
    """cp -r and rm -r go on past the entries they cannot copy or remove, one message each,
    as cp and rm do (run without root rights)."""

    def run_both(self, args, cwd_ours, cwd_theirs):
        code, _, err = run(args, cwd=cwd_ours, unprivileged=True)
        their = subprocess.run(args, cwd=cwd_theirs, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=RUN_LIMIT,
                               preexec_fn=drop_to_nobody if os.geteuid() == 0 else None)
        return code, error_lines(err), their.returncode, error_lines(their.stderr.decode())

    def test_copy_goes_on(self):
        self.make(files=["t/a/f", "t/b/locked/g", "t/c/h", "t/b/i"])
        os.chmod(self.path("t", "b", "locked"), 0)
        os.mkdir(self.path("out"))
        os.chmod(self.path("out"), 0o777)
        code, _, err = run(["cp", "-r", "t", "out/ours"], cwd=self.dir, unprivileged=True)
        their = subprocess.run(["cp", "-r", "t", "out/theirs"], cwd=self.dir,
                               stderr=subprocess.PIPE, timeout=RUN_LIMIT,
                               preexec_fn=drop_to_nobody if os.geteuid() == 0 else None)
        self.assertEqual((code, their.returncode), (1, 1))
        self.assertEqual(error_lines(err), ["vxfs cp: t/b/locked: Permission denied"])
        self.assertEqual(len(error_lines(their.stderr.decode())), 1)
        ours, theirs = snapshot(self.path("out", "ours")), snapshot(self.path("out", "theirs"))
        # cp makes the unreadable folder, empty; the library's copy leaves it out.
        del theirs[os.path.join("b", "locked")]
        self.assertEqual(ours, theirs)

    def test_removal_goes_on(self):
        if os.geteuid() != 0:
            self.skipTest("the fixture gives folders to another user (CI runs as root)")
        for side in ("ours", "theirs"):
            self.make(files=[side + "/w/other/f", side + "/w/sub/x", side + "/w/zz/y"])
            for root, folders, names in os.walk(self.path(side)):
                for name in folders + names + [""]:
                    os.chown(os.path.join(root, name), NOBODY, NOBODY)
            os.chown(self.path(side, "w", "sub"), 0, 0)  # nobody may not empty it
        code, lines, their_code, their_lines = self.run_both(
            ["rm", "-r", "w"], self.path("ours"), self.path("theirs"))
        self.assertEqual((code, their_code), (1, 1))
        self.assertEqual(lines, ["vxfs rm: w/sub/x: Permission denied"])
        self.assertEqual(their_lines, ["rm: cannot remove 'w/sub/x': Permission denied"])
        self.assertEqual(snapshot(self.path("ours")), snapshot(self.path("theirs")))
        self.assertEqual(sorted(snapshot(self.path("ours"))), ["w", "w/sub", "w/sub/x"])


class Cancel(Fixture):
    """Ctrl-C (SIGINT) cancels a tree copy through the library: exit status 130, whole files
    only."""

    def test_interrupted_copy(self):
        count = 20
        for attempt in range(4):
            source = self.path("t%d" % attempt)
            for folder in range(count):
                for index in range(100):
                    path = os.path.join(source, "d%03d" % folder, "f%03d" % index)
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                    with open(path, "wb") as out:
                        out.write(b"x" * (1000 + index))
            copy = self.path("copy%d" % attempt)
            process = subprocess.Popen([VXFS, "cp", "-r", "-j", "1", "--progress", source, copy],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            # Wait for a progress line that has counted entries: the copy is under way.
            seen = b""
            deadline = time.monotonic() + RUN_LIMIT
            while time.monotonic() < deadline and process.poll() is None:
                ready, _, _ = select.select([process.stderr], [], [], 0.05)
                if ready:
                    seen += os.read(process.stderr.fileno(), 4096)
                    lines = seen.split(b"\r")
                    if any(line[:1].isdigit() and not line.startswith(b"0 ") for line in lines):
                        process.send_signal(signal.SIGINT)
                        break
            rest = process.communicate(timeout=RUN_LIMIT)[1]
            if process.returncode == 0:
                count *= 4  # the copy ended first: a larger tree
                continue
            self.assertEqual(process.returncode, 130, seen + rest)
            self.assertIn(b"Operation canceled", seen + rest)
            copied = snapshot(copy)
            whole = snapshot(source)
            files = [name for name, data in copied.items() if data != "dir"]
            self.assertLess(len(files), len([1 for data in whole.values() if data != "dir"]))
            for name in files:
                self.assertEqual(copied[name], whole[name], name)  # no partial file
            return
        self.fail("every copy ended before it could be interrupted")


class Threads(Fixture):
    """-j N gives the same output for every N."""

    def test_same_output(self):
        self.make(files=["t/d%02d/e%02d/f%02d" % (i, j, k) for i in range(6) for j in range(5)
                         for k in range(6)])
        for args in (["ls", "-r", "t"], ["find", "t", "-name", "f0*"], ["du", "-d", "2", "t"],
                     ["ls", "-r", "--json", "t"]):
            outputs = set()
            for threads in ("1", "2", "0"):
                code, out, err = run(args + ["-j", threads], cwd=self.dir)
                self.assertEqual((code, err), (0, ""))
                outputs.add(out)
            self.assertEqual(len(outputs), 1, args)
        for threads in ("1", "0"):
            code, _, err = run(["cp", "-r", "--threads=" + threads, "t", "c" + threads],
                               cwd=self.dir)
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(snapshot(self.path("c" + threads)), snapshot(self.path("t")))
            code, _, err = run(["rm", "-r", "-j", threads, "c" + threads], cwd=self.dir)
            self.assertEqual((code, err), (0, ""))
            self.assertFalse(os.path.exists(self.path("c" + threads)))
        self.assertEqual(run(["ls", "-j", "x", "t"], cwd=self.dir)[0], 2)
        self.assertEqual(run(["find", "t", "--threads=1"], cwd=self.dir)[1],
                         run(["find", "t", "--threads", "1"], cwd=self.dir)[1])


class OutOfMemory(Fixture):
    """A failed allocation is a message and exit status 1, never an abort."""

    def test_address_space_limits(self):
        import resource
        if sanitized():
            self.skipTest("AddressSanitizer's shadow memory needs more address space than any "
                          "limit that tests allocation (the plain build runs this)")
        self.make(files=["t/d%02d/f%03d" % (i, j) for i in range(10) for j in range(40)])
        outcomes = set()
        for megabytes in (24, 32, 48, 64, 96, 160):
            limit = megabytes * 1024 * 1024

            def limited():
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            for args in (["du", "t"], ["ls", "-r", "t"], ["cp", "-r", "t", "copy-%d" % megabytes],
                         ["find", "t", "-name", "f0*"]):
                with self.subTest(megabytes=megabytes, args=args):
                    result = subprocess.run([VXFS] + args, cwd=self.dir, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, timeout=RUN_LIMIT,
                                            preexec_fn=limited)
                    err = result.stderr.decode("utf-8", "replace")
                    if "error while loading shared libraries" in err:
                        continue  # too little even to start
                    self.assertGreaterEqual(result.returncode, 0, err)  # no signal (abort)
                    self.assertNotIn("terminate called", err)
                    if result.returncode != 0:
                        self.assertEqual(result.returncode, 1, err)
                        self.assertTrue(all(line.startswith("vxfs ") for line in
                                            error_lines(err)), err)
                    outcomes.add(result.returncode)
        self.assertIn(0, outcomes)


def watchdog(signum, frame):
    sys.stderr.write("watchdog: the tool's tests took longer than %d s\n" % WATCHDOG)
    os._exit(3)


if __name__ == "__main__":
    VXFS = os.path.abspath(sys.argv.pop(1))
    signal.signal(signal.SIGALRM, watchdog)
    signal.alarm(WATCHDOG)
    unittest.main(verbosity=2)
