"""Every benchmark, one after the other, and one table of their figures:
call set-up time, frames shown per second and glass-to-glass lag in each
picture window of a six-stream call, mean frame time with the 30 fps
stand-in camera, mouth-to-ear latency and playback gaps, caption latency
and word error rate, the codec and the shaped links, echo cancelling in a
room, and the CPU and resident memory of each side during a six-stream call. Each figure stands beside its goal,
where it has one. Each benchmark's own report is shown as it runs; the
table comes last.

Run inside tests/kit/isolated.sh with ZENTARO_BINARY, VIDEO_BENCH,
SPEECH_MODEL_LOAD, CODEC_BENCH and CAMERA_STANDIN set and tests/kit on
PYTHONPATH; `make bench` (or
scripts/bench.sh) does all that."""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BENCHMARKS = [
    ("six-stream call", "six_stream_call.py"),
    ("video", "video_stream.py"),
    ("audio", "audio_latency.py"),
    ("speech", "speech_captions.py"),
    ("pictures", "picture_freshness.py"),
    ("codec", "codec.py"),
    ("shaped link", "shaped_link.py"),
    ("room", "room_call.py"),
]
NUMBER = r"([0-9.]+)"
# Frames shown per second and the median lag, per link rate.
SHAPED_GOALS = {"1gbit": ">= 29 fps, <= 70 ms", "20mbit": ">= 28 fps, <= 100 ms", "5mbit": ">= 25 fps, <= 150 ms",
                "1500kbit": "-", "1mbit": "-", "900kbit": "-"}
# Sound over the narrow links, every stream running.
SOUND_GOALS = {rate: "no gap, <= 0.20 s" for rate in ("1500kbit", "1mbit", "900kbit")}
SPREAD = rf"min {NUMBER} s, median {NUMBER} s, max {NUMBER} s over (\d+)"


def run(name, script, failed):
    """Runs one benchmark, showing its report as it comes; returns the report
    and adds the name to `failed` when it fails."""
    print(f"===== {name} benchmark ({script})", flush=True)
    proc = subprocess.Popen([sys.executable, "-u", os.path.join(HERE, script)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    for line in proc.stdout:
        print("  " + line, end="", flush=True)
        lines.append(line)
    if proc.wait() != 0:
        print(f"  ({name} benchmark failed with status {proc.returncode})", flush=True)
        failed.append(name)
    return "".join(lines)


def spread(match, unit):
    """'median' as the figure, 'min to max over n unit' as the note, to the
    precision the report gave."""
    low, median, high, count = match.groups()
    return f"{median} s", f"median; {low} to {high} s over {count} {unit}"


def rows(reports):
    """(measure, figure, goal, note) for the table; a figure that a report
    does not carry is shown as not measured."""
    table = []

    def add(measure, report, pattern, shape, goal="-"):
        match = re.search(pattern, reports.get(report, ""))
        figure, note = shape(match) if match else ("not measured", f"see the {report} report")
        table.append((measure, figure, goal, note))

    add("Call set-up (last answer to call running)", "six-stream call",
        rf"Call set-up.*: {SPREAD} calls", lambda m: spread(m, "calls; recognisers included"), "<= 0.50 s")

    for party in ("server", "client"):
        for title in ("Send Image", "Recv Image"):
            pattern = (rf"{party} {title}: {NUMBER} frames shown per second; camera to screen "
                       rf"min {NUMBER} ms, median {NUMBER} ms, max {NUMBER} ms over (\d+) frames")
            add(f"Frames shown per second, {party} {title}", "pictures", pattern,
                lambda m: (f"{float(m.group(1)):.1f} fps", "six-stream call, four windows on one display"),
                ">= 29 fps")
            add(f"Glass-to-glass lag, camera to {party} {title}", "pictures", pattern,
                lambda m: (f"{float(m.group(3)):.0f} ms",
                           f"median; {m.group(2)} to {m.group(4)} ms over {m.group(5)} frames, read from the screen"),
                "<= 70 ms" if title == "Recv Image" else "-")

    add("Mean frame time, 30 fps stand-in camera", "video",
        rf"\"Mean Frame Time\" shown {NUMBER} ms on average \({NUMBER} to {NUMBER} .*about {NUMBER} fps per window",
        lambda m: (f"{float(m.group(1)):.1f} ms",
                   f"shown by the overlay in a loopback call (both windows count), {m.group(2)} to "
                   f"{m.group(3)} ms; about {m.group(4)} fps per window"))

    for way in ("client -> server", "server -> client"):
        add(f"Mouth-to-ear latency, {way}", "audio", rf"{way}: {SPREAD} bursts",
            lambda m: spread(m, "tone bursts, six-stream call"), "<= 0.060 s")
    for way in ("client -> server", "server -> client"):
        add(f"Playback gaps per minute, {way}", "audio",
            rf"{way}: (\d+) gaps \({NUMBER} s missing\) in (\d+) s, {NUMBER} per minute",
            lambda m: (f"{float(m.group(4)):.1f}", f"{m.group(1)} gaps, {m.group(2)} s missing in a "
                                                   f"{m.group(3)} s steady tone one way, six-stream call"), "0")
    for way in ("client -> server", "server -> client"):
        add(f"Gaps per minute in double talk, {way}", "audio",
            rf"both ways at once[^\n]*\n(?:  [^\n]*\n)*?  {way}: (\d+) gaps \({NUMBER} s missing\) in (\d+) s, "
            rf"{NUMBER} per minute",
            lambda m: (f"{float(m.group(4)):.1f}", f"{m.group(1)} gaps, {m.group(2)} s missing in a "
                                                   f"{m.group(3)} s steady tone each way at once (headsets)"))

    add("Caption latency", "speech", rf"Caption latency.*: {SPREAD} sentences",
        lambda m: spread(m, "sentences; end of speech to the peer's line"), "<= 0.50 s")
    add("Word error rate", "speech",
        rf"Word error rate: {NUMBER} % \((\d+) errors in (\d+) words\); (\d+) of (\d+) sentences exact",
        lambda m: (f"{float(m.group(1)):.1f} %", f"{m.group(2)} errors in {m.group(3)} words; "
                                                 f"{m.group(4)} of {m.group(5)} flite sentences exact"),
        "no worse than before")

    for codec in ("VP8", "VP9"):
        add(f"{codec} 640x480 30 fps, camera-like scene, 1500 kbit/s target", "codec",
            rf"scene +{codec} +1500 +{NUMBER} +{NUMBER} +{NUMBER} +{NUMBER} +{NUMBER}",
            lambda m: (f"{float(m.group(4)):.1f} dB", f"PSNR; {float(m.group(3)):.0f} kbit/s; encode "
                       f"{float(m.group(1)):.1f} ms, decode {float(m.group(2)):.1f} ms of CPU per frame"),
            ">= 35 dB at <= 2000 kbit/s")
    for rate in SHAPED_GOALS:
        for way in ("server -> client", "client -> server"):
            add(f"Shaped link {rate}, {way}", "shaped link",
                rf"Shaped link {rate}, {way}: {NUMBER} frames/s, lag median {NUMBER} ms, 90th percentile "
                rf"{NUMBER} ms, sender's own picture {NUMBER} ms, link {NUMBER} kbit/s",
                lambda m: (f"{float(m.group(1)):.1f} frames/s", f"lag {m.group(2)} ms median, {m.group(3)} ms "
                           f"90th pct (sender's own {m.group(4)} ms); {m.group(5)} kbit/s on the link"),
                SHAPED_GOALS[rate])
        add(f"Shaped link {rate}, CPU per side", "shaped link",
            rf"Shaped link {rate}, CPU: server {NUMBER} %, client {NUMBER} %",
            lambda m: (f"{m.group(1)} % / {m.group(2)} %", "server / client, of one core, six-stream call"),
            "<= 40 % each")
        if rate in SOUND_GOALS:
            for way in ("server -> client", "client -> server"):
                add(f"Shaped link {rate}, sound {way}", "shaped link",
                    rf"Shaped link {rate}, sound {way}: mouth-to-ear {SPREAD} bursts[^;]*; (\d+) gaps \({NUMBER} s "
                    rf"missing\) in (\d+) s",
                    lambda m: (f"{m.group(2)} s, {m.group(5)} gaps",
                               f"mouth-to-ear median, {m.group(1)} to {m.group(3)} s over "
                               f"{m.group(4)} bursts; {m.group(6)} s missing in a {m.group(7)} s steady tone"),
                    SOUND_GOALS[rate])

    room_rows = [("Echo return loss in a room", r"Echo return loss[^\n]*? {NUMBER} dB +{NUMBER} dB", " dB",
                  ">= 30 dB"),
                 ("Peer's sentences captioned as one's own in a room",
                  r"captioned as the server's own[^\n]*? (\d+) lines +(\d+) lines", " lines", "0"),
                 ("Double talk in a room, server's own words, WER",
                  r"Double talk, \d+ pairs: server's own[^\n]*? {NUMBER} % +{NUMBER} %", " %", "<= 20 %"),
                 ("Double talk in a room, client's own words, WER",
                  r"Double talk, \d+ pairs: client's own[^\n]*? {NUMBER} % +{NUMBER} %", " %", "<= 20 %"),
                 ("Server CPU in a room", r"CPU of the server[^\n]*? {NUMBER} % +{NUMBER} %", " %",
                  "<= 10 % above off"),
                 ("Client CPU in a room", r"CPU of the client[^\n]*? {NUMBER} % +{NUMBER} %", " %",
                  "<= 10 % above off")]
    for measure, pattern, unit, goal in room_rows:
        add(measure, "room", pattern.replace("{NUMBER}", NUMBER),
            lambda m, unit=unit: (f"{m.group(1)}{unit}", f"processing on; {m.group(2)}{unit} with it off"), goal)
    add("Double talk with headsets, no echo, WER", "room",
        rf"recogniser's floor\): server's own words WER {NUMBER} %, client's own words WER {NUMBER} %",
        lambda m: (f"{m.group(1)} %", f"server; {m.group(2)} % client: the recogniser's own floor"))

    for side in ("server", "client"):
        add(f"{side.capitalize()} CPU, six-stream call", "six-stream call",
            rf"{side}: CPU {NUMBER} % of one core, resident memory {NUMBER} MB on average, {NUMBER} MB at most",
            lambda m: (f"{float(m.group(1)):.1f} %", "of one core, user and system"))
        add(f"{side.capitalize()} resident memory, six-stream call", "six-stream call",
            rf"{side}: CPU {NUMBER} % of one core, resident memory {NUMBER} MB on average, {NUMBER} MB at most",
            lambda m: (f"{float(m.group(2)):.0f} MB", f"on average; {float(m.group(3)):.0f} MB at most"))
    return table


def print_table(table):
    heads = ("Measure", "Figure", "Goal", "Detail")
    widths = [max(len(row[i]) for row in table + [heads]) for i in range(4)]
    line = "  ".join("-" * width for width in widths)
    print()
    print("  ".join(head.ljust(width) for head, width in zip(heads, widths)).rstrip())
    print(line)
    for row in table:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())


def main():
    failed = []
    reports = {name: run(name, script, failed) for name, script in BENCHMARKS}
    print_table(rows(reports))
    # The table still shows what the others measured; the run fails.
    if failed:
        print(f"\nFailed benchmarks: {', '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
