"""Two real zentaro processes on the sound rig, audio both ways in one call:
a 1 kHz tone spoken into the client's microphone is heard on the server's
speaker and a 440 Hz tone spoken into the server's microphone on the
client's, each for as long as it was spoken, and neither side hears itself.
Then q ends the call cleanly on both sides."""

import contextlib
import time
import unittest

from zenkit.process import answer, start_client, start_server
from zenkit.resources import sanitized
from zenkit.sound import Recorder, SoundRig, samples, tone
from zenkit.texts import WAITING
from zenkit.tones import find_tone, tone_frequency

TONE_SECONDS = 3.0
ROW = "  x      o      x      x      o      x"


class CallBothWays(unittest.TestCase):
    def test_call_both_ways(self):
        with SoundRig() as rig, contextlib.ExitStack() as stack:
            server = start_server(env=rig.env("a"))
            stack.callback(server.kill)
            client = start_client("localhost", env=rig.env("b"))
            stack.callback(client.kill)
            answer(client, "Receive Audio   ? : ", True)
            answer(client, "Receive Message ? : ", False)
            answer(client, "Send    Audio   ? : ", True)
            answer(client, "Send    Message ? : ", False)
            client.expect(ROW)
            server.expect(ROW)

            recorders = {party: Recorder(rig, party) for party in ("a", "b")}
            for recorder in recorders.values():
                stack.callback(recorder.stop)  # a second stop does nothing
            time.sleep(0.5)
            rig.feeders["b"].play(tone(1000, TONE_SECONDS))
            rig.feeders["a"].play(tone(440, TONE_SECONDS))
            fed_at = time.monotonic()
            time.sleep(TONE_SECONDS + 4)
            heard = {party: samples(recorder.stop()) for party, recorder in recorders.items()}
            # A sanitized process runs several times slower: on a loaded
            # machine its playback may run dry now and then, so it must hear
            # at least half of each tone, as in the whole-call test.
            least = TONE_SECONDS / 2 if sanitized(server.proc.pid) else TONE_SECONDS - 0.15

            client.send("q")
            assert client.wait_exit(20) == 0
            assert "Connection with localhost Complete!" in client.text()
            server.expect("Complete!")
            server.expect(WAITING)
            for proc in (client, server):
                assert "ERROR" not in proc.text(), proc.text()

            for party, own, peer in (("a", 440, 1000), ("b", 1000, 440)):
                onset, end, seconds = find_tone(heard[party], peer)
                print(f"{party} hears {peer} Hz: onset {onset} s, end {end} s, {seconds} s of tone, "
                      f"{tone_frequency(heard[party], peer):.1f} Hz")
                assert least <= seconds <= TONE_SECONDS + 0.15, (party, seconds)
                assert end - onset <= TONE_SECONDS + 0.5, (party, onset, end)
                assert abs(tone_frequency(heard[party], peer) - peer) <= peer * 0.02
                own_onset, _, own_seconds = find_tone(heard[party], own)
                assert own_seconds == 0, f"{party} hears itself from {own_onset} s"


if __name__ == "__main__":
    unittest.main(verbosity=2)
