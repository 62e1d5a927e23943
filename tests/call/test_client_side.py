"""The client against a scripted server, and the ways a client ends early:
Ctrl+C at each prompt, an unreachable server, a server that leaves. A
client with a speaker and no microphone asks to send no sound or
messages."""

import re
import signal
import unittest

from callkit import *
from zentaro_peer import ControlServer, name_block

CLIENT_START = BANNER + ROLE_PROMPT + CLEAR40 + "Client Program Start!\r\n" + ADDRESS_PROMPT


class ClientSide(CallTest):
    def test_ctrl_c_at_the_role_prompt_ends_quietly(self):
        process = self.process(name="zentaro", env=NO_DEVICES)
        process.expect(ROLE_PROMPT)
        process.send("\x03")
        self.assertEqual(process.wait_exit(), 0)
        self.assertEqual(process.text(), BANNER + ROLE_PROMPT)

    def test_ctrl_c_at_the_address_prompt_ends_quietly(self):
        process = self.process(name="client", env=NO_DEVICES)
        process.expect(ROLE_PROMPT)
        process.send("c")
        process.expect(ADDRESS_PROMPT)
        process.wait_line_mode()
        process.send("loc\x03")
        self.assertEqual(process.wait_exit(), 0)
        self.assertNotIn("Connection", process.text())

    def test_unreachable_server_gives_two_reports(self):
        client = self.client("127.0.0.1")
        self.assertEqual(client.wait_exit(), 0)
        self.assertRegex(
            client.text(),
            "^" + re.escape(CLIENT_START + "127.0.0.1\r\n")
            + re.escape(CLEAR40) + r"ERROR: CClient:\d+: " + re.escape(
                "::connect(clientSock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen) == SOCKET_ERROR")
            + r" \(catched at CClient:\d+\) 0x0000006F Connection refused\r\n"
            + re.escape(CLEAR40) + r"ERROR: CZentaroClient:\d+: clientSock == INVALID_SOCKET"
            + r" \(catched at CZentaroClient:\d+\)\r\n$")

    def test_scripted_offer_answer_and_end(self):
        with ControlServer() as server:
            client = self.client("localhost")
            peer = self.track(server.accept())
            # The host name block: this machine's name, NUL-terminated, zero-filled.
            self.assertEqual(peer.recv_exact(64), name_block(HOST.encode()))
            # An image from the server, and what it always offers to receive.
            peer.send(bytes([1, 0, 0, 1, 0, 1]))
            # No sound device: no audio question and no send question.
            self.expect_exact(client, "localhost\r\nConnection with localhost Start!\r\n" + YES_NO)
            self.ask(client, "Receive Image   ? : ", True)
            self.expect_exact(client, "Please wait..." + CLEAR20 + NO_CAMERA + NO_AUDIO + "Please wait...")
            self.assertEqual(peer.recv_exact(6), bytes([1, 0, 0, 0, 0, 0]))
            self.expect_exact(client, table(CLIENT_HEADER, [1, 0, 0, 0, 0, 0]))
            # No message stream: no NEXT block travels.
            client.settle(0.5)
            # The server ends the call: the client ends in-band too.
            peer.half_close()
            self.expect_exact(client, complete("localhost"))
            self.assertEqual(client.wait_exit(), 0)
            self.assertTrue(peer.at_end(), "the client did not end its side")
            self.assertEqual(client.text()[client.mark:], "")

    def test_client_without_a_microphone_asks_to_send_no_sound_or_messages(self):
        with ControlServer() as server:
            client = self.client("localhost", env=SINK_ONLY)
            peer = self.track(server.accept())
            peer.recv_exact(64)
            peer.send(bytes([1, 1, 1, 1, 1, 1]))
            self.expect_exact(client, "localhost\r\nConnection with localhost Start!\r\n" + YES_NO)
            # Receiving sound needs only the speaker: that question comes.
            self.ask(client, "Receive Image   ? : ", False)
            self.ask(client, "Receive Audio   ? : ", False)
            self.ask(client, "Receive Message ? : ", False)
            self.expect_exact(client, "Please wait..." + CLEAR20 + NO_CAMERA + NO_CAPTURE + "Please wait...")
            self.assertEqual(peer.recv_exact(6), bytes(6))
            self.expect_exact(client, table(CLIENT_HEADER, [0] * 6) + NO_DATA)
            self.assertEqual(client.wait_exit(), 0)

    def test_server_leaving_before_its_offer_ends_without_data(self):
        with ControlServer() as server:
            client = self.client("localhost")
            peer = self.track(server.accept())
            peer.recv_exact(64)
            peer.send(bytes([1, 0, 0]))
            peer.close()
            self.assertEqual(client.wait_exit(), 0)
            self.assertTrue(client.text().endswith(
                "Connection with localhost Start!\r\n" + table(CLIENT_HEADER, [0] * 6) + NO_DATA), client.text())

    def test_ctrl_c_at_a_question_ends_at_once(self):
        with ControlServer() as server:
            client = self.client("localhost")
            peer = self.track(server.accept())
            peer.recv_exact(64)
            peer.send(bytes([1, 0, 0, 1, 0, 1]))
            client.expect("Receive Image   ? : ")
            client.send("x\x03")
            self.assertEqual(client.wait_exit(), 0)
            self.assertTrue(client.text().endswith("Receive Image   ? : "), client.text())
            # For the server this is a caller gone before its answer.
            self.assertIsNone(peer.recv_exact(6))


if __name__ == "__main__":
    unittest.main()
