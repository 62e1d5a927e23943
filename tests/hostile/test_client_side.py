"""The roles turned: a scripted server sends hostile streams to the real
client's receivers. A refused image header and a record without a zero byte
end the call with a report on the client; the records that came before are
shown (control characters as '?'), and the client ends its call normally.
A server that sends no call token or only part of one holds the client no
longer than the NEXT block's time limit, and q, SIGTERM and SIGHUP end
that wait at once; a server that closes there is reported as such."""

import contextlib
import os
import re
import signal
import socket
import struct
import time
import unittest

from zenkit import tls
from zenkit.process import start_client
from zenkit.display import Display
from zenkit.env import NO_SOUND
from zenkit.peer import NEXT_BLOCK, STREAM_PORTS, ControlServer, drain
from zenkit.texts import ERROR_LINE, TERMINAL_CONTROLS, report

RECORD = 256
NEXT_TIMEOUT = 30  # CCall::NEXT_TIMEOUT_MS
TIMED_OUT = (r"ERROR: IHost:\d+: result == SOCKET_ERROR \(catched at CZentaroClient:\d+\) "
             r"0x0000006E Connection timed out")


def record(text: bytes):
    return text.ljust(RECORD, b"\0")


def listen(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    sock.listen(1)
    return sock


class ClientSide(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Pictures are taken part in only where they can be shown.
        cls.display = cls.enterClassContext(Display())
        cls.env = {**NO_SOUND, **cls.display.env()}

    def run_call(self, offer, sent):
        """Plays the server of one call: offers `offer`, and once the client
        runs, sends sent[byte] on each of its streams. Returns the client's
        console text after it has ended."""
        with contextlib.ExitStack() as stack:
            server = stack.enter_context(ControlServer())
            listeners = {byte: stack.enter_context(listen(STREAM_PORTS[byte])) for byte in sent}
            client = start_client("127.0.0.1", env=self.env)
            stack.callback(client.kill)
            control = stack.enter_context(server.accept())
            self.assertIsNotNone(control.recv_exact(64))
            control.send(bytes(offer))
            # Same host: the client only receives, yes to every question.
            for _ in range(sum(1 for byte in offer if byte)):
                client.expect(re.compile(r"Receive \w+ +\? : "))
                client.send("y")
            self.assertEqual(control.recv_exact(6), bytes(offer))
            if offer[2]:
                control.send(NEXT_BLOCK)
                self.assertEqual(control.recv_exact(16), NEXT_BLOCK)
            # Every stream is connected before anything is sent: a refused
            # stream ends the call, and a stream not yet connected by then
            # is never opened.
            streams = {}
            for byte in sent:
                listeners[byte].settimeout(20)
                try:
                    streams[byte] = stack.enter_context(listeners[byte].accept()[0])
                except socket.timeout:
                    client.settle(0.5)
                    self.fail(f"no stream connection for byte {byte}; client:\n{client.text()}")
            # The messages first, so that they come before the refusal.
            for byte in sorted(sent, reverse=True):
                streams[byte].sendall(sent[byte])
            # The client ends its side of the call; so does this server.
            self.assertTrue(control.at_end(30), "the client did not end the call")
            for sock in streams.values():
                sock.shutdown(socket.SHUT_WR)
                drain(sock)
            control.half_close()
            self.assertEqual(client.wait_exit(30), 0, client.text())
            self.assertIsNone(TERMINAL_CONTROLS.search(client.output), "a control byte reached the console")
            return client.text()

    def test_hostile_streams_are_refused_and_what_came_before_is_shown(self):
        cases = [
            ("image header with zero size", [1, 0, 1, 0, 0, 0],
             {0: struct.pack("<iii", 0, 480, 16), 2: record(b"hello")},
             "imageInfo.cols < 1 || imageInfo.rows < 1", ["hello"]),
            ("record without a zero byte", [0, 0, 1, 0, 0, 0],
             {2: record(b"hello") + record(b"evil\x1b[2J\x07") + b"A" * RECORD},
             "::strnlen(recvMsg, MAXSTRLEN) == MAXSTRLEN", ["hello", "evil?[2J?"]),
        ]
        for what, offer, sent, refusal, shown in cases:
            with self.subTest(what):
                text = self.run_call(offer, sent)
                errors = ERROR_LINE.findall(text)
                self.assertEqual(len(errors), 1, text)
                self.assertRegex(errors[0], report(refusal))
                self.assertEqual(re.findall(r"==> : ([^\r\n]*)", text), shown, text)
                self.assertIn("Connection with 127.0.0.1 Complete!", text)

    @contextlib.contextmanager
    def client_after_its_answer(self, offer):
        """A client that has taken the messages of `offer` from a scripted
        server; yields the client and the server's control connection."""
        with ControlServer() as server:
            client = start_client("127.0.0.1", env=NO_SOUND)
            self.addCleanup(client.kill)
            with server.accept() as control:
                control.recv_exact(64)
                control.send(bytes(offer))
                client.expect("Receive Message ? : ")
                client.send("y")
                self.assertEqual(control.recv_exact(6), bytes(offer))
                yield client, control

    def test_server_stopping_inside_the_next_block_does_not_hold_the_client(self):
        with listen(STREAM_PORTS[2]), self.client_after_its_answer([0, 0, 1, 0, 0, 0]) as (client, control):
            control.send(NEXT_BLOCK[:7])
            # The client gives up on the rest after a while, reports it
            # and ends as after any failed call.
            self.assertEqual(client.wait_exit(NEXT_TIMEOUT + 30), 0, client.text())
        errors = ERROR_LINE.findall(client.text())
        self.assertEqual(len(errors), 1, client.text())
        self.assertRegex(errors[0], TIMED_OUT)

    def test_server_without_its_call_token_does_not_hold_the_client(self):
        # (what, token bytes the server sends, how the wait ends, the report expected)
        cases = [
            ("no token, q", 0, "q", None),
            ("no token, SIGHUP", 0, signal.SIGHUP, None),
            ("half a token, SIGTERM", 8, signal.SIGTERM, None),
            ("half a token, the server closes", 8, "close", "ERROR : Server Closed the Connection"),
            ("half a token, nothing more", 8, None, TIMED_OUT),
        ]
        for what, sent, end, expected in cases:
            with self.subTest(what), self.client_after_its_answer([0, 0, 0x81, 0, 0, 0]) as (client, control):
                # The token travels in TLS, which starts right after a marked answer.
                control.sock = tls.server(control.sock, tls.context(server=True))
                control.send(bytes(16)[:sent])
                client.expect("Please wait...")
                client.settle(0.5)
                start = time.monotonic()
                if end == "q":
                    client.send("q")
                elif end == "close":
                    control.close()
                elif end is not None:
                    os.kill(client.proc.pid, end)
                status = client.wait_exit(NEXT_TIMEOUT + 30)
                held = time.monotonic() - start
                self.assertEqual(status, 0, client.text())
                text = client.text()
                if end is None:
                    self.assertGreater(held, NEXT_TIMEOUT - 5, text)
                else:
                    self.assertLess(held, 10, f"{what}: the client ended {held:.1f} s later\n{text}")
                errors = ERROR_LINE.findall(text)
                if expected == TIMED_OUT:
                    self.assertEqual(len(errors), 1, text)
                    self.assertRegex(errors[0], TIMED_OUT)
                else:
                    self.assertEqual(errors, [], text)
                    self.assertIn("ERROR : No Data Exchanged", text)
                if expected and expected != TIMED_OUT:
                    self.assertIn(expected, text)
                print(f"{what}: the client ended {held:.1f} s later")


if __name__ == "__main__":
    unittest.main(verbosity=2)
