"""A process's resources read from /proc: descriptors, threads, memory and
CPU time (also thread by thread), and whether they are back where they were."""

import os
import time

TICK = os.sysconf("SC_CLK_TCK")


def thread_times(pid):
    """{tid: (name, cpu seconds)} of every thread of a process."""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                stat = f.read()
        except FileNotFoundError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        result[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / TICK)
    return result


class Resources:
    def __init__(self, pid):
        self.fds = sorted(os.listdir(f"/proc/{pid}/fd"), key=int)
        self.thread_names = sorted(name for name, _ in thread_times(pid).values())
        self.threads = len(self.thread_names)
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f)
        self.rss_mb = int(status["VmRSS"].split()[0]) / 1024
        # Memory of its own, apart from the pages of the libraries it runs.
        self.anon_mb = int(status["RssAnon"].split()[0]) / 1024
        self.targets = {}
        for fd in self.fds:
            try:
                self.targets[fd] = os.readlink(f"/proc/{pid}/fd/{fd}")
            except FileNotFoundError:
                pass

    def __repr__(self):
        return (f"{len(self.fds)} descriptors, {self.threads} threads, {self.rss_mb:.1f} MB resident "
                f"({self.anon_mb:.1f} MB anonymous)")

    def same_handles(self, other):
        return len(self.fds) == len(other.fds) and self.threads == other.threads


def settled(pid, baseline, timeout=10):
    """The process's resources once they match the baseline's descriptor and
    thread counts, or as they are when the timeout is over (library threads
    may end a moment after the call's teardown)."""
    deadline = time.monotonic() + timeout
    while True:
        now = Resources(pid)
        if now.same_handles(baseline) or time.monotonic() > deadline:
            return now
        time.sleep(0.2)


def assert_nothing_left(pid, baseline, what):
    now = settled(pid, baseline)
    assert now.same_handles(baseline), (
        f"{what}: the server holds {now}, {baseline} before; descriptors then {baseline.targets}, now {now.targets}; "
        f"threads then {baseline.thread_names}, now {now.thread_names}")
    return now


def sanitized(pid):
    """Whether the process runs with a sanitizer runtime (its allocator keeps
    freed memory in quarantine, so resident memory tells nothing there)."""
    with open(f"/proc/{pid}/maps") as f:
        maps = f.read()
    return any(lib in maps for lib in ("libasan", "libtsan", "libubsan"))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
