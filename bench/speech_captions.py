"""Captions through a real call between two zentaro processes on the sound
rig (server: party a, client: party b, messages both ways, no audio).

Sentences synthesised by flite's kal16 voice go into one microphone after
the other, alternating between the parties. For each: the caption latency,
from the end of its speech written to the microphone to the "==> :" line
on the peer's console; the recognised words, for the word error rate over
all sentences. CPU is read per thread from /proc while the sentences flow
and while nobody speaks; the busiest thread of a process is its recogniser.
The model load time comes from the speech_model_load program.

Run inside tests/kit/isolated.sh with ZENTARO_BINARY, SPEECH_MODEL_LOAD and
PYTHONPATH (tests/kit) set; `make bench_speech`
does all that."""

import os
import re
import statistics
import subprocess
import time

from zenkit.resources import thread_times
from zenkit.sound import SoundRig
from zenkit.speech import seconds, start_message_call, synthesized

SENTENCES = [
    "the weather is nice today",
    "please send me the report by friday",
    "i will call you back in ten minutes",
    "can you hear me now",
    "let us talk about the budget",
    "my camera is not working",
    "the picture looks very clear",
    "we should finish the project next week",
    "thank you for your help",
    "where did you put the keys",
    "i am going to the store",
    "the train leaves in the morning",
    "please speak a little louder",
    "how was your weekend",
    "this is a test of the speech recognizer",
    "open the door and turn on the light",
    "the children are playing in the park",
    "i would like a cup of coffee",
    "she reads a book every night",
    "turn left at the next corner",
    "we need more time to decide",
    "the sound is much better now",
]
LINE = re.compile(r"==> : ([^\r\n]*)\r\n")
QUIET_SECONDS = 10


def words(text):
    return re.sub(r"[^a-z' ]", " ", text.lower()).split()


def edit_distance(ref, hyp):
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        prev, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (r != h))
    return row[-1]


def thread_cpu(pid):
    """{tid: cpu seconds} of every thread of a process."""
    return {tid: seconds for tid, (_, seconds) in thread_times(pid).items()}


def cpu_use(pid, before, after, wall):
    used = {tid: cpu - before.get(tid, 0.0) for tid, cpu in after.items()}
    return 100 * sum(used.values()) / wall, 100 * max(used.values()) / wall


def captions_after(peer, fed_end, timeout=10.0):
    """The "==> :" lines the peer writes for one sentence, with the time of
    the last, collected until the captions have been quiet for a while."""
    lines, last_at = [], None
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            match = peer.expect(LINE, timeout=max(0.05, deadline - time.monotonic()))
        except AssertionError:
            break
        lines.append(match.group(1))
        last_at = time.monotonic()
        deadline = last_at + 1.5  # a sentence heard as two utterances
    return lines, (last_at - fed_end if last_at else None)


def main():
    load = subprocess.run([os.environ["SPEECH_MODEL_LOAD"]], capture_output=True, text=True, check=True).stdout
    speech = [synthesized(text) for text in SENTENCES]
    with SoundRig() as rig:
        server = client = None
        try:
            server, client = start_message_call(rig)
            for side in (server, client):
                side.expect("<< Please Speak >>", 30)
            pids = {"server": server.proc.pid, "client": client.proc.pid}

            before = {name: thread_cpu(pid) for name, pid in pids.items()}
            started = time.monotonic()
            time.sleep(QUIET_SECONDS)
            quiet = {name: cpu_use(pid, before[name], thread_cpu(pid), time.monotonic() - started)
                     for name, pid in pids.items()}

            before = {name: thread_cpu(pid) for name, pid in pids.items()}
            started = time.monotonic()
            results = []
            for i, (text, samples) in enumerate(zip(SENTENCES, speech)):
                party, peer = ("b", server) if i % 2 == 0 else ("a", client)
                feeder = rig.feeders[party]
                queued_at = time.monotonic()
                feeder.play(samples)
                # Written whole: its onset is known, and its end follows from it.
                while feeder.fed_sound_at is None or feeder.fed_sound_at < queued_at or not feeder.idle():
                    time.sleep(0.01)
                fed_end = feeder.fed_sound_at + seconds(samples)
                lines, latency = captions_after(peer, fed_end)
                results.append((text, " ".join(lines), latency, "client -> server" if party == "b" else "server -> client"))
                time.sleep(0.5)
            busy = {name: cpu_use(pid, before[name], thread_cpu(pid), time.monotonic() - started)
                    for name, pid in pids.items()}

            client.send("q")
            client.wait_exit(30)
        finally:
            for side in (client, server):
                if side:
                    side.kill()

    errors = sum(edit_distance(words(ref), words(hyp)) for ref, hyp, _, _ in results)
    total = sum(len(words(ref)) for ref, _, _, _ in results)
    print(f"Recognition of {len(results)} flite (kal16) sentences through the call:")
    for ref, hyp, latency, way in results:
        mark = "ok" if words(ref) == words(hyp) else "  "
        shown = f"{latency:.2f} s" if latency is not None else "none"
        print(f"  {mark} {way}  {shown:>7}  {ref!r} -> {hyp!r}")
    exact = sum(1 for ref, hyp, _, _ in results if words(ref) == words(hyp))
    print(f"Word error rate: {100 * errors / total:.1f} % ({errors} errors in {total} words); "
          f"{exact} of {len(results)} sentences exact")
    latencies = [latency for _, _, latency, _ in results if latency is not None]
    if latencies:
        print(f"Caption latency (end of speech at the microphone to the peer's \"==> :\" line): "
              f"min {min(latencies):.2f} s, median {statistics.median(latencies):.2f} s, "
              f"max {max(latencies):.2f} s over {len(latencies)} sentences")
    print("Load average while measured (1, 5, 15 min): %.2f %.2f %.2f" % os.getloadavg())
    print(load.rstrip().splitlines()[-1])
    print("CPU of each process (user + system, % of one core; the busiest thread is the recogniser):")
    for name in ("server", "client"):
        print(f"  {name}: nobody speaking {quiet[name][0]:.1f} % (recogniser {quiet[name][1]:.1f} %), "
              f"sentences flowing {busy[name][0]:.1f} % (recogniser {busy[name][1]:.1f} %)")


if __name__ == "__main__":
    main()
