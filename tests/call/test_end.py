"""Calls that run and end, between two real instances with sound devices
from the sound rig: all answers no, `q` on either side, `Q` doing nothing,
and the server serving the next caller each time."""

import re
import unittest

from zenkit.calltest import CallTest
from zenkit.sound import SoundRig
from zenkit.texts import (CLEAR20, CLEAR40, CLIENT_HEADER, HOST, NO_CAMERA, NO_DATA, NO_DISPLAY, SECURITY_CODE,
                          SERVER_HEADER, WAITING_LINE, YES_NO, complete, table)

# The server offers what it can with a sound device and without a camera.
OFFER_QUESTIONS = ["Receive Audio   ? : ", "Receive Message ? : "]
SEND_QUESTIONS = ["Send    Audio   ? : ", "Send    Message ? : "]
AUDIO_ONLY = [0, 1, 0, 0, 0, 0]


class CallEnd(CallTest):
    @classmethod
    def setUpClass(cls):
        cls.rig = cls.enterClassContext(SoundRig())

    def caller(self, answers):
        """A client on the same machine by `localhost`, answering its
        questions in order."""
        client = self.client("localhost", env=self.rig.env("b"))
        self.expect_exact(client, "localhost\r\nConnection with localhost Start!\r\n" + YES_NO + NO_DISPLAY)
        questions = iter(answers)
        for question in OFFER_QUESTIONS:
            self.ask(client, question, next(questions))
        self.expect_exact(client, "Please wait..." + CLEAR20 + NO_CAMERA)
        for question in SEND_QUESTIONS:
            self.ask(client, question, next(questions))
        return client

    def server_negotiates(self, server, selection):
        self.expect_exact(server, CLEAR40 + f"Connection with {HOST} Start!\r\nPlease wait..." + NO_DISPLAY + NO_CAMERA
                          + table(SERVER_HEADER, selection))
        # Two of our peers: the call is encrypted when a stream runs.
        if any(selection):
            self.assertIsNotNone(SECURITY_CODE.match(server.text(), server.mark), server.text()[server.mark:])
            server.expect(SECURITY_CODE)

    def test_calls_end_and_the_next_caller_is_served(self):
        server = self.server(env=self.rig.env("a"))

        # Every answer no: nothing runs, and both sides say so.
        client = self.caller([False] * 4)
        self.assertEqual(client.wait_exit(30), 0)
        self.assertTrue(client.text().endswith("Please wait..." + table(CLIENT_HEADER, [0] * 6) + NO_DATA),
                        client.text())
        self.server_negotiates(server, [0] * 6)
        self.expect_exact(server, NO_DATA + WAITING_LINE)

        # The client's user ends the call.
        client = self.caller([True, False, False, False])
        client.expect(table(CLIENT_HEADER, AUDIO_ONLY))
        self.server_negotiates(server, AUDIO_ONLY)
        client.send("q")
        self.assertEqual(client.wait_exit(30), 0, client.text())
        self.assertRegex(client.text(), re.escape(table(CLIENT_HEADER, AUDIO_ONLY)) + SECURITY_CODE.pattern
                         + re.escape(complete("localhost")) + r"\Z")
        self.expect_exact(server, complete(HOST) + WAITING_LINE)

        # The server's user ends the next one; Q is not q.
        client = self.caller([True, False, False, False])
        client.expect(table(CLIENT_HEADER, AUDIO_ONLY))
        self.server_negotiates(server, AUDIO_ONLY)
        server.send("Q")
        server.settle(1.5)
        self.assertIsNone(client.proc.poll())
        self.assertNotIn("Complete!", server.text()[server.mark:])
        server.send("q")
        self.expect_exact(server, complete(HOST) + WAITING_LINE)
        self.assertEqual(client.wait_exit(30), 0, client.text())
        self.assertTrue(client.text().endswith(complete("localhost")), client.text())
        # No error report on either side.
        self.assertNotIn("ERROR:", server.text() + client.text())


if __name__ == "__main__":
    unittest.main()
