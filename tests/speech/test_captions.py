"""Captions both ways in one call between two real zentaro processes on the
sound rig: no stream starts before both recognisers listen, the speaker sees
its sentence as "<== :", the peer as "==> :"."""

import contextlib
import os
import tempfile
import unittest

from zenkit.env import preload
from zenkit.sound import SoundRig
from zenkit.speech import recorded, start_message_call
from zenkit.texts import TABLE_LINE, WAITING

HOLD_PRELOAD = os.environ["SPEECH_HOLD_PRELOAD"]


class Captions(unittest.TestCase):
    def test_captions(self):
        go_forward = recorded("goforward.raw")
        something = recorded("something.raw")
        with (tempfile.TemporaryDirectory(prefix="zentaro-hold-", ignore_cleanup_errors=True) as hold_dir,
              SoundRig() as rig, contextlib.ExitStack() as stack):
            release = os.path.join(hold_dir, "release")
            # The client's recogniser cannot load its model until released.
            server, client = start_message_call(rig, client_kwargs={"env": {
                **preload(HOLD_PRELOAD), "ZENTARO_HOLD_RECOGNIZER": release}})
            stack.callback(server.kill)
            stack.callback(client.kill)
            client.expect("Please wait...")
            server.settle(3)
            client.settle(0.1)
            for side in (server, client):
                assert TABLE_LINE not in side.text(), f"{side.name} ran before the recognisers listened:\n{side.text()}"
                assert "<< Please Speak >>" not in side.text(), side.text()

            open(release, "w").close()
            for side in (server, client):
                side.expect(TABLE_LINE, 30)
                side.expect("<< Please Speak >>", 10)

            # Speech right as the call runs is heard whole: the recogniser listened.
            rig.feeders["b"].play(go_forward)
            client.expect("<== : go forward ten meters\r\n", 30)
            server.expect("==> : go forward ten meters\r\n", 30)

            rig.feeders["a"].play(something)
            server.expect("<== : go somewhere and do something\r\n", 30)
            client.expect("==> : go somewhere and do something\r\n", 30)

            client.send("q")
            client.expect("Connection with localhost Complete!", 20)
            assert client.wait_exit(20) == 0
            server.expect("Complete!", 20)
            server.expect(WAITING, 20)
            for side in (server, client):
                assert "ERROR" not in side.text(), side.text()
        print("captions both ways: ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
