"""The sound server dies during a call in which the client sends audio to
the server: the client's capture reports the lost device, both sides end
the call, and the server waits for the next caller."""

import contextlib
import re
import time
import unittest

from zenkit.process import answer, start_client, start_server
from zenkit.sound import SoundRig, tone
from zenkit.texts import WAITING


class SoundServerKilled(unittest.TestCase):
    def test_sound_server_killed(self):
        with SoundRig() as rig, contextlib.ExitStack() as stack:
            server = start_server(env=rig.env("a"))
            stack.callback(server.kill)
            client = start_client("localhost", env=rig.env("b"))
            stack.callback(client.kill)
            answer(client, "Receive Audio   ? : ", False)
            answer(client, "Receive Message ? : ", False)
            answer(client, "Send    Audio   ? : ", True)
            answer(client, "Send    Message ? : ", False)
            row = "  x      x      x      x      o      x"
            client.expect(row)
            server.expect(row)
            rig.feeders["b"].play(tone(1000, 2))
            time.sleep(2.5)
            rig.kill_daemon()

            client.expect(re.compile(r"ERROR: CAudioSender:\d+: captureConnected == ALC_FALSE "
                                     r"\(catched at CClient:\d+\)\r\n"), timeout=20)
            client.expect("Connection with localhost Complete!")
            assert client.wait_exit(20) == 0
            server.expect("Complete!", timeout=20)
            server.expect(WAITING, timeout=20)
            # Only the capturing side has something to report.
            assert "ERROR" not in server.text(), server.text()
            assert client.text().count("ERROR") == 1, client.text()


if __name__ == "__main__":
    unittest.main(verbosity=2)
