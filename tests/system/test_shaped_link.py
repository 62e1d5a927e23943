"""A call that stays live on a slow link: the two hosts' link shaped to
5 Mbit/s each way (token bucket), every stream running. Pictures keep
moving both ways and stay fresh (lag under a second, where raw frames
queued behind the link would be seconds old), a tone goes each way without
a gap, and a sentence arrives as a caption while pictures fill the link."""

import time
import unittest

from zenkit.display import SharedDisplay
from zenkit.hosts import TwoHosts
from zenkit.parties import shown_on_failure
from zenkit.shaped import ShapedCall
from zenkit.sound import Recorder, SoundRig, samples as samples_of, tone
from zenkit.speech import recorded
from zenkit.texts import reports
from zenkit.tones import find_tone

RATE = "5mbit"
SENTENCE = "go forward ten meters"
TONE_SECONDS = 2.0
# Generous: a test is no benchmark (scripts/bench.sh measures). Raw frames
# (7.4 Mbit each) queued behind a 5 Mbit/s link are seconds old. What the
# machine's load adds before the link (the sender's own picture is as late)
# is not counted.
FRESH_MS = 1000


class ShapedLink(unittest.TestCase):
    def test_shaped_link(self):
        go_forward = recorded("goforward.raw")
        display = SharedDisplay().start()
        rig = SoundRig().start()
        hosts = TwoHosts().start()
        call = ShapedCall(display, rig, hosts)
        try:
            call.begin(RATE)
            server, client = call.sides["server"], call.sides["client"]
            with shown_on_failure(server, client):
                figures, _ = call.measure(5)
                for direction, (fps, lag, _, own_lag, _) in figures.items():
                    print(f"{direction}: {fps:.1f} frames/s, median lag {lag:.0f} ms ({own_lag:.0f} ms on the sender)")
                    assert fps > 0, f"no picture moves {direction}"
                    assert lag - own_lag <= FRESH_MS, f"pictures {direction} are {lag:.0f} ms old"
                print("pictures both ways, fresh: ok")

                recorders = {party: Recorder(call.rig, party) for party in ("a", "b")}
                try:
                    time.sleep(0.5)
                    call.rig.feeders["b"].play(tone(1000, TONE_SECONDS))
                    call.rig.feeders["a"].play(tone(440, TONE_SECONDS))
                    time.sleep(TONE_SECONDS + 4)
                finally:
                    heard = {party: samples_of(recorder.stop()) for party, recorder in recorders.items()}
                for party, freq in (("a", 1000), ("b", 440)):
                    _, _, seconds = find_tone(heard[party], freq)
                    assert abs(seconds - TONE_SECONDS) <= 0.3, f"party {party} heard {seconds} s of {freq} Hz"
                print("tones both ways without a gap: ok")

                call.rig.feeders["b"].play(go_forward)
                client.expect(f"<== : {SENTENCE}\r\n", 30)
                server.expect(f"==> : {SENTENCE}\r\n", 30)
                print("a caption across the link: ok")

                client.send("q")
                client.expect("Complete!", 30)
                server.expect("Complete!", 30)
                for side in (server, client):
                    assert not reports(side.text()), side.text()
        finally:
            call.kill_all()
            hosts.stop()
            rig.stop()
            display.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
