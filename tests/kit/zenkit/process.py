"""Drives real zentaro processes through pseudo-terminals."""

import atexit
import fcntl
import functools
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time

from zenkit.texts import ADDRESS_PROMPT, ROLE_PROMPT, WAITING

BINARY = os.environ.get("ZENTARO_BINARY", os.path.join(os.path.dirname(__file__), "../../../build/zentaro"))

# What a sanitizer build writes on the program's terminal when it finds a
# fault (UndefinedBehaviorSanitizer always writes there when built by GCC).
SANITIZER_REPORT = re.compile(r"ERROR: \w+Sanitizer|WARNING: ThreadSanitizer|runtime error: |SUMMARY: \w+Sanitizer")
_started = []


@atexit.register
def _fail_on_sanitizer_reports():
    """A test that passed while a process it drove reported a fault fails."""
    found = False
    for process in _started:
        match = SANITIZER_REPORT.search(process.text())
        if match:
            found = True
            print(f"{process.name}: sanitizer report:\n{process.text()[match.start():]}", file=sys.stderr)
    if found:
        sys.stderr.flush()
        os._exit(1)


@functools.lru_cache(maxsize=None)
def shared_config():
    """The config folder of the processes of this test run, removed at its end."""
    folder = tempfile.mkdtemp(prefix="zentaro-config-")
    atexit.register(shutil.rmtree, folder, True)
    return folder


class Zentaro:
    """One zentaro process on its own pseudo-terminal. Output of stdout and
    stderr is collected together, as a user sees it."""

    def __init__(self, env=None, cwd=None, argv_prefix=None, name="zentaro", args=()):
        self.name = name
        master, slave = pty.openpty()
        # The terminal's modes as the program finds them.
        self.initial_modes = termios.tcgetattr(slave)
        full_env = dict(os.environ)
        full_env.update(env or {})
        # The processes of a test run share one install (its identity, the
        # keys it remembers), as on one machine, unless the test gives one.
        if "XDG_CONFIG_HOME" not in (env or {}):
            full_env["XDG_CONFIG_HOME"] = shared_config()
        argv = list(argv_prefix or []) + [os.path.abspath(BINARY), *args]
        # The terminal is the process's controlling terminal, as in a real
        # session: Ctrl+C typed in line mode interrupts it, a hang-up ends it.
        self.proc = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=full_env,
                                     cwd=cwd, start_new_session=True, close_fds=True,
                                     preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.master = master
        self.output = b""
        self.mark = 0  # expect() searches from here
        _started.append(self)

    def _read(self, timeout):
        if self.master is None:
            return None
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return None
        if not data:
            return None
        self.output += data
        return True

    def text(self):
        return self.output.decode("utf-8", "replace")

    def expect(self, pattern, timeout=20):
        """Waits until pattern (text or compiled regex) appears after the
        mark; moves the mark past it and returns the match."""
        regex = pattern if hasattr(pattern, "search") else re.compile(re.escape(pattern))
        deadline = time.monotonic() + timeout
        while True:
            match = regex.search(self.text(), self.mark)
            if match:
                self.mark = match.end()
                return match
            left = deadline - time.monotonic()
            if left <= 0 or self._read(min(left, 0.2)) is None and self.proc.poll() is not None:
                raise AssertionError(f"{self.name}: {pattern!r} not seen within {timeout}s; output:\n{self.text()}")

    def settle(self, seconds):
        """Collects output for a while."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self._read(0.1) is None:
                break

    def wait_line_mode(self, timeout=10):
        """Waits until the terminal reads whole lines (the program asks for
        a typed word), so that what is sent next is echoed as typed."""
        deadline = time.monotonic() + timeout
        while not termios.tcgetattr(self.master)[3] & termios.ICANON:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError(f"{self.name}: terminal never went to line mode; output:\n{self.text()}")
            self._read(0.02)

    def modes(self):
        """The terminal's modes now (also after the program has ended)."""
        return termios.tcgetattr(self.master)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        os.write(self.master, data)

    def wait_exit(self, timeout=20):
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            self._read(0.1)
        while self._read(0.05):
            pass
        if self.proc.poll() is None:
            raise AssertionError(f"{self.name} did not exit within {timeout}s; output:\n{self.text()}")
        return self.proc.returncode

    def kill(self):
        # What is still to be read (a report among it) is kept.
        while self._read(0):
            pass
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        if self.master is not None:
            os.close(self.master)
            self.master = None



def start_server(**kwargs):
    server = Zentaro(name="server", **kwargs)
    server.expect(ROLE_PROMPT)
    server.send("s")
    server.expect(WAITING)
    return server


def start_client(address, **kwargs):
    client = Zentaro(name="client", **kwargs)
    client.expect(ROLE_PROMPT)
    client.send("c")
    client.expect(ADDRESS_PROMPT)
    client.wait_line_mode()
    client.send(address + "\n")
    return client


def answer(proc, question, yes):
    proc.expect(question)
    proc.send("y" if yes else "n")
