#!/usr/bin/env python3
"""vxfs.exe under Wine on a terminal, on a pipe and on a file (the Windows build).

usage: windows_console_test.py WINE_RUN VXFS_EXE

On a terminal Wine gives the program a console. The tool must hand that console characters
(WriteConsoleW), not UTF-8 bytes, which a console would show in its code page ("é" as "Ã©");
to a pipe or a file it writes the UTF-8 bytes themselves, with "\\r\\n" line ends. Every run has a
time limit and the script a watchdog alarm, so a hanging Wine fails instead of holding CI.
"""

import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

WINE_RUN = None
VXFS = None
RUN_LIMIT = 120  # seconds for one run (Wine may start its services first)
WATCHDOG = 600  # seconds for the whole script

# Latin-1, Cyrillic and Greek: letters that no single-byte console code page holds together.
NAME = "\u00e9t\u00e9 \u0436\u03a3.txt"
WINDOWS_PATH = "C:\\" + NAME


def environment():
    env = dict(os.environ)
    env["LANG"] = "C.UTF-8"  # Wine writes a console's characters to the terminal as UTF-8
    env["LC_ALL"] = "C.UTF-8"
    return env


def run_on_terminal(args):
    """Runs args with a new pseudo-terminal as standard input, output and error; returns the
    exit status and every byte the terminal received."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execvpe(args[0], args, environment())
        finally:
            os._exit(127)
    received = b""
    deadline = time.monotonic() + RUN_LIMIT
    try:
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                os.kill(pid, signal.SIGKILL)
                raise AssertionError("the run on a terminal did not end in time")
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            try:
                data = os.read(fd, 4096)
            except OSError:  # the terminal's other side is closed: the program ended
                break
            if not data:
                break
            received += data
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    return os.waitstatus_to_exitcode(status), received


class ConsoleOutput(unittest.TestCase):
    def test_a_terminal_shows_the_characters(self):
        status, received = run_on_terminal([WINE_RUN, VXFS, "unique", WINDOWS_PATH])
        self.assertEqual(status, 0, received)
        self.assertIn(NAME.encode(), received)
        # UTF-8 bytes shown one by one in a code page: é as Ã© (1252) or ├⌐ (437).
        self.assertNotIn("\u00c3\u00a9".encode(), received)
        self.assertNotIn("\u251c\u2310".encode(), received)

    def test_a_pipe_and_a_file_get_utf8_bytes(self):
        expected = (WINDOWS_PATH + "\r\n").encode()
        piped = subprocess.run(
            [WINE_RUN, VXFS, "unique", WINDOWS_PATH], stdout=subprocess.PIPE,
            stdin=subprocess.DEVNULL, env=environment(), timeout=RUN_LIMIT, check=True)
        self.assertEqual(piped.stdout, expected)
        with tempfile.TemporaryFile() as output:
            subprocess.run([WINE_RUN, VXFS, "unique", WINDOWS_PATH], stdout=output,
                           stdin=subprocess.DEVNULL, env=environment(), timeout=RUN_LIMIT,
                           check=True)
            output.seek(0)
            self.assertEqual(output.read(), expected)


def main():
    global WINE_RUN, VXFS
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    WINE_RUN, VXFS = sys.argv[1], sys.argv[2]
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(WATCHDOG)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)


if __name__ == "__main__":
    main()
