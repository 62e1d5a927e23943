"""A call in a room, where each side's microphone also hears its own
speaker (the sound rig's room: 6 dB down and 60 ms late). The client speaks
sentences while the server is silent: they play on the server's speaker and
reach the server's microphone, but the server neither captions them as its
own nor sends them back to the client's speaker, while
the client captions them. With the sound processing off, as a check of the
rig itself, they do come back."""

import unittest

from zenkit.parties import shown_on_failure
from zenkit.room import EchoTrial, start_room_call
from zenkit.sound import SoundRig
from zenkit.speech import synthesized

# Spoken first while the echo canceller converges; not counted.
WARMUP = ("The weather is nice today.", "Please send me the report by Friday.")
SENTENCES = ("I will call you back in ten minutes.", "Can you hear me now?",
             "Let us talk about the budget.", "My camera is not working.")
# The room alone returns the speech about 6 dB down.
LEAST_ECHO_RETURN_LOSS_DB = 20.0
MOST_ECHO_RETURN_LOSS_OFF_DB = 12.0


def trial(processing):
    env = {} if processing else {"ZENTARO_SOUND_PROCESSING": "off"}
    warmup = [synthesized(text) for text in WARMUP] if processing else []
    speech = [synthesized(text) for text in SENTENCES]
    with SoundRig(room=True) as rig:
        server, client = start_room_call(rig, env)
        try:
            with shown_on_failure(server, client):
                result = EchoTrial(rig, client, server, "b", "a").run(speech, warmup)
                client.send("q")
                assert client.wait_exit(30) == 0
                return result
        finally:
            client.kill()
            server.kill()


class RoomCall(unittest.TestCase):
    def test_peer_speech_is_neither_captioned_nor_returned(self):
        result = trial(processing=True)
        loss = result.echo_return_loss()
        print(f"echo return loss {loss:.1f} dB; server's own captions {result.listener_own_captions!r}; "
              f"client's {result.talker_own_captions!r}")
        # None of the peer's sentences comes back as this side's own, not
        # even a word of one.
        self.assertEqual(result.listener_own_captions, [])
        self.assertGreaterEqual(loss, LEAST_ECHO_RETURN_LOSS_DB)
        # The sentences were heard and recognised where they were spoken.
        self.assertGreaterEqual(len(result.talker_own_captions), len(SENTENCES) - 1)

    def test_without_processing_the_room_returns_the_speech(self):
        result = trial(processing=False)
        loss = result.echo_return_loss()
        print(f"processing off: echo return loss {loss:.1f} dB; server's own captions "
              f"{result.listener_own_captions!r}")
        self.assertLess(loss, MOST_ECHO_RETURN_LOSS_OFF_DB)
        self.assertTrue(result.listener_own_captions)


if __name__ == "__main__":
    unittest.main()
