"""Callers that try to hold the real server by sending a block of the
negotiation a byte at a time, each byte well within any per-receive time
limit: the name (10 s for the whole block) and the NEXT block (30 s). Each
is dropped at the block's deadline with a report, and the caller waiting in
the listen queue meanwhile is served right after."""

import re
import socket
import time
import unittest

from zenkit.hostile import ServerTest
from zenkit.peer import CONTROL_PORT, NEXT_BLOCK, ControlPeer, connect, name_block
from zenkit.texts import WAITING

NAME_DEADLINE = 10  # CZentaroServer::NAME_TIMEOUT_MS
NEXT_DEADLINE = 30  # CCall::NEXT_TIMEOUT_MS
TIMED_OUT = re.compile(r"ERROR: IHost:\d+: result == SOCKET_ERROR \(catched at CZentaroServer:\d+\) "
                       r"0x0000006E Connection timed out")


def trickle(sock, data, every):
    """Sends data a byte at a time, `every` seconds apart, until the server
    ends the connection. Returns the bytes sent and the seconds from the
    first byte to the end (None when every byte went and the server kept
    the connection)."""
    start = time.monotonic()
    for sent in range(len(data)):
        try:
            sock.sendall(data[sent:sent + 1])
        except (BrokenPipeError, ConnectionResetError):
            return sent, time.monotonic() - start
        sock.settimeout(every)
        try:
            got = sock.recv(4096)
            assert not got, f"the server sent {got!r} in the middle of the block"
            return sent + 1, time.monotonic() - start
        except socket.timeout:
            pass
        except ConnectionResetError:
            return sent + 1, time.monotonic() - start
    return len(data), None


class SlowCallers(ServerTest):
    def queued_caller(self):
        """A caller that connects while the server is busy: it waits in the
        listen queue, its name already sent."""
        queued = ControlPeer(connect(CONTROL_PORT))
        self.callers.append(queued)
        queued.send(name_block(b"next"))
        return queued

    def served_right_after(self, queued, dropped_at):
        """The queued caller gets its offer within moments of the drop and
        its call (without data) runs."""
        offer = queued.recv_exact(6, timeout=30)
        waited = time.monotonic() - dropped_at
        self.assertIsNotNone(offer, "the queued caller got no offer")
        self.assertLess(waited, 3, f"the queued caller waited {waited:.1f} s after the drop")
        queued.send(bytes(6))
        self.server.expect("Connection with next Start!", 30)
        start = self.server.mark
        self.server.expect(WAITING, 30)
        self.assertIn("ERROR : No Data Exchanged", self.server.text()[start:])
        return waited

    def test_caller_trickling_its_name_is_dropped_at_the_deadline(self):
        start = self.server.mark
        slow = ControlPeer(connect(CONTROL_PORT))
        self.callers.append(slow)
        slow.send(b"t")
        time.sleep(0.5)
        queued = self.queued_caller()
        # A byte every 2 s: 128 s for the whole name.
        sent, held = trickle(slow.sock, name_block(b"trickler")[1:], 2)
        dropped_at = time.monotonic()
        self.assertIsNotNone(held, "the server took the whole trickled name")
        self.assertLess(sent, 63)
        self.assertGreater(held, NAME_DEADLINE - 2)
        self.assertLess(held, NAME_DEADLINE + 5)
        waited = self.served_right_after(queued, dropped_at)
        seen = self.server.text()[start:]
        self.assertNotIn("trickler", seen)
        self.assertEqual(len(TIMED_OUT.findall(seen)), 1, seen)
        print(f"name trickled a byte every 2 s: held {held + 0.5:.1f} s, next caller offered {waited:.1f} s later")

    def test_caller_trickling_its_next_block_is_dropped_at_the_deadline(self):
        start = self.server.mark
        caller = self.caller(name=b"trickler")
        # Messages to the server: it sends its NEXT block and waits for ours.
        caller.control.send(bytes([0, 0, 0, 0, 0, 1]))
        self.assertEqual(caller.control.recv_exact(16), NEXT_BLOCK)
        queued = self.queued_caller()
        # A byte every 2.5 s: 40 s for the whole block.
        sent, held = trickle(caller.control.sock, NEXT_BLOCK, 2.5)
        dropped_at = time.monotonic()
        self.assertIsNotNone(held, "the server took the whole trickled block")
        self.assertLess(sent, 16)
        self.assertGreater(held, NEXT_DEADLINE - 3)
        self.assertLess(held, NEXT_DEADLINE + 5)
        waited = self.served_right_after(queued, dropped_at)
        seen = self.server.text()[start:]
        self.assertEqual(len(TIMED_OUT.findall(seen)), 1, seen)
        print(f"NEXT block trickled a byte every 2.5 s: held {held:.1f} s, next caller offered {waited:.1f} s later")


if __name__ == "__main__":
    unittest.main(verbosity=2)
