"""Hostile records on the message stream into the real server: a record
without a zero byte is refused with a report, control characters are shown
as '?', a record cut short is dropped; the records before each arrive, and
the server serves the next caller."""

import re
import socket
import unittest

from zenkit.hostile import ServerTest
from zenkit.texts import report

RECORD = 256
# Messages from the caller only; any nonzero answer byte runs its stream.
MESSAGES_IN = [0, 0, 0, 0, 0, 0x80]


def record(text: bytes):
    return text.ljust(RECORD, b"\0")


class MessageStream(ServerTest):
    def call(self):
        caller = self.caller()
        self.assertEqual(caller.offer[5], 0x81)
        caller.answer(MESSAGES_IN)
        return caller, caller.stream(5)

    def test_hostile_records(self):
        unterminated = "::strnlen(recvMsg, MAXSTRLEN) == MAXSTRLEN"
        cases = [
            # (what, bytes sent after a good record, shown, refusal)
            ("no zero byte", b"A" * RECORD, [], unterminated),
            ("control characters", record(b"evil\x1b[2J\x07\xc2\x9bbell\r\n\x7f"), ["evil?[2J??bell???"], None),
            ("cut short", b"partial" * 10, [], None),
        ]
        for what, sent, shown, refusal in cases:
            with self.subTest(what):
                caller, stream = self.call()
                stream.sendall(record(b"hello") + sent)
                if refusal is None:
                    stream.shutdown(socket.SHUT_WR)
                seen = self.call_ends(report(refusal) if refusal else None)
                self.assertEqual(re.findall(r"==> : ([^\r\n]*)", seen), ["hello"] + shown, seen)
                caller.close()
        self.next_caller_is_served()


if __name__ == "__main__":
    unittest.main(verbosity=2)
