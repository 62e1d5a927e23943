"""Picture and sound streams into the real server that stop completing whole
frames or sound units while the call runs: one that stops right after whole
frames (raw and compressed), and ones that trickle a byte every few seconds
after whole frames or units. Each ends the call with a stall report once
no whole unit has come for the stall time, and the server serves the next
caller."""

import contextlib
import os
import re
import struct
import threading
import time
import unittest

from zenkit.display import Display
from zenkit.hostile import SoundServerTest
from zenkit.texts import WAITING, report

STALL_SECONDS = 20  # IHost::STALL_MS
STALLED = re.compile(report("stillMs >= STALL_MS").pattern + " 0x0000006E Connection timed out")
TRICKLE_EVERY = 5  # seconds between two bytes, well within the stall time
FRAME = bytes(64 * 48 * 3)
RAW_HEADER = struct.pack("<iii", 64, 48, 16)
# The start of a compressed frame of 1000 bytes, never whole at this pace.
LONG_FRAME = struct.pack("<i", 1000) + bytes(1000)
UNIT = 88200 // 50  # bytes of one sound unit of the receiver
# A small VP8 stream of three frames, 64x48 (the compressed fuzz target's seed).
SEED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "fuzz_compressed_stream",
                    "three_frames_64x48")


class Trickle(threading.Thread):
    """Sends data one byte every TRICKLE_EVERY seconds until stopped, all
    sent or the connection ends."""

    def __init__(self, sock, data):
        super().__init__(daemon=True)
        self.sock, self.data, self.stopped = sock, data, threading.Event()

    def run(self):
        for i in range(len(self.data)):
            if self.stopped.wait(TRICKLE_EVERY):
                return
            try:
                self.sock.sendall(self.data[i:i + 1])
            except OSError:
                return


class StalledStreams(SoundServerTest):
    @classmethod
    def server_env(cls):
        cls.fixtures = contextlib.ExitStack()
        cls.display = cls.fixtures.enter_context(Display())
        return {**super().server_env(), **cls.display.env()}

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.fixtures.close()

    def test_streams_that_stop_completing_units_end_the_call_with_a_report(self):
        with open(SEED, "rb") as seed:
            compressed = seed.read()
        # (what, the answer, the stream's byte, what is sent at once, what is trickled after)
        cases = [
            ("raw pictures stopping after whole frames", [0, 0, 0, 1, 0, 0], 3, RAW_HEADER + FRAME * 3, b""),
            ("compressed pictures stopping after whole frames", [0, 0, 0, 0x81, 0, 0], 3, compressed, b""),
            ("raw pictures trickling after a whole frame", [0, 0, 0, 1, 0, 0], 3, RAW_HEADER + FRAME, FRAME),
            ("compressed pictures trickling after whole frames", [0, 0, 0, 0x81, 0, 0], 3, compressed, LONG_FRAME),
            ("sound trickling after whole units", [0, 0, 0, 0, 1, 0], 4, bytes(UNIT * 3), bytes(UNIT)),
        ]
        for what, answer, byte, sent, trickled in cases:
            with self.subTest(what):
                caller = self.caller()
                self.assertTrue(caller.offer[byte], f"the server does not offer byte {byte}")
                caller.answer(answer)
                stream = caller.stream(byte)
                stream.sendall(sent)
                start = time.monotonic()
                trickle = Trickle(stream, trickled)
                trickle.start()
                ended = False
                try:
                    self.call_ends(STALLED, timeout=STALL_SECONDS + 30)
                    ended = True
                finally:
                    trickle.stopped.set()
                    if not ended:
                        # A call still held ends with the caller's leaving.
                        caller.close()
                        self.server.expect(WAITING, 30)
                held = time.monotonic() - start
                self.assertGreater(held, STALL_SECONDS - 2, what)
                print(f"{what}: call ended after {held:.1f} s")
        self.next_caller_is_served()


if __name__ == "__main__":
    unittest.main(verbosity=2)
