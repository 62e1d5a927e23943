"""Two real instances negotiate calls on one machine without camera or
sound: every console line of both sides, the same-host rule, and the server
serving one caller after another. A server offers what its devices serve:
with a speaker and no microphone no sound or messages of its own, without
a display no pictures (its camera checked all the same)."""

import unittest

from zenkit.calltest import CallTest
from zenkit.env import NO_SOUND, SINK_ONLY, camera
from zenkit.parties import TINT
from zenkit.texts import (ADDRESS_PROMPT, BANNER, CLEAR20, CLEAR40, CLIENT_HEADER, HOST, NO_AUDIO, NO_CAMERA,
                          NO_CAPTURE, NO_DATA, NO_DISPLAY, ROLE_PROMPT, SAME_HOST, SERVER_HEADER, WAITING_LINE,
                          YES_NO, server_started, table)
from zenkit.peer import ControlPeer, marked, name_block

ALL_OFF = [0] * 6


class Negotiation(CallTest):
    def start_server(self):
        server = self.process(name="server", env=NO_SOUND)
        server.expect(ROLE_PROMPT)
        # Upper-case S is ignored like any other key.
        server.send("S")
        server.settle(0.5)
        self.assertEqual(server.text(), BANNER + ROLE_PROMPT)
        server.send("s")
        self.expect_exact(server, server_started())
        return server

    def server_side_of_a_call_without_data(self, server):
        self.expect_exact(server, CLEAR40 + f"Connection with {HOST} Start!\r\n" + "Please wait..." + NO_DISPLAY
                          + NO_CAMERA + NO_AUDIO + NO_AUDIO + table(SERVER_HEADER, ALL_OFF) + NO_DATA + WAITING_LINE)

    def test_callers_one_after_another(self):
        server = self.start_server()
        cases = [
            # typed, shown as the server address, what the client writes after its questions
            ("localhost", "localhost", "Please wait..." + CLEAR20 + NO_CAMERA + NO_AUDIO),
            # The same host, by its name in other letters: receive only, no device checks.
            (HOST.upper(), HOST.upper(), SAME_HOST),
            # The same host by its address: found after "Please wait..." is erased.
            ("127.0.0.1", "127.0.0.1", "Please wait..." + CLEAR20 + SAME_HOST),
            # Blanks before the address and words after it are not part of it.
            ("   localhost  and more", "localhost", "Please wait..." + CLEAR20 + NO_CAMERA + NO_AUDIO),
        ]
        for typed, address, checks in cases:
            with self.subTest(typed=typed):
                client = self.client(typed)
                self.assertEqual(client.wait_exit(30), 0, client.text())
                self.assertEqual(client.text(),
                                 BANNER + ROLE_PROMPT + CLEAR40 + "Client Program Start!\r\n" + ADDRESS_PROMPT
                                 + typed + "\r\n" + f"Connection with {address} Start!\r\n" + YES_NO + NO_DISPLAY
                                 + checks + "Please wait..." + table(CLIENT_HEADER, ALL_OFF) + NO_DATA)
                self.server_side_of_a_call_without_data(server)

    def test_server_offers_what_its_devices_serve(self):
        cases = [
            # A speaker and no microphone: it can play what it receives, but
            # has nothing to send sound or messages from (and, without a
            # display, no pictures either way).
            ("a speaker, no microphone", SINK_ONLY, [0, 0, 0, 0, 1, 1], NO_CAMERA + NO_CAPTURE),
            # No display: the camera is checked all the same, and its own
            # line follows when there is none.
            ("a camera, no display", {**NO_SOUND, **camera(TINT["server"])}, [0, 0, 0, 0, 0, 1],
             NO_AUDIO + NO_AUDIO),
            ("no camera, no display", NO_SOUND, [0, 0, 0, 0, 0, 1], NO_CAMERA + NO_AUDIO + NO_AUDIO),
        ]
        for case, env, offer, checks in cases:
            with self.subTest(case):
                server = self.server(env={**env, "DISPLAY": ""})
                caller = self.track(ControlPeer.connect())
                caller.send(name_block(b"caller"))
                self.assertEqual(caller.recv_exact(6), marked(offer))
                caller.send(bytes(6))
                # The checks' lines in the order they are made.
                self.expect_exact(server, CLEAR40 + "Connection with caller Start!\r\n" + "Please wait..."
                                  + NO_DISPLAY + checks + table(SERVER_HEADER, ALL_OFF) + NO_DATA + WAITING_LINE)
                server.kill()

if __name__ == "__main__":
    unittest.main()
