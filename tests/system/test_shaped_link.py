"""A call that stays live on a slow link: the two hosts' link shaped each
way (token bucket) to 5 Mbit/s, and to 900 kbit/s, narrower than pictures
and raw sound (706 kbit/s) together; every stream running. Pictures keep moving
both ways and stay fresh (lag under a second, where raw frames queued
behind the link would be seconds old), a tone goes each way whole
(on the narrow link only while the pictures yield to the sound), and a
sentence arrives as a caption while pictures fill the link."""

import time
import unittest

from zenkit.display import SharedDisplay
from zenkit.hosts import TwoHosts
from zenkit.parties import shown_on_failure
from zenkit.shaped import ShapedCall
from zenkit.sound import Recorder, SoundRig, samples as samples_of, tone
from zenkit.speech import recorded
from zenkit.texts import reports
from zenkit.tones import tone_windows

RATES = ["5mbit", "900kbit"]
SENTENCE = "go forward ten meters"
TONE_SECONDS = 4.0
# Sound a loaded machine may lose on its own (the rig's feeder, a late
# playback thread); what waits behind pictures on the narrow link is more.
MISSING_SECONDS = 0.3
# Generous: a test is no benchmark (scripts/bench.sh measures). Raw frames
# (7.4 Mbit each) queued behind a 5 Mbit/s link are seconds old. What the
# machine's load adds before the link (the sender's own picture is as late)
# is not counted.
FRESH_MS = 1000


def tone_gaps(samples, freq):
    """(seconds of tone, runs of 10 ms windows without it between its first
    and last window)."""
    flags = tone_windows(samples, freq)
    found = [i for i, flag in enumerate(flags) if flag]
    if not found:
        return 0.0, 0
    runs = sum(1 for i in range(found[0] + 1, found[-1] + 1) if not flags[i] and flags[i - 1])
    return len(found) / 100, runs


class ShapedLink(unittest.TestCase):
    def test_shaped_link(self):
        for rate in RATES:
            with self.subTest(rate=rate):
                self.one_rate(rate)

    def one_rate(self, rate):
        go_forward = recorded("goforward.raw")
        with SharedDisplay() as display, SoundRig() as rig, TwoHosts() as hosts:
            call = ShapedCall(display, rig, hosts)
            try:
                call.begin(rate)
                server, client = call.sides["server"], call.sides["client"]
                with shown_on_failure(server, client):
                    figures, _ = call.measure(5)
                    for direction, (fps, lag, _, own_lag, _) in figures.items():
                        print(f"{rate} {direction}: {fps:.1f} frames/s, median lag {lag:.0f} ms "
                              f"({own_lag:.0f} ms on the sender)")
                        assert fps > 0, f"no picture moves {direction}"
                        assert lag - own_lag <= FRESH_MS, f"pictures {direction} are {lag:.0f} ms old"
                    print(f"{rate}: pictures both ways, fresh: ok")

                    recorders = {party: Recorder(call.rig, party) for party in ("a", "b")}
                    try:
                        time.sleep(0.5)
                        call.rig.feeders["b"].play(tone(1000, TONE_SECONDS))
                        call.rig.feeders["a"].play(tone(440, TONE_SECONDS))
                        time.sleep(TONE_SECONDS + 4)
                    finally:
                        heard = {party: samples_of(recorder.stop()) for party, recorder in recorders.items()}
                    for party, freq in (("a", 1000), ("b", 440)):
                        seconds, gaps = tone_gaps(heard[party], freq)
                        print(f"{rate}: party {party} heard {seconds:.2f} s of {freq} Hz, {gaps} gaps")
                        assert abs(seconds - TONE_SECONDS) <= MISSING_SECONDS, \
                            f"party {party} heard {seconds} s of {freq} Hz with {gaps} gaps"
                    print(f"{rate}: tones both ways whole: ok")

                    call.rig.feeders["b"].play(go_forward)
                    client.expect(f"<== : {SENTENCE}\r\n", 30)
                    server.expect(f"==> : {SENTENCE}\r\n", 30)
                    print(f"{rate}: a caption across the link: ok")

                    client.send("q")
                    client.expect("Complete!", 30)
                    server.expect("Complete!", 30)
                    for side in (server, client):
                        assert not reports(side.text()), side.text()
            finally:
                call.kill_all()


if __name__ == "__main__":
    unittest.main(verbosity=2)
