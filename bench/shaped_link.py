"""Calls over shaped links, printed: a whole six-stream call between two
hosts (network namespaces) with the link shaped on each end to 1 Gbit/s,
20 Mbit/s and 5 Mbit/s (tc tbf, burst 64kb, latency 50ms), both directions
at once. For each direction: frames shown per second by the receiver and
glass-to-glass lag (the stand-in camera's capture stamp against the moment
the picture is on the screen; median and 90th percentile, and the median of
the sender's own picture, which is what the machine adds before any link),
the link's bit rate that way (pictures, sound and captions); the CPU of
each side. PSNR at a given bit rate: bench/codec_bench.

Run inside tests/kit/isolated.sh with ZENTARO_BINARY and CAMERA_STANDIN set
and tests/kit on PYTHONPATH; `make bench_shaped` does that."""

import os

from zenkit.display import SharedDisplay
from zenkit.hosts import TwoHosts
from zenkit.shaped import ShapedCall
from zenkit.sound import SoundRig

RATES = ["1gbit", "20mbit", "5mbit"]
SECONDS = 10


def one_rate(rate):
    display = SharedDisplay().start()
    rig = SoundRig().start()
    hosts = TwoHosts().start()
    call = ShapedCall(display, rig, hosts)
    try:
        call.begin(rate)
        figures, cpu = call.measure(SECONDS)
    finally:
        call.kill_all()
        hosts.stop()
        rig.stop()
        display.stop()
    for direction, (fps, lag, lag90, own, kbits) in figures.items():
        print(f"Shaped link {rate}, {direction}: {fps:.1f} frames/s, lag median {lag:.0f} ms, "
              f"90th percentile {lag90:.0f} ms, sender's own picture {own:.0f} ms, link {kbits:.0f} kbit/s")
    print(f"Shaped link {rate}, CPU: server {cpu['server']:.1f} %, client {cpu['client']:.1f} % of one core")


def main():
    with open("/proc/loadavg") as load:
        print(f"Load average before: {' '.join(load.read().split()[:3])} ({os.cpu_count()} cores)")
    for rate in RATES:
        one_rate(rate)


if __name__ == "__main__":
    main()
