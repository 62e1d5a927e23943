"""A receiver sends its sender nothing but its half-close; a hostile one
that sends a few bytes instead (fewer than a whole block) must not stall
the sender. The server's audio sender, on the sound rig, reads and drops
whatever has come and goes on sending sound, and the receiver's half-close
still ends the call without a report."""

import socket
import time
import unittest

from zenkit.hostile import SoundServerTest

AUDIO_OUT = 1  # the byte of the server's sound
SECOND = 88200  # bytes of one second of sound


def bytes_within(stream, seconds):
    """How many bytes of the stream arrive within the given time."""
    stream.settimeout(0.2)
    got = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            chunk = stream.recv(1 << 16)
        except socket.timeout:
            continue
        if not chunk:
            break
        got += len(chunk)
    return got


class ReceiverBytes(SoundServerTest):
    def test_bytes_from_the_receiver_do_not_stall_the_sound(self):
        caller = self.caller()
        self.assertTrue(caller.offer[AUDIO_OUT], "the server has no microphone")
        # Taken plain: raw sound, SECOND bytes a second.
        selection = [0] * 6
        selection[AUDIO_OUT] = 1
        caller.answer(selection)
        stream = caller.stream(AUDIO_OUT)
        self.assertGreater(bytes_within(stream, 1.0), 0, "no sound before the receiver sent anything")
        # Fewer than a block, a whole one, and a block and a bit.
        for sent in (1, 16, 21):
            with self.subTest(sent=sent):
                stream.sendall(b"x" * sent)
                bytes_within(stream, 0.5)  # what was already on its way
                self.assertGreater(bytes_within(stream, 1.5), SECOND // 4,
                                   f"the sound stopped after {sent} bytes from its receiver")
        stream.shutdown(socket.SHUT_WR)
        self.call_ends()
        self.next_caller_is_served()


if __name__ == "__main__":
    unittest.main(verbosity=2)
