"""The server's sound on the wire, read by a scripted caller while a 1 kHz
tone is spoken into the server's microphone:
- a caller that takes the marked audio offer gets Opus: the call token,
  then 48 kHz packets of 10 ms behind their 2-byte lengths, at most
  40 kbit/s, that decode to the tone at its pitch;
- a caller that answers plain 1 gets what the plain protocol has: no token,
  no lengths, 16-bit samples at 44100 Hz (88200 bytes a second) that are
  the tone at its pitch and length."""

import select
import socket
import unittest

from zenkit import opus
from zenkit.hostile import SoundServerTest
from zenkit.peer import MARKED, recv_exact
from zenkit.sound import RATE, samples, tone
from zenkit.tones import find_tone, tone_frequency

SECONDS = 3.0
READ_SECONDS = 5.0
MAX_KBIT = 40


class AudioWire(SoundServerTest):
    def server_audio(self, answer_byte):
        caller = self.caller()
        self.assertEqual(caller.offer[1], MARKED, "the server has no microphone")
        caller.answer([0, answer_byte, 0, 0, 0, 0])
        stream = caller.stream(1)
        stream.settimeout(20)
        return stream

    def catch_up(self, stream, read):
        """Reads with read(stream) until nothing waits: what the server
        captured before the scripted caller began to read is gone."""
        read(stream)
        while select.select([stream], [], [], 0.005)[0]:
            read(stream)

    def end(self, stream):
        stream.shutdown(socket.SHUT_WR)
        stream.settimeout(20)
        while stream.recv(1 << 16):
            pass
        self.call_ends()

    def test_marked_audio_is_opus_within_40_kbit(self):
        stream = self.server_audio(MARKED)
        self.catch_up(stream, lambda sock: opus.read_frames(sock, 1))
        self.rig.feeders["a"].play(tone(1000, SECONDS))
        packets = opus.read_frames(stream, int(READ_SECONDS * 100))
        wire_bytes = sum(2 + len(p) for p in packets)
        kbit = wire_bytes * 8 / 1000 / READ_SECONDS
        print(f"Opus on the wire: {kbit:.1f} kbit/s over {READ_SECONDS} s of sound, {SECONDS} s of it a tone; "
              f"packets {min(map(len, packets))} to {max(map(len, packets))} bytes")
        self.assertLessEqual(kbit, MAX_KBIT)
        sound = opus.decode(packets)
        self.assertIsNotNone(sound, "a packet our decoder refuses")
        self.assertEqual(len(sound), int(READ_SECONDS * opus.RATE) * 2, "packets of other than 10 ms")
        played = samples(sound)
        _, _, seconds = find_tone(played, 1000, rate=opus.RATE)
        self.assertAlmostEqual(seconds, SECONDS, delta=0.1, msg="the tone is not whole in the packets")
        self.assertAlmostEqual(tone_frequency(played, 1000, rate=opus.RATE), 1000, delta=10)
        self.end(stream)

    def test_plain_audio_is_raw_44100_hz(self):
        stream = self.server_audio(1)
        self.catch_up(stream, lambda sock: sock.recv(1 << 16))
        self.rig.feeders["a"].play(tone(1000, SECONDS))
        raw = recv_exact(stream, int(READ_SECONDS * RATE) * 2)
        self.assertEqual(len(raw), int(READ_SECONDS * RATE) * 2)
        # Samples at another rate, or with anything between them, would not
        # be the tone at its pitch and length.
        played = samples(raw)
        _, _, seconds = find_tone(played, 1000)
        self.assertAlmostEqual(seconds, SECONDS, delta=0.1, msg="the tone is not whole in the samples")
        self.assertAlmostEqual(tone_frequency(played, 1000), 1000, delta=10)
        self.end(stream)


if __name__ == "__main__":
    unittest.main(verbosity=2)
