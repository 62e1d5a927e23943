"""Audio streams from scripted callers into the real server's audio
receiver, on the sound rig.

A caller that sends as a microphone gives, in pieces of any even size with
pauses between them, plays without a gap; one whose sound is held back for
300 ms and then comes at once loses none of it. Hostile streams: an odd number of
bytes, and a stream that stops in the middle of a unit. Every whole unit
before the cut is played, the part after it is not, no error is reported,
and the server serves the next caller. A stream that stalls while the call
runs ends the call with a report."""

import random
import re
import socket
import time
import unittest

from zenkit.hostile import SoundServerTest
from zenkit.sound import Recorder, samples, tone
from zenkit.texts import report
from zenkit.tones import find_tone, tone_windows


AUDIO_IN = [0, 0, 0, 0, 1, 0]
STALL_SECONDS = 20  # IHost::STALL_MS
STALLED = re.compile(report("stillMs >= STALL_MS").pattern + " 0x0000006E Connection timed out")

SECOND = 88200  # bytes of one second of sound
UNIT = SECOND // 100  # the unit the receiver reads


def send_like_a_microphone(stream, sound, rng):
    """Sends sound no faster than it would be captured, as a sender does: a
    pass every 0 to 45 ms takes whatever was captured since the last one,
    and sends it in one or more pieces of random even sizes."""
    start = time.monotonic()
    sent = 0
    while sent < len(sound):
        time.sleep(rng.uniform(0, 0.045))
        due = int((time.monotonic() - start) * SECOND) // 2 * 2
        if due >= len(sound) - 1:
            due = len(sound)  # an odd last byte goes with the rest
        while sent < due:
            piece = min(due - sent, 2 * rng.randint(1, 2000))
            stream.sendall(sound[sent:sent + piece])
            sent += piece


def send_with_a_burst(stream, sound, held_from, held_for):
    """Sends sound in 10 ms pieces as it would be captured, but holds back
    what comes from held_from for held_for seconds and then sends that at
    once, as a stalled sender or a link that held it does."""
    start = time.monotonic()
    sent = 0
    while sent < len(sound):
        time.sleep(0.01)
        elapsed = time.monotonic() - start
        if held_from <= elapsed < held_from + held_for:
            continue
        due = min(len(sound), int(elapsed * SECOND) // 2 * 2)
        stream.sendall(sound[sent:due])
        sent = due


class AudioStream(SoundServerTest):
    def tone_heard(self, send):
        """What the server played of a 3 s 1 kHz tone, with a quarter second
        of quiet either side, that a caller sent with send(stream, sound)."""
        caller = self.caller()
        caller.answer(AUDIO_IN)
        stream = caller.stream(4)
        heard = Recorder(self.rig, "a")
        quiet = bytes(SECOND // 4)
        send(stream, quiet + tone(1000, 3.0) + quiet)
        time.sleep(1.0)
        stream.shutdown(socket.SHUT_WR)
        self.call_ends()
        return samples(heard.stop())

    def test_tone_from_a_sender_with_irregular_pieces_plays_whole_without_a_gap(self):
        played = self.tone_heard(lambda stream, sound: send_like_a_microphone(stream, sound, random.Random(10)))
        flags = tone_windows(played, 1000)
        self.assertIn(True, flags, "no tone played")
        first, last = flags.index(True), len(flags) - 1 - flags[::-1].index(True)
        gaps = [i for i in range(first, last) if not flags[i]]
        self.assertEqual(gaps, [], "10 ms windows without the tone, from its onset")
        self.assertGreaterEqual((last - first + 1) / 100, 2.95)

    def test_tone_held_back_300_ms_and_sent_at_once_plays_whole(self):
        played = self.tone_heard(lambda stream, sound: send_with_a_burst(stream, sound, 1.25, 0.3))
        _, _, seconds = find_tone(played, 1000)
        print(f"tone held back 300 ms: {seconds:.2f} s of 3 s heard")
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
                send_like_a_microphone(stream, sound[:whole * SECOND + cut], random.Random(whole))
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

    def test_stream_that_stalls_mid_chunk_ends_the_call_with_a_report(self):
        caller = self.caller()
        self.assertEqual(caller.offer[4], 0x81, "the server has no audio device")
        caller.answer(AUDIO_IN)
        stream = caller.stream(4)
        stream.sendall(tone(440, 1)[:UNIT // 2])
        start = time.monotonic()
        self.call_ends(STALLED, timeout=STALL_SECONDS + 30)
        held = time.monotonic() - start
        self.assertGreater(held, STALL_SECONDS - 2)
        print(f"audio stream stalled mid-chunk: call ended after {held:.1f} s")
        self.next_caller_is_served()


if __name__ == "__main__":
    unittest.main(verbosity=2)
