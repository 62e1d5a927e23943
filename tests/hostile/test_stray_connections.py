"""Connections to the stream ports from someone other than the caller, with
the server and the caller as two hosts in network namespaces and the
stranger on the server's own host: a stream port takes its connection from
the caller's address only (the stranger is closed, and the stream waits on
for its caller), ports of streams the call does not have refuse, and the
server serves the next caller. Strangers on the caller's own address (the
same NAT, say) that send nothing or trickle a TLS handshake neither keep
the caller's own connection waiting nor stretch the stream's accept
window."""

import contextlib
import re
import socket
import threading
import time
import unittest

from zenkit.process import Zentaro
from zenkit.env import NO_SOUND
from zenkit.hostile import Caller
from zenkit.hosts import SERVER_ADDRESS, TwoHosts
from zenkit.peer import STREAM_PORTS, connect, drain
from zenkit.texts import ROLE_PROMPT, WAITING

MESSAGES_IN = [0, 0, 0, 0, 0, 1]
MARKED_MESSAGES_IN = [0, 0, 0, 0, 0, 0x81]
TOKEN_SECONDS = 2  # CCallAdmission::CALL_TOKEN_TIMEOUT_MS
ACCEPT_SECONDS = 20  # CServer::STREAM_ACCEPT_TIMEOUT_MS
SLACK = 5  # for a loaded machine


class Stranger(threading.Thread):
    """Connects to a stream port again and again from the caller's host,
    until stopped: silent, or trickling the start of a TLS handshake a byte
    every 1.5 s (a ClientHello record that never comes whole, so the
    server's handshake waits on). Records how long the server held each
    connection."""

    def __init__(self, make_socket, trickle):
        super().__init__(daemon=True)
        self.make_socket, self.trickle = make_socket, trickle
        self.stopped, self.held = threading.Event(), []

    def run(self):
        while not self.stopped.is_set():
            with self.make_socket() as sock:
                sock.settimeout(1.5)
                try:
                    sock.connect((SERVER_ADDRESS, STREAM_PORTS[5]))
                except OSError:
                    self.stopped.wait(0.1)
                    continue
                start = time.monotonic()
                if self.closed_by_server(sock):
                    self.held.append(time.monotonic() - start)

    def closed_by_server(self, sock):
        sent = 0
        while not self.stopped.is_set():
            try:
                if self.trickle:
                    sock.sendall(CLIENT_HELLO_START[sent:sent + 1])
                    sent += 1
                if not sock.recv(16):
                    return True
            except socket.timeout:
                continue
            except OSError:
                return True
        return False


# A handshake record of 512 bytes announced, a ClientHello begun.
CLIENT_HELLO_START = b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + bytes(501)


def record(text: bytes):
    return text.ljust(256, b"\0")


class StrayConnections(unittest.TestCase):
    def setUp(self):
        self.hosts = self.enterContext(TwoHosts())
        self.server = Zentaro(env=NO_SOUND, argv_prefix=self.hosts.prefix("hosta"), name="server")
        self.addCleanup(self.server.kill)
        self.server.expect(ROLE_PROMPT)
        self.server.send("s")
        self.server.expect(WAITING)

    def on(self, host):
        return lambda: self.hosts.socket_in(host)

    def caller(self, name):
        caller = Caller(host=SERVER_ADDRESS, name=name, make_socket=self.on("hostb"))
        self.addCleanup(caller.close)
        return caller

    def test_only_the_caller_gets_its_stream(self):
        caller = self.caller(b"hostb")
        caller.answer(MESSAGES_IN)

        # A stranger comes first: its connection is closed unread.
        stranger = connect(STREAM_PORTS[5], SERVER_ADDRESS, make_socket=self.on("hosta"))
        self.addCleanup(stranger.close)
        try:
            stranger.sendall(record(b"stranger"))
        except OSError:
            pass  # closed before the record went out
        self.assertEqual(drain(stranger, timeout=10), b"", "the stranger got data")
        # A port of a stream this call does not have takes nobody.
        with self.hosts.socket_in("hosta") as probe, self.assertRaises(ConnectionRefusedError):
            probe.connect((SERVER_ADDRESS, STREAM_PORTS[0]))

        # The caller's own stream still stands and carries its records.
        stream = caller.stream(5)
        stream.sendall(record(b"hello"))
        stream.shutdown(socket.SHUT_WR)
        start = self.server.mark
        self.server.expect(WAITING, timeout=30)
        seen = self.server.text()[start:]
        self.assertEqual(re.findall(r"==> : ([^\r\n]*)", seen), ["hello"], seen)
        self.assertIn("Connection with hostb Complete!", seen)
        self.assertNotIn("ERROR", seen)

        # The next caller is served.
        caller = self.caller(b"next")
        caller.answer([0] * 6)
        self.server.expect("ERROR : No Data Exchanged", timeout=30)
        self.server.expect(WAITING, timeout=10)

    def test_strangers_on_the_callers_address_do_not_hold_its_stream(self):
        # (what, strangers, whether they trickle a handshake, whether the caller opens its stream)
        cases = [
            ("a stranger trickling a handshake", 1, True, True),
            ("three silent strangers", 3, False, True),
            ("three silent strangers and no caller", 3, False, False),
        ]
        for what, count, trickle, opens in cases:
            with self.subTest(what):
                try:
                    self.strangers_beside_the_caller(what, count, trickle, opens)
                finally:
                    # Whatever came of it, the call ends with the caller's leaving.
                    self.server.expect(WAITING, timeout=60)

    def strangers_beside_the_caller(self, what, count, trickle, opens):
        with contextlib.ExitStack() as stack:
            caller = self.caller(b"hostb")
            stack.callback(caller.close)
            caller.answer(MARKED_MESSAGES_IN)
            answered = time.monotonic()
            strangers = [Stranger(self.on("hostb"), trickle) for _ in range(count)]
            for stranger in strangers:
                stranger.start()
                stack.callback(stranger.join)
                stack.callback(stranger.stopped.set)
            time.sleep(1)
            if opens:
                # Taken beside the strangers, at once.
                opened = time.monotonic()
                stream = caller.stream(5)
                stream.sendall(record(b"hello"))
                self.server.expect("==> : hello", timeout=60)
                waited = time.monotonic() - opened
                self.assertLess(waited, TOKEN_SECONDS + SLACK, f"{what}: the caller waited {waited:.1f} s")
                print(f"{what}: the caller's stream taken after {waited:.1f} s")
                stream.shutdown(socket.SHUT_WR)
            else:
                # The accept window is whole: the server ends the call.
                self.assertTrue(caller.control.at_end(ACCEPT_SECONDS + 40), "the call did not end")
                held = time.monotonic() - answered
                self.assertLess(held, ACCEPT_SECONDS + SLACK, f"{what}: the call was held {held:.1f} s")
                print(f"{what}: the call ended {held:.1f} s after the answer")
            for stranger in strangers:
                stranger.stopped.set()
                stranger.join()
            longest = max((held for stranger in strangers for held in stranger.held), default=0)
            self.assertLess(longest, TOKEN_SECONDS + SLACK, f"{what}: a stranger was held {longest:.1f} s")
            print(f"{what}: a stranger held at most {longest:.1f} s")

if __name__ == "__main__":
    unittest.main(verbosity=2)
