"""A client without a display, with and without a camera: it says it has no
display, checks its camera all the same (and says so when there is none),
and takes part in no picture stream, whatever the offer named. (The
server's side: test_negotiation.)"""

import unittest

from zenkit.calltest import CallTest
from zenkit.env import NO_SOUND, camera
from zenkit.parties import TINT
from zenkit.peer import ControlServer, marked, name_block
from zenkit.texts import CLEAR20, CLIENT_HEADER, HOST, NO_AUDIO, NO_CAMERA, NO_DATA, NO_DISPLAY, YES_NO, table

HEADLESS = {**NO_SOUND, "DISPLAY": ""}
# (case, environment, the camera check's own line)
CAMERAS = [
    ("with a camera", {**HEADLESS, **camera(TINT["server"])}, ""),
    ("without a camera", HEADLESS, NO_CAMERA),
]


class WithoutDisplay(CallTest):
    def test_client(self):
        offers = [
            # What a server without a display offers: no picture stream.
            ("no pictures offered", marked([0, 0, 0, 0, 0, 1])),
            # Pictures offered both ways are declined without a question.
            ("pictures offered", bytes([1, 0, 0, 1, 0, 1])),
        ]
        for case, env, camera_line in CAMERAS:
            for offered, offer in offers:
                with self.subTest(case, offer=offered), ControlServer() as server:
                    client = self.client("localhost", env=env)
                    peer = self.track(server.accept())
                    self.assertEqual(peer.recv_exact(64), name_block(HOST.encode()))
                    peer.send(offer)
                    self.expect_exact(client, "localhost\r\nConnection with localhost Start!\r\n" + YES_NO
                                      + NO_DISPLAY + "Please wait..." + CLEAR20 + camera_line + NO_AUDIO
                                      + "Please wait...")
                    self.assertEqual(peer.recv_exact(6), bytes(6))
                    self.expect_exact(client, table(CLIENT_HEADER, [0] * 6) + NO_DATA)
                    self.assertEqual(client.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
