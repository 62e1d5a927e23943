"""A six-stream call between two real zentaro processes (camera stand-ins,
sound rig, private display; server: party a, client: party b, typing
localhost): the call set-up time and what each side costs while it runs.

Set-up time: from the client's last answer ("Send    Message ? : ") to
the call running, i.e. both sides' channel tables printed, which comes after
both recognisers listen (the NEXT exchange). Measured over several calls.
The client answers each question THINK_SECONDS after it appears, as a
person reading it would (the program loads its recogniser meanwhile).

Then one call is held: a sentence spoken into each microphone now and then,
pictures and sound flowing both ways; the CPU of each process (user and
system, from /proc) over the held time, split by thread (runner threads
carry their class's name), and its resident memory sampled twice a second.
With ZENTARO_PERF_DIR set, each side is also profiled by perf over the held
time (<dir>/server.data, <dir>/client.data).

Run inside tests/kit/isolated.sh with ZENTARO_BINARY, CAMERA_STANDIN and
PYTHONPATH (tests/kit) set; `make bench_call` does
all that."""

import collections
import os
import statistics
import subprocess
import time

from zenkit import process as zp
from zenkit.display import Display
from zenkit.parties import TINT, party_env
from zenkit.resources import thread_times
from zenkit.sound import SoundRig
from zenkit.speech import recorded
from zenkit.texts import ALL_STREAMS, QUESTIONS, WAITING

SETUPS = 5
THINK_SECONDS = 0.5
HOLD_SECONDS = 20
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def thread_split(before, after, held):
    """CPU % of one core by thread name over the held time, largest first."""
    split = collections.Counter()
    for tid, (name, seconds) in after.items():
        split[name] += 100 * (seconds - before.get(tid, (name, 0.0))[1]) / held
    return [(name, share) for name, share in split.most_common() if share >= 0.05]


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:")) / 1024


def first_seen(watched, timeout=60):
    """{name: monotonic time} at which each (process, text) pair of watched
    first showed its text after the process's mark, reading all at once."""
    seen = {}
    deadline = time.monotonic() + timeout
    while len(seen) < len(watched):
        for name, (process, text) in watched.items():
            if name in seen:
                continue
            process._read(0.005)
            if text in process.text()[process.mark:]:
                seen[name] = time.monotonic()
        if time.monotonic() > deadline:
            missing = [name for name in watched if name not in seen]
            raise AssertionError(f"not seen within {timeout}s: {missing}")
    return seen


def start_call(server, client_env):
    """A client answering yes to everything; returns it and the time of its last answer."""
    client = zp.start_client("localhost", env=client_env)
    for question in QUESTIONS[:-1]:
        client.expect(question, 30)
        time.sleep(THINK_SECONDS)
        client.send("y")
    client.expect(QUESTIONS[-1], 30)
    time.sleep(THINK_SECONDS)
    for process in (server, client):
        process.mark = len(process.text())
    client.send("y")
    return client, time.monotonic()


def end_call(server, client):
    client.send("q")
    client.wait_exit(30)
    server.expect(WAITING, 30)
    client.kill()


def measure():
    """The figures of set-up and of a held call, as a dict."""
    speech = recorded("goforward.raw")
    with Display() as display, SoundRig() as rig:
        server = None
        figures = {}
        try:
            server = zp.start_server(env=party_env(display, rig, "a", TINT["server"]))
            client_env = party_env(display, rig, "b", TINT["client"])
            setups = []
            for _ in range(SETUPS):
                client, answered = start_call(server, client_env)
                seen = first_seen({"server": (server, ALL_STREAMS), "client": (client, ALL_STREAMS)})
                setups.append(max(seen.values()) - answered)
                client.expect("<< Please Speak >>", 30)
                end_call(server, client)
            figures["setup"] = setups

            client, _ = start_call(server, client_env)
            client.expect("<< Please Speak >>", 30)
            time.sleep(3)  # windows up, sound chunks in their rhythm
            pids = {"server": server.proc.pid, "client": client.proc.pid}
            profilers = []
            if os.environ.get("ZENTARO_PERF_DIR"):
                profilers = [subprocess.Popen(["perf", "record", "-q", "-F", "499", "-g", "-p", str(pid), "-o",
                                               os.path.join(os.environ["ZENTARO_PERF_DIR"], f"{name}.data"),
                                               "--", "sleep", str(HOLD_SECONDS)])
                             for name, pid in pids.items()]
            before = {name: cpu_seconds(pid) for name, pid in pids.items()}
            threads_before = {name: thread_times(pid) for name, pid in pids.items()}
            rss = {name: [] for name in pids}
            started = time.monotonic()
            next_sentence = started
            party = "b"
            while time.monotonic() - started < HOLD_SECONDS:
                if time.monotonic() >= next_sentence:
                    rig.feeders[party].play(speech)
                    party = "a" if party == "b" else "b"
                    next_sentence += 5
                for name, pid in pids.items():
                    rss[name].append(rss_mb(pid))
                for process in (server, client):
                    process.settle(0.25)
            held = time.monotonic() - started
            for name, pid in pids.items():
                figures[name] = {"cpu": 100 * (cpu_seconds(pid) - before[name]) / held,
                                 "threads": thread_split(threads_before[name], thread_times(pid), held),
                                 "rss_mean": statistics.mean(rss[name]), "rss_max": max(rss[name])}
            for profiler in profilers:
                profiler.wait()
            figures["held"] = held
            end_call(server, client)
        finally:
            if server:
                server.kill()
    return figures


def main():
    figures = measure()
    setups = figures["setup"]
    print(f"Call set-up, the client's last answer to the call running (both tables, recognisers listening): "
          f"min {min(setups):.2f} s, median {statistics.median(setups):.2f} s, max {max(setups):.2f} s "
          f"over {len(setups)} calls (each answer {THINK_SECONDS} s after its question)")
    print(f"A six-stream call held for {figures['held']:.0f} s, a sentence spoken every 5 s:")
    for name in ("server", "client"):
        side = figures[name]
        print(f"  {name}: CPU {side['cpu']:.1f} % of one core, resident memory {side['rss_mean']:.0f} MB "
              f"on average, {side['rss_max']:.0f} MB at most")
        print(f"  {name} threads: " + ", ".join(f"{thread} {share:.1f} %" for thread, share in side["threads"]))


if __name__ == "__main__":
    main()
