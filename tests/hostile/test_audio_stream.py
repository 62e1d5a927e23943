"""Audio streams from scripted callers into the real server's audio
receiver, on the sound rig.

A caller that sends as a microphone gives, in pieces of any even size with
pauses between them, plays without a gap; one whose sound is held back for
300 ms and then comes at once loses none of it; raw or compressed alike
(where a compressed stream bridges a late piece, the decoder's concealment
fades the tone, but it never falls silent). Hostile streams: an odd number of
bytes, and a stream that stops in the middle of a unit. Every whole unit
before the cut is played, the part after it is not, no error is reported,
and the server serves the next caller. A stream that stalls while the call
runs ends the call with a report.

The same for a compressed stream (the audio stream answered marked, Opus):
a tone sent as Opus packets plays at its pitch; a length of 0 or above the
largest Opus packet, and a packet the decoder refuses, end the stream with
a report; a stream cut inside a packet plays the whole packets before the
cut and ends quietly; one that stalls inside a packet ends the call with a
report, as a raw one that stalls inside a unit does. The server serves the
next caller after each."""

import random
import re
import socket
import struct
import time
import unittest

from zenkit import opus
from zenkit.hostile import SoundServerTest
from zenkit.sound import RATE, Recorder, samples, tone
from zenkit.texts import report
from zenkit.tones import WINDOW, find_tone, tone_frequency, tone_windows


AUDIO_IN = [0, 0, 0, 0, 1, 0]
STALL_SECONDS = 20  # IHost::STALL_MS
STALLED = re.compile(report("stillMs >= STALL_MS").pattern + " 0x0000006E Connection timed out")

OPUS_IN = [0, 0, 0, 0, 0x81, 0]
LENGTH = "length < 1 || length > OPUS_MAX_PACKET"
REFUSED = "count < 0"

SECOND = 88200  # bytes of one second of sound
UNIT = SECOND // 100  # the unit the receiver reads


def silences(played, start, end, shortest=RATE // 500, quiet=100):
    """Where, in 10 ms windows, played falls silent between the samples
    start and end: runs of at least `shortest` samples (2 ms) that all stay
    within `quiet`. A tone of the test's crosses zero every half a ms, and
    even faded by concealment comes back above that within it."""
    found, run = [], 0
    for at in range(start, end):
        run = run + 1 if abs(played[at]) < quiet else 0
        if run == shortest:
            found.append((at - shortest + 1) // WINDOW)
    return found


def raw_due(sound):
    """How many bytes of raw sound are captured `elapsed` seconds after its
    start, at most all (an odd last byte goes with the rest)."""
    def due(elapsed):
        captured = int(elapsed * SECOND) // 2 * 2
        return len(sound) if captured >= len(sound) - 1 else captured
    return due


def opus_due(frames):
    """How many bytes of a compressed stream of 10 ms packets (each behind
    its length) are encoded `elapsed` seconds after its start, at most all."""
    ends = [0]
    for frame in frames:
        ends.append(ends[-1] + len(frame))
    return lambda elapsed: ends[min(len(frames), int(elapsed / 0.01))]


def send_like_a_microphone(stream, data, due, rng):
    """Sends data no faster than it would be captured, as a sender does: a
    pass every 0 to 45 ms takes whatever was captured since the last one
    (due(seconds) bytes in all), and sends it in one or more pieces of
    random even sizes."""
    start = time.monotonic()
    sent = 0
    while sent < len(data):
        time.sleep(rng.uniform(0, 0.045))
        until = due(time.monotonic() - start)
        while sent < until:
            piece = min(until - sent, 2 * rng.randint(1, 2000))
            stream.sendall(data[sent:sent + piece])
            sent += piece


def send_with_a_burst(stream, data, due, held_from, held_for):
    """Sends data every 10 ms as it would be captured, but holds back what
    comes from held_from for held_for seconds and then sends that at once,
    as a stalled sender or a link that held it does."""
    start = time.monotonic()
    sent = 0
    while sent < len(data):
        time.sleep(0.01)
        elapsed = time.monotonic() - start
        if held_from <= elapsed < held_from + held_for:
            continue
        until = due(elapsed)
        stream.sendall(data[sent:until])
        sent = until


class AudioStream(SoundServerTest):
    def tone_heard(self, selection, send):
        """What the server played of a 3 s 1 kHz tone, with a quarter second
        of quiet either side, that a caller sent raw or compressed (the
        selection says which) with send(stream, data, due)."""
        caller = self.caller()
        caller.answer(selection)
        stream = caller.stream(4)
        heard = Recorder(self.rig, "a")
        if selection == OPUS_IN:
            # In 10 ms packets, as our peers send them.
            quiet = bytes(opus.RATE // 2)
            sound = quiet + tone(1000, 3.0, rate=opus.RATE) + quiet
            frames = [opus.frame(p) for p in opus.encode(sound, frame=opus.RATE // 100)]
            data, due = b"".join(frames), opus_due(frames)
        else:
            quiet = bytes(SECOND // 4)
            data = quiet + tone(1000, 3.0) + quiet
            due = raw_due(data)
        send(stream, data, due)
        time.sleep(1.0)
        stream.shutdown(socket.SHUT_WR)
        self.call_ends()
        return samples(heard.stop())

    def test_tone_from_a_sender_with_irregular_pieces_plays_whole_without_a_gap(self):
        # A piece that comes late is bridged before the queue runs dry: raw
        # sound with its own last 10 ms, which a tone comes through whole;
        # compressed sound with the decoder's concealment, which fades it.
        # So a compressed tone may dip where a piece was bridged, but it
        # never falls silent, and nearly all of it is heard.
        for what, selection in (("raw", AUDIO_IN), ("Opus", OPUS_IN)):
            with self.subTest(what):
                played = self.tone_heard(selection, lambda stream, data, due:
                                         send_like_a_microphone(stream, data, due, random.Random(10)))
                flags = tone_windows(played, 1000)
                self.assertIn(True, flags, "no tone played")
                first, last = flags.index(True), len(flags) - 1 - flags[::-1].index(True)
                if selection == AUDIO_IN:
                    gaps, without = [i for i in range(first, last) if not flags[i]], "the tone"
                else:
                    gaps, without = silences(played, first * WINDOW, (last + 1) * WINDOW), "sound"
                self.assertEqual(gaps, [], f"10 ms windows without {without}, from the tone's onset")
                self.assertGreaterEqual(sum(flags) / 100, 2.95)

    def test_tone_held_back_300_ms_and_sent_at_once_plays_whole(self):
        for what, selection in (("raw", AUDIO_IN), ("Opus", OPUS_IN)):
            with self.subTest(what):
                played = self.tone_heard(selection, lambda stream, data, due:
                                         send_with_a_burst(stream, data, due, 1.25, 0.3))
                _, _, seconds = find_tone(played, 1000)
                print(f"{what} tone held back 300 ms: {seconds:.2f} s of 3 s heard")
                self.assertGreaterEqual(seconds, 2.95)

    def test_partial_units_are_dropped_and_whole_ones_played(self):
        cases = [
            # (what, seconds of whole units, bytes of the last, cut unit)
            ("odd number of bytes", 2, 1),
            ("stops mid-unit", 1, UNIT // 2),
        ]
        for what, whole, cut in cases:
            with self.subTest(what):
                caller = self.caller()
                self.assertEqual(caller.offer[4], 0x81, "the server has no audio device")
                caller.answer(AUDIO_IN)
                stream = caller.stream(4)
                heard = Recorder(self.rig, "a")
                time.sleep(0.5)
                sound = tone(880, whole + 1)
                sent = sound[:whole * SECOND + cut]
                send_like_a_microphone(stream, sent, raw_due(sent), random.Random(whole))
                # The end of the stream ends the call, and with it what is
                # still queued: the caller stays until its sound has played.
                time.sleep(whole + 1.5)
                stream.shutdown(socket.SHUT_WR)
                self.call_ends()
                played = samples(heard.stop())
                onset, _, seconds = find_tone(played, 880)
                self.assertIsNotNone(onset, f"no tone played ({what})")
                # Whole units only: the cut part never plays.
                self.assertGreater(seconds, whole - 0.1, what)
                self.assertLess(seconds, whole + 0.1, what)
                caller.close()
        self.next_caller_is_served()

    def test_stream_that_stalls_mid_unit_ends_the_call_with_a_report(self):
        packets = opus.encode(tone(440, 0.2, rate=opus.RATE))
        cases = [
            ("raw, inside a unit", AUDIO_IN, tone(440, 1)[:UNIT // 2]),
            ("Opus, inside a packet", OPUS_IN,
             b"".join(opus.frame(p) for p in packets[:-1]) + opus.frame(packets[-1])[:3]),
        ]
        for what, selection, sent in cases:
            with self.subTest(what):
                caller = self.caller()
                self.assertEqual(caller.offer[4], 0x81, "the server has no audio device")
                caller.answer(selection)
                caller.stream(4).sendall(sent)
                start = time.monotonic()
                self.call_ends(STALLED, timeout=STALL_SECONDS + 30)
                held = time.monotonic() - start
                self.assertGreater(held, STALL_SECONDS - 2, what)
                print(f"audio stream stalled {what}: call ended after {held:.1f} s")
        self.next_caller_is_served()

def send_paced(stream, data, packets):
    """Sends the bytes of data, packets of 20 ms of sound, as a sender does:
    one packet's worth every 20 ms."""
    step = (len(data) + packets - 1) // max(packets, 1)
    start = time.monotonic()
    for i, at in enumerate(range(0, len(data), step)):
        time.sleep(max(0.0, start + i * 0.02 - time.monotonic()))
        stream.sendall(data[at:at + step])


class OpusAudioStream(SoundServerTest):
    def opus_call(self):
        caller = self.caller()
        self.assertEqual(caller.offer[4], 0x81, "the server has no audio device")
        caller.answer(OPUS_IN)
        return caller.stream(4)

    def test_hostile_packets_end_the_stream(self):
        tone_packets = [opus.frame(p) for p in opus.encode(tone(1000, 1.0, rate=opus.RATE))]
        good = b"".join(tone_packets)
        cut = tone_packets[0][:len(tone_packets[0]) // 2]
        cases = [
            # (what, bytes after a second of tone, report or None, seconds of tone heard)
            ("zero length", struct.pack("<H", 0), LENGTH, 1.0),
            ("one byte above the largest packet", struct.pack("<H", opus.MAX_PACKET + 1) + bytes(1276), LENGTH, 1.0),
            ("largest length", struct.pack("<H", 0xFFFF), LENGTH, 1.0),
            ("packet the decoder refuses", opus.frame(bytes([3, 0])), REFUSED, 1.0),
            ("cut inside a packet", cut, None, 1.0),
        ]
        for what, tail, refusal, seconds in cases:
            with self.subTest(what):
                stream = self.opus_call()
                heard = Recorder(self.rig, "a")
                time.sleep(0.3)
                send_paced(stream, good, len(tone_packets))
                time.sleep(0.5)  # what came plays before the end of the stream ends the call
                stream.sendall(tail)
                stream.shutdown(socket.SHUT_WR)
                self.call_ends(report(refusal) if refusal else None)
                played = samples(heard.stop())
                onset, _, heard_seconds = find_tone(played, 1000)
                self.assertIsNotNone(onset, f"no tone played ({what})")
                self.assertAlmostEqual(tone_frequency(played, 1000), 1000, delta=20)
                self.assertGreater(heard_seconds, seconds - 0.1, what)
                self.assertLess(heard_seconds, seconds + 0.1, what)
        self.next_caller_is_served()


if __name__ == "__main__":
    unittest.main(verbosity=2)
