"""Connections to the stream ports from someone other than the caller, with
the server and the caller as two hosts in network namespaces and the
stranger on the server's own host: a stream port takes its connection from
the caller's address only (the stranger is closed, and the stream waits on
for its caller), ports of streams the call does not have refuse, and the
server serves the next caller."""

import re
import socket
import unittest

from zenkit.process import Zentaro
from zenkit.env import NO_SOUND
from zenkit.hostile import Caller
from zenkit.hosts import SERVER_ADDRESS, TwoHosts
from zenkit.peer import STREAM_PORTS, connect, drain
from zenkit.texts import ROLE_PROMPT, WAITING

MESSAGES_IN = [0, 0, 0, 0, 0, 1]


def record(text: bytes):
    return text.ljust(256, b"\0")


class StrayConnections(unittest.TestCase):
    def setUp(self):
        self.hosts = TwoHosts().start()
        self.addCleanup(self.hosts.stop)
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
