"""The client against a scripted server, and the ways a client ends early:
Ctrl+C at each prompt, an unreachable server, a server that leaves. A
client with a speaker and no microphone asks to send no sound or
messages."""

import os
import re
import signal
import subprocess
import tempfile
import unittest

from zenkit.process import start_client
from zenkit.calltest import CallTest
from zenkit.env import NO_SOUND, SINK_ONLY
from zenkit.texts import (ADDRESS_PROMPT, BANNER, CLEAR20, CLEAR40, CLIENT_HEADER, HOST, NO_AUDIO, NO_CAMERA,
                          NO_CAPTURE, NO_DATA, NO_DISPLAY, ROLE_PROMPT, YES_NO, complete, table)
from zenkit.display import Display
from zenkit.peer import NEXT_BLOCK, ControlServer, name_block

CLIENT_START = BANNER + ROLE_PROMPT + CLEAR40 + "Client Program Start!\r\n" + ADDRESS_PROMPT


class ClientSide(CallTest):
    def test_ctrl_c_at_the_role_prompt_ends_quietly(self):
        process = self.process(name="zentaro", env=NO_SOUND)
        process.expect(ROLE_PROMPT)
        process.send("\x03")
        self.assertEqual(process.wait_exit(), 0)
        self.assertEqual(process.text(), BANNER + ROLE_PROMPT)

    def test_ctrl_c_at_the_address_prompt_ends_quietly(self):
        process = self.process(name="client", env=NO_SOUND)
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
        display = self.enterContext(Display())
        with ControlServer() as server:
            client = self.client("localhost", env={**NO_SOUND, **display.env()})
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
            client.settle(0.5)
            # The server ends the call: the client ends in-band too. No
            # message stream: no NEXT block travels, nor any other byte.
            peer.half_close()
            self.expect_exact(client, complete("localhost"))
            self.assertEqual(client.wait_exit(), 0)
            self.assertEqual(peer.rest(), b"", "the client sent what it should not, or did not end its side")
            self.assertEqual(client.text()[client.mark:], "")

    def test_without_a_display_images_are_declined_without_a_question(self):
        with ControlServer() as server:
            client = self.client("localhost")
            peer = self.track(server.accept())
            self.assertEqual(peer.recv_exact(64), name_block(HOST.encode()))
            peer.send(bytes([1, 0, 1, 1, 0, 1]))
            # One warning for both image streams; messages are still asked.
            self.expect_exact(client, "localhost\r\nConnection with localhost Start!\r\n" + YES_NO + NO_DISPLAY)
            self.ask(client, "Receive Message ? : ", False)
            self.expect_exact(client, "Please wait..." + CLEAR20 + NO_CAMERA + NO_AUDIO + "Please wait...")
            self.assertEqual(peer.recv_exact(6), bytes(6))
            self.expect_exact(client, table(CLIENT_HEADER, [0] * 6) + NO_DATA)
            self.assertEqual(client.wait_exit(), 0)

    def test_client_without_a_microphone_asks_to_send_no_sound_or_messages(self):
        with ControlServer() as server:
            client = self.client("localhost", env=SINK_ONLY)
            peer = self.track(server.accept())
            peer.recv_exact(64)
            peer.send(bytes([1, 1, 1, 1, 1, 1]))
            # No display here: the images are declined without a question.
            self.expect_exact(client, "localhost\r\nConnection with localhost Start!\r\n" + YES_NO + NO_DISPLAY)
            # Receiving sound needs only the speaker: that question comes.
            self.ask(client, "Receive Audio   ? : ", False)
            self.ask(client, "Receive Message ? : ", False)
            self.expect_exact(client, "Please wait..." + CLEAR20 + NO_CAMERA + NO_CAPTURE + "Please wait...")
            self.assertEqual(peer.recv_exact(6), bytes(6))
            self.expect_exact(client, table(CLIENT_HEADER, [0] * 6) + NO_DATA)
            self.assertEqual(client.wait_exit(), 0)

    def test_stream_connect_failing_otherwise_than_refused_is_made_once(self):
        # The server's message port unreachable (the test's own network
        # namespace): looked up before the local addresses, which move back.
        rules = [["add", "pref", "100", "lookup", "local"], ["del", "pref", "0"],
                 ["add", "pref", "10", "ipproto", "tcp", "dport", "50820", "unreachable"]]
        undo = [["del", "pref", "10"], ["add", "pref", "0", "lookup", "local"], ["del", "pref", "100"]]
        for rule in rules:
            subprocess.run(["ip", "rule", *rule], check=True)
        self.addCleanup(lambda: [subprocess.run(["ip", "rule", *rule], check=True) for rule in undo])
        # Its connect calls are counted from the outside.
        trace = tempfile.NamedTemporaryFile(prefix="zentaro-connects-")
        self.addCleanup(trace.close)
        with ControlServer() as server:
            # LeakSanitizer cannot look at a process under ptrace: the leak
            # check stays with the other tests.
            asan = os.environ.get("ASAN_OPTIONS")
            traced = {**NO_SOUND, **({"ASAN_OPTIONS": asan + ":detect_leaks=0"} if asan else {})}
            client = start_client("localhost", env=traced, argv_prefix=[
                "strace", "-f", "-qq", "-e", "trace=connect", "-o", trace.name])
            self.processes.append(client)
            peer = self.track(server.accept())
            peer.recv_exact(64)
            peer.send(bytes([0, 0, 1, 0, 0, 0]))
            client.expect("Receive Message ? : ")
            client.send("y")
            self.assertEqual(peer.recv_exact(6), bytes([0, 0, 1, 0, 0, 0]))
            peer.send(NEXT_BLOCK)
            self.assertEqual(peer.recv_exact(16), NEXT_BLOCK)
            self.assertTrue(peer.at_end(), "the client did not end the call")
            peer.half_close()
            self.assertEqual(client.wait_exit(), 0)
        # One attempt, one report of it, then the missing socket.
        self.assertRegex(client.text(), re.escape(CLEAR40) + r"ERROR: CClient:\d+: " + re.escape(
            "::connect(clientSock, serverAddrInfo->ai_addr, serverAddrInfo->ai_addrlen) == SOCKET_ERROR")
            + r" \(catched at CClient:\d+\) 0x00000065 Network is unreachable\r\n"
            + re.escape(CLEAR40) + r"ERROR: CClient:\d+: clientSock == INVALID_SOCKET \(catched at CClient:\d+\)\r\n")
        self.assertEqual(client.text().count("::connect("), 1, client.text())
        with open(trace.name) as f:
            attempts = [line for line in f if "htons(50820)" in line]
        self.assertEqual(len(attempts), 1, attempts)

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
            peer.send(bytes([0, 0, 1, 0, 0, 1]))
            client.expect("Receive Message ? : ")
            client.send("x\x03")
            self.assertEqual(client.wait_exit(), 0)
            self.assertTrue(client.text().endswith("Receive Message ? : "), client.text())
            # For the server this is a caller gone before its answer.
            self.assertIsNone(peer.recv_exact(6))


if __name__ == "__main__":
    unittest.main()
