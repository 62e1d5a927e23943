"""Hostile audio streams into the real server's audio receiver, on the sound
rig: an odd number of bytes, and a stream that stops in the middle of a
chunk. Every whole chunk before the cut is played, the part after it is
not, no error is reported, and the server serves the next caller."""

import os
import socket
import sys
import time
import unittest

from hostile_kit import ServerTest
from rig import Recorder, SoundRig, samples, tone

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "audio"))
from tone_analysis import find_tone  # noqa: E402

AUDIO_IN = [0, 0, 0, 0, 1, 0]
CHUNK = 88200  # one second of samples, the unit the receiver plays


class AudioStream(ServerTest):
    @classmethod
    def server_env(cls):
        cls.rig = SoundRig(parties=("a",)).start()
        return cls.rig.env("a")

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.rig.stop()

    def test_partial_chunks_are_dropped_and_whole_ones_played(self):
        cases = [
            # (what, whole chunks, bytes of the last, cut chunk)
            ("odd number of bytes", 2, 1),
            ("stops mid-chunk", 1, CHUNK // 2),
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
                stream.sendall(sound[:whole * CHUNK + cut])
                # The end of the stream ends the call, and with it what is
                # still queued: the caller stays until its sound has played.
                time.sleep(whole + 1.5)
                stream.shutdown(socket.SHUT_WR)
                self.call_ends()
                played = samples(heard.stop())
                onset, _, seconds = find_tone(played, 880)
                self.assertIsNotNone(onset, f"no tone played ({what})")
                # Whole chunks only: the cut part (half a second or more of
                # the same tone) never plays.
                self.assertGreater(seconds, whole - 0.3, what)
                self.assertLess(seconds, whole + 0.3, what)
                caller.close()
        self.next_caller_is_served()


if __name__ == "__main__":
    unittest.main(verbosity=2)
