"""Calls over shaped links, printed: a whole six-stream call between two
hosts (network namespaces) with the link shaped on each end to 1 Gbit/s,
20 Mbit/s, 5 Mbit/s, 1.5 Mbit/s, 1 Mbit/s and 900 kbit/s (tc tbf, burst
64kb, latency 50ms), both directions at once; the last three are narrower
than pictures and sound together (raw sound alone takes 706 kbit/s each
way). For each
direction: frames shown per second by the receiver and glass-to-glass lag
(the stand-in camera's capture stamp against the moment the picture is on
the screen; median and 90th percentile, and the median of the sender's own
picture, which is what the machine adds before any link), the link's bit
rate that way (pictures, sound and captions); the CPU of each side. Then
the sound over the same link, every stream still running: mouth-to-ear
latency of tone bursts and the gaps in a steady tone played one way at a
time (the methods of bench/audio_latency.py, which also measures the gaps
with both ways at once, the echo canceller's double talk). PSNR at a given
bit rate: bench/codec_bench.

Rates to run may be named on the command line ("1mbit 1500kbit"); all by
default. Run inside tests/kit/isolated.sh with ZENTARO_BINARY and
CAMERA_STANDIN set and tests/kit on PYTHONPATH; `make bench_shaped` does
that."""

import os
import sys
import time

from audio_latency import SPOKEN, ClockedRecorder, onsets, play_bursts, steady_tones, summary
from zenkit.display import SharedDisplay
from zenkit.hosts import TwoHosts
from zenkit.shaped import DIRECTIONS, ShapedCall
from zenkit.sound import SoundRig, samples, tone

RATES = ["1gbit", "20mbit", "5mbit", "1500kbit", "1mbit", "900kbit"]
SECONDS = 10
BURSTS = 6
STEADY_SECONDS = 20
# The party whose speaker plays each direction's sound, and the tone sent that way.
HEARD = {"server -> client": ("b", SPOKEN["a"]), "client -> server": ("a", SPOKEN["b"])}


def sound_figures(rig):
    """{direction: (burst latency summary, (gaps, seconds missing) of a steady tone)}."""
    recorders = {party: ClockedRecorder(rig, party) for party in ("a", "b")}
    try:
        time.sleep(1)
        fed = play_bursts(rig, recorders, BURSTS)
    finally:
        heard = {party: samples(recorder.stop()) for party, recorder in recorders.items()}
    starts = {party: recorder.start_estimate for party, recorder in recorders.items()}

    # One way at a time: what the link does to sound, apart from double talk.
    steady = {}
    for party, freq in SPOKEN.items():
        steady.update(steady_tones(rig, {party: tone(freq, STEADY_SECONDS)})[0])

    figures = {}
    for direction, (party, freq) in HEARD.items():
        speaker = "b" if party == "a" else "a"
        figures[direction] = (summary(onsets(heard[party], starts[party], freq, fed[speaker])),
                              steady[party])
    return figures


def one_rate(rate):
    with SharedDisplay() as display, SoundRig() as rig, TwoHosts() as hosts:
        call = ShapedCall(display, rig, hosts)
        try:
            call.begin(rate)
            figures, cpu = call.measure(SECONDS)
            sound = sound_figures(rig)
        finally:
            call.kill_all()
    for direction, (fps, lag, lag90, own, kbits) in figures.items():
        print(f"Shaped link {rate}, {direction}: {fps:.1f} frames/s, lag median {lag:.0f} ms, "
              f"90th percentile {lag90:.0f} ms, sender's own picture {own:.0f} ms, link {kbits:.0f} kbit/s")
    print(f"Shaped link {rate}, CPU: server {cpu['server']:.1f} %, client {cpu['client']:.1f} % of one core")
    for direction in DIRECTIONS:
        latency, found = sound[direction]
        gap_text = ("the tone was not heard" if found is None
                    else f"{found[0]} gaps ({found[1]:.2f} s missing) in {STEADY_SECONDS} s")
        print(f"Shaped link {rate}, sound {direction}: mouth-to-ear {latency}; {gap_text}")


def main():
    with open("/proc/loadavg") as load:
        print(f"Load average before: {' '.join(load.read().split()[:3])} ({os.cpu_count()} cores)")
    for rate in sys.argv[1:] or RATES:
        one_rate(rate)


if __name__ == "__main__":
    main()
