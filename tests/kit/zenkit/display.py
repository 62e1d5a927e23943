"""A private Xvfb display, and one that processes in other network
namespaces reach too."""

import contextlib
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time

# How long Xvfb may take to tell its display number, and how often it is tried.
NUMBER_SECONDS = 30
STARTS = 3


def read_line(fd, seconds):
    """The first line written into a pipe, stripped, or "" if none came whole
    within the time; the pipe is closed."""
    deadline = time.monotonic() + seconds
    data = b""
    try:
        while not data.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return ""
            chunk = os.read(fd, 16)
            if not chunk:
                return ""
            data += chunk
        return data.decode().strip()
    finally:
        os.close(fd)


class Display:
    """A private Xvfb display; env() gives DISPLAY and a private runtime dir."""

    def __init__(self, size="1280x800x24"):
        self.size = size
        self.dir = tempfile.mkdtemp(prefix="zentaro-x-")
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.proc = None
        self.display = None

    def start(self):
        # An Xvfb that never tells its number would hang the test without a
        # word (one wrote nothing for 180 s once, in a run of every test at
        # once): it is stopped and started again.
        for _ in range(STARTS):
            if self.launch():
                return self
        raise AssertionError(f"Xvfb told no display number in {STARTS} starts of {NUMBER_SECONDS} s")

    def launch(self, *number):
        """Starts Xvfb, on the display number given or the lowest free one;
        True once it has told its number, else it is stopped."""
        read_fd, write_fd = os.pipe()
        # -noreset: a server that resets when its last client leaves (a
        # screenshot, say) can keep a client connecting then waiting forever.
        self.proc = subprocess.Popen(["Xvfb", *number, "-displayfd", str(write_fd), "-screen", "0", self.size,
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        shown = read_line(read_fd, NUMBER_SECONDS)
        if shown:
            self.display = ":" + shown
            return True
        self.proc.kill()
        self.proc.wait()
        return False

    def env(self):
        # No session bus here: a bus address that fails at once keeps Qt from
        # starting one, which forks from a threaded process and can hang.
        # No OpenGL either, which no picture window draws with: Mesa's
        # software driver, loaded for it, leaks a block at exit that
        # LeakSanitizer cannot name (the driver is unloaded by then).
        return {"DISPLAY": self.display, "XDG_RUNTIME_DIR": self.runtime,
                "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus", "QT_XCB_GL_INTEGRATION": "none"}

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env={**os.environ, **self.env()}, check=True)
        return path

    def keep_screenshot(self, name):
        """A screenshot kept in TMPDIR for a failing test; its path is printed."""
        path = self.screenshot(os.path.join(os.environ.get("TMPDIR", "/tmp"), f"{name}-{os.getpid()}.png"))
        print(f"screenshot: {path}", file=sys.stderr)

    @contextlib.contextmanager
    def screenshot_on_failure(self, name):
        """Keeps a screenshot when the block fails."""
        try:
            yield
        except BaseException:
            self.keep_screenshot(name)
            raise

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                # Seen once beside other tests: an Xvfb that does not end
                # when asked is killed, so the test's own result stands.
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class SharedDisplay(Display):
    """A private display that processes in other network namespaces reach
    too. These find an X server by its socket file alone (the abstract socket
    is per namespace), and Xvfb servers of tests in other namespaces, each
    taking the lowest number free in its own, replace that file at will: a
    random high display number keeps the file ours."""

    def start(self):
        for _ in range(20):
            number = random.randrange(100, 10000)
            if not os.path.exists(f"/tmp/.X11-unix/X{number}") and self.launch(f":{number}"):
                return self
        raise AssertionError("no free display number")
