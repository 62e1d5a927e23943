"""Finds tones in recorded s16le mono sound: which frequency is present in
each 10 ms window, and where a tone starts and ends."""

import math

from zenkit.sound import RATE

WINDOW = RATE // 100  # 10 ms


def goertzel_power(window, freq, rate=RATE):
    """Power of one frequency in a window of samples (Goertzel)."""
    coeff = 2 * math.cos(2 * math.pi * freq / rate)
    s1 = s2 = 0.0
    for x in window:
        s0 = x + coeff * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - coeff * s1 * s2


def tone_windows(samples, freq, rate=RATE, min_rms=500, share=0.5):
    """One flag per 10 ms window: the window is loud and most of its energy
    lies at freq."""
    flags = []
    n = rate // 100
    for start in range(0, len(samples) - n + 1, n):
        window = samples[start:start + n]
        energy = sum(x * x for x in window)
        if energy < min_rms * min_rms * n:
            flags.append(False)
            continue
        # A pure tone of amplitude A has energy n*A^2/2 and power (n*A/2)^2.
        tone_share = goertzel_power(window, freq, rate) * 2 / (n * energy)
        flags.append(tone_share >= share)
    return flags


def find_tone(samples, freq, rate=RATE):
    """(onset, end, seconds of tone) of freq in a recording: where its first
    window starts, where its last ends, and how much of it there is (gaps
    between playback chunks make the last less than end - onset)."""
    flags = tone_windows(samples, freq, rate)
    found = [i for i, flag in enumerate(flags) if flag]
    if not found:
        return None, None, 0.0
    return found[0] / 100, (found[-1] + 1) / 100, len(found) / 100


def tone_frequency(samples, freq, rate=RATE):
    """The frequency of the sound where freq was found, measured by counting
    zero crossings over each run of windows with the tone."""
    n = rate // 100
    flags = tone_windows(samples, freq, rate) + [False]
    crossings = 0
    spans = 0
    run_start = None
    for i, flag in enumerate(flags):
        if flag and run_start is None:
            run_start = i
        elif not flag and run_start is not None:
            run = samples[run_start * n:i * n]
            crossings += sum(1 for a, b in zip(run, run[1:]) if (a < 0) != (b < 0))
            spans += len(run) - 1
            run_start = None
    return crossings * rate / (2 * spans) if spans else 0.0
