"""Mouth-to-ear latency, playback gaps and CPU of the audio streams, through
a real six-stream call between two zentaro processes (camera stand-ins,
sound rig, private display, both recognisers; server: party a, client:
party b).

Short tone bursts go into each microphone at known times; the latency is
the time from a burst's first sample entering the microphone to its onset
on the peer's speaker (null sink, recorded from its monitor). Then a steady
tone plays for a minute into one microphone, then the other, then both at
once: every run of 10 ms windows without it on the peer's speaker, between
its first and last window, is a gap (an underrun, sound dropped, or, with
both at once, the echo canceller holding back the near end while the far
end plays). CPU is read per thread from /proc over the bursts.

Run inside tests/kit/isolated.sh (the call ports are fixed), with
ZENTARO_BINARY and CAMERA_STANDIN naming the binary and the stand-in camera
and PYTHONPATH holding tests/kit; `make bench_audio` does all that."""

import os
import statistics
import time

from zenkit.display import Display
from zenkit.parties import TINT, answer_all, call_both, party_env
from zenkit.process import start_client, start_server
from zenkit.resources import thread_times
from zenkit.sound import RATE, Recorder, SoundRig, samples, tone
from zenkit.tones import tone_windows

BURSTS = 8
BURST_SECONDS = 0.3
INTERVAL = 3.7  # not a multiple of the pieces the streams move, so onsets fall anywhere in a piece
STEADY_SECONDS = 60
# The tone each party speaks; its peer's speaker is searched for it.
SPOKEN = {"a": 440, "b": 1000}
PEER = {"a": "b", "b": "a"}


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


def play_bursts(rig, recorders, count):
    """Plays `count` tone bursts into each microphone (party a 440 Hz, b 1000
    Hz), INTERVAL apart, while the ClockedRecorders observe; returns when
    each burst was fed, per party."""
    fed = {"a": [], "b": []}
    for _ in range(count):
        for party in ("b", "a"):
            rig.feeders[party].play(tone(SPOKEN[party], BURST_SECONDS))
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
    return fed


def cpu_report(label, pid, before, after, seconds):
    groups = {}
    for tid, (name, cpu) in after.items():
        used = cpu - before.get(tid, (name, 0.0))[1]
        # Runner threads carry their class's name; the driver's keeps the program's.
        group = "main thread" if tid == pid else ("call driver" if name == "zentaro" else f"thread {name}")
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
    # To the millisecond: the goals are tens of them, and the queue moves in
    # steps of ten.
    return (f"min {min(found):.3f} s, median {statistics.median(found):.3f} s, max {max(found):.3f} s"
            f" over {len(found)} bursts" + (f" ({missing} not heard)" if missing else ""))


def gaps(recording, freq):
    """(gaps, seconds missing) of a steady tone: the runs of windows without
    it between its first and last window."""
    flags = tone_windows(recording, freq)
    found = [i for i, flag in enumerate(flags) if flag]
    if not found:
        return None
    runs = missing = 0
    for i in range(found[0] + 1, found[-1] + 1):
        if not flags[i]:
            missing += 1
            runs += flags[i - 1]
    return runs, missing / 100


def steady_tones(rig, tones):
    """({party: gaps}, {party: gaps}) of a steady tone spoken at once into
    the microphone of each party in `tones`, keyed by the listener and by
    the speaker: on the peer's speaker, and on the microphone itself (gaps
    there are the rig's: its feeder fell behind). `tones` holds each
    speaking party's tone, made before the call so that making it takes no
    time from the feeders."""
    recorders = {party: Recorder(rig, party) for party in ("a", "b")}
    microphones = {party: Recorder(rig, party, device=f"{party}_mic") for party in ("a", "b")}
    try:
        time.sleep(0.5)
        for party, sound in tones.items():
            rig.feeders[party].play(sound)
        time.sleep(max(len(sound) for sound in tones.values()) / 2 / RATE + 3)
    finally:
        heard = {party: samples(recorder.stop()) for party, recorder in recorders.items()}
        spoken = {party: samples(recorder.stop()) for party, recorder in microphones.items()}
    return ({PEER[party]: gaps(heard[PEER[party]], SPOKEN[party]) for party in tones},
            {party: gaps(spoken[party], SPOKEN[party]) for party in tones})


def gap_summary(found):
    if found is None:
        return "the tone was not heard"
    runs, missing = found
    return f"{runs} gaps ({missing:.2f} s missing) in {STEADY_SECONDS} s, {runs * 60 / STEADY_SECONDS:.1f} per minute"


def main():
    tones = {party: tone(freq, STEADY_SECONDS) for party, freq in SPOKEN.items()}
    with Display() as display, SoundRig() as rig:
        server = client = None
        recorders = {}
        try:
            server = start_server(env=party_env(display, rig, "a", TINT["server"]))
            client = start_client("localhost", env=party_env(display, rig, "b", TINT["client"]))
            answer_all(client)
            call_both(server, client)

            recorders = {party: ClockedRecorder(rig, party) for party in ("a", "b")}
            time.sleep(2)  # windows up, streams settled
            pids = {"server": server.proc.pid, "client": client.proc.pid}
            before = {label: thread_times(pid) for label, pid in pids.items()}
            measure_start = time.monotonic()
            fed = play_bursts(rig, recorders, BURSTS)
            seconds = time.monotonic() - measure_start
            after = {label: thread_times(pid) for label, pid in pids.items()}
            heard = {party: samples(recorder.stop()) for party, recorder in recorders.items()}
            starts = {party: recorder.start_estimate for party, recorder in recorders.items()}
            recorders = {}
            # One way at a time, then both at once (double talk).
            steady = {ways: steady_tones(rig, {party: tones[party] for party in ways})
                      for ways in ("b", "a", "ab")}

            client.send("q")
            client.wait_exit(20)

            print(f"Mouth-to-ear latency through a six-stream call, {BURSTS} bursts of {BURST_SECONDS} s each way:")
            print("  client -> server: " + summary(onsets(heard["a"], starts["a"], SPOKEN["b"], fed["b"])))
            print("  server -> client: " + summary(onsets(heard["b"], starts["b"], SPOKEN["a"], fed["a"])))
            for ways, title in (("b", "client -> server alone"), ("a", "server -> client alone"),
                                ("ab", "both ways at once")):
                heard_gaps, at_microphones = steady[ways]
                print(f"Gaps in a steady tone of {STEADY_SECONDS} s, {title}, on the peer's speaker:")
                if "a" in heard_gaps:
                    print("  client -> server: " + gap_summary(heard_gaps["a"]))
                if "b" in heard_gaps:
                    print("  server -> client: " + gap_summary(heard_gaps["b"]))
                print("  the same tones on the microphones (the rig's own gaps): "
                      + ", ".join(f"{'client' if party == 'b' else 'server'} " + gap_summary(found)
                                  for party, found in sorted(at_microphones.items(), reverse=True)))
            print("Load average at the end (1, 5, 15 min): %.2f %.2f %.2f" % os.getloadavg())
            print(f"CPU during {seconds:.1f} s of the six-stream call, bursts both ways (user + system):")
            for label, pid in pids.items():
                cpu_report(label, pid, before[label], after[label], seconds)
        finally:
            for recorder in recorders.values():
                recorder.stop()
            for proc in (client, server):
                if proc:
                    proc.kill()


if __name__ == "__main__":
    main()
