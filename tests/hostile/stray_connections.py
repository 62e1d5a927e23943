"""Connections to the stream ports from someone other than the caller, with
the server and the caller as two hosts in network namespaces and the
stranger on the server's own host: a stream port takes its connection from
the caller's address only (the stranger is closed, and the stream waits on
for its caller), ports of streams the call does not have refuse, and the
server serves the next caller."""

import ctypes
import os
import re
import socket
import subprocess
import tempfile
import threading
import unittest
import uuid

import zentaro_pty
from hostile_kit import NO_SOUND, STREAM_PORTS, WAITING, Caller, connect, drain

SERVER_ADDRESS = "198.51.100.1"
CALLER_ADDRESS = "198.51.100.2"
MESSAGES_IN = [0, 0, 0, 0, 0, 1]
CLONE_NEWNET = 0x40000000
libc = ctypes.CDLL(None, use_errno=True)


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def socket_in(namespace):
    """A TCP socket made in a network namespace; it stays there. Made on a
    thread of its own, which alone enters the namespace."""
    made = {}

    def make():
        with open(f"/var/run/netns/{namespace}") as handle:
            if libc.setns(handle.fileno(), CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns")
        made["sock"] = socket.socket(socket.AF_INET, socket.SOCK_STREAM)

    thread = threading.Thread(target=make)
    thread.start()
    thread.join()
    return made["sock"]


def record(text: bytes):
    return text.ljust(256, b"\0")


class StrayConnections(unittest.TestCase):
    def setUp(self):
        tag = uuid.uuid4().hex[:8]
        self.namespaces = {"hosta": f"zsa{tag}", "hostb": f"zsb{tag}"}
        self.addCleanup(self.remove_namespaces)
        for namespace in self.namespaces.values():
            ip("netns", "add", namespace)
        ip("link", "add", f"sa{tag}", "type", "veth", "peer", "name", f"sb{tag}")
        for host, link, address in [("hosta", f"sa{tag}", SERVER_ADDRESS), ("hostb", f"sb{tag}", CALLER_ADDRESS)]:
            namespace = self.namespaces[host]
            ip("link", "set", link, "netns", namespace)
            ip("-n", namespace, "addr", "add", f"{address}/24", "dev", link)
            ip("-n", namespace, "link", "set", link, "up")
            ip("-n", namespace, "link", "set", "lo", "up")
        with tempfile.NamedTemporaryFile("w", prefix="zentaro-hosts-", delete=False) as hosts:
            hosts.write(f"127.0.0.1 localhost\n{SERVER_ADDRESS} hosta\n{CALLER_ADDRESS} hostb\n")
        self.addCleanup(os.unlink, hosts.name)
        prefix = ["ip", "netns", "exec", self.namespaces["hosta"], "unshare", "--uts", "--mount", "sh", "-c",
                  'mount --bind "$0" /etc/hosts && hostname hosta && exec "$1"', hosts.name]
        self.server = zentaro_pty.Zentaro(env=NO_SOUND, argv_prefix=prefix, name="server")
        self.addCleanup(self.server.kill)
        self.server.expect("Please Input [S]erver or [C]lient : ")
        self.server.send("s")
        self.server.expect(WAITING)

    def remove_namespaces(self):
        for namespace in self.namespaces.values():
            subprocess.run(["ip", "netns", "del", namespace], stderr=subprocess.DEVNULL)

    def on(self, host):
        return lambda: socket_in(self.namespaces[host])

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
        with socket_in(self.namespaces["hosta"]) as probe, self.assertRaises(ConnectionRefusedError):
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
