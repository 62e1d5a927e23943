"""Mouth-to-ear latency and CPU of the audio streams, through a real call
between two zentaro processes on the sound rig (server: party a, client:
party b, audio both ways).

Short tone bursts go into each microphone at known times; the latency is
the time from a burst's first sample entering the microphone to its onset
on the peer's speaker (null sink, recorded from its monitor). CPU is read
per thread from /proc over the measured part of the call.

Run inside tests/kit/isolated.sh (the call ports are fixed), with
ZENTARO_BINARY naming the binary and PYTHONPATH holding tests/kit;
`make bench_audio` does all that."""

import os
import statistics
import time

from zenkit.process import answer, start_client, start_server
from zenkit.sound import RATE, Recorder, SoundRig, samples, tone
from zenkit.tones import tone_windows

BURSTS = 8
BURST_SECONDS = 0.3
INTERVAL = 3.7  # not a multiple of the one-second chunks, so onsets fall everywhere in a chunk
TICK = os.sysconf("SC_CLK_TCK")


class ClockedRecorder(Recorder):
    """A recorder that also learns when its first sample was taken: the
    sink runs in real time, so at every moment the recording reaches back
    to start + bytes/rate, later by at most the recorder's own latency."""

    def __init__(self, rig, party):
        super().__init__(rig, party)
        self.start_estimate = None

    def observe(self):
        now = time.monotonic()
        got = os.path.getsize(self.path) // 2
        if got:
            estimate = now - got / self.rate
            self.start_estimate = estimate if self.start_estimate is None else min(self.start_estimate, estimate)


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


def cpu_report(label, pid, before, after, seconds):
    groups = {}
    for tid, (name, cpu) in after.items():
        used = cpu - before.get(tid, (name, 0.0))[1]
        group = "main thread" if tid == pid else ("call threads (driver, audio runners)" if name == "zentaro"
                                                  else f"library thread {name}")
        groups[group] = groups.get(group, 0.0) + used
    total = sum(groups.values())
    print(f"  {label}: {100 * total / seconds:.2f} % of one core")
    for group, used in sorted(groups.items(), key=lambda item: -item[1]):
        print(f"    {group}: {100 * used / seconds:.2f} %")


def onsets(recording, start, freq, fed_times):
    """Latency of each burst: its first window with freq after it was fed."""
    flags = tone_windows(recording, freq)
    latencies = []
    for n, fed in enumerate(fed_times):
        first = max(0, int((fed - start) * 100))
        # A burst that never arrives is not heard: the onset of the next
        # one, fed after it, is not taken for its own.
        last = len(flags) if n + 1 == len(fed_times) else min(len(flags), int((fed_times[n + 1] - start) * 100))
        hit = next((i for i in range(first, last) if flags[i]), None)
        latencies.append(None if hit is None else start + hit / 100 - fed)
    return latencies


def summary(latencies):
    found = [x for x in latencies if x is not None]
    if not found:
        return "no burst arrived"
    missing = len(latencies) - len(found)
    return (f"min {min(found):.2f} s, median {statistics.median(found):.2f} s, max {max(found):.2f} s"
            f" over {len(found)} bursts" + (f" ({missing} not heard)" if missing else ""))


def main():
    rig = SoundRig().start()
    server = client = None
    recorders = {}
    try:
        server = start_server(env=rig.env("a"))
        client = start_client("localhost", env=rig.env("b"))
        answer(client, "Receive Audio   ? : ", True)
        answer(client, "Receive Message ? : ", False)
        answer(client, "Send    Audio   ? : ", True)
        answer(client, "Send    Message ? : ", False)
        row = "  x      o      x      x      o      x"
        client.expect(row)
        server.expect(row)

        recorders = {party: ClockedRecorder(rig, party) for party in ("a", "b")}
        time.sleep(2)  # streams settle into their chunk rhythm
        pids = {"server": server.proc.pid, "client": client.proc.pid}
        before = {label: thread_times(pid) for label, pid in pids.items()}
        measure_start = time.monotonic()
        fed = {"a": [], "b": []}
        for _ in range(BURSTS):
            rig.feeders["b"].play(tone(1000, BURST_SECONDS))
            rig.feeders["a"].play(tone(440, BURST_SECONDS))
            deadline = time.monotonic() + INTERVAL
            while time.monotonic() < deadline:
                for recorder in recorders.values():
                    recorder.observe()
                time.sleep(0.05)
            for party in ("a", "b"):
                fed[party].append(rig.feeders[party].fed_sound_at)
        time.sleep(3)  # the last bursts arrive
        for recorder in recorders.values():
            recorder.observe()
        seconds = time.monotonic() - measure_start
        after = {label: thread_times(pid) for label, pid in pids.items()}
        heard = {party: samples(recorder.stop()) for party, recorder in recorders.items()}
        starts = {party: recorder.start_estimate for party, recorder in recorders.items()}
        recorders = {}

        client.send("q")
        client.wait_exit(20)

        print(f"Mouth-to-ear latency through a call, {BURSTS} bursts of {BURST_SECONDS} s each way:")
        print("  client -> server: " + summary(onsets(heard["a"], starts["a"], 1000, fed["b"])))
        print("  server -> client: " + summary(onsets(heard["b"], starts["b"], 440, fed["a"])))
        print(f"CPU during {seconds:.1f} s of call with audio both ways (user + system):")
        for label, pid in pids.items():
            cpu_report(label, pid, before[label], after[label], seconds)
    finally:
        for recorder in recorders.values():
            recorder.stop()
        for proc in (client, server):
            if proc:
                proc.kill()
        rig.stop()


if __name__ == "__main__":
    main()
