"""The real server against scripted callers that a real client would never
be: callers that stop at every step, send hostile names, ask for streams
that were not offered, or say nothing. After each the server waits again."""

import re
import socket
import struct
import time
import unittest

from zenkit.calltest import CallTest
from zenkit.texts import CLEAR40, NO_AUDIO, NO_CAMERA, NO_DATA, NO_DISPLAY, SERVER_HEADER, WAITING_LINE, complete, table
from zenkit.peer import NEXT_BLOCK, ControlPeer, marked, name_block

# What the server offers with neither camera nor sound: it can only receive.
OFFER = marked([0, 0, 0, 0, 0, 1])
NEGOTIATING = "Please wait..." + NO_DISPLAY + NO_CAMERA + NO_AUDIO + NO_AUDIO


def connection_start(name):
    return CLEAR40 + f"Connection with {name} Start!\r\n" + NEGOTIATING


class HostilePeer(CallTest):
    def setUp(self):
        super().setUp()
        self.srv = self.server()

    def caller(self):
        return self.track(ControlPeer.connect())

    def test_caller_leaving_before_its_name_is_not_a_call(self):
        for sent in [b"", b"half-a-nam"]:
            with self.subTest(sent=sent):
                peer = self.caller()
                peer.send(sent)
                peer.close()
                self.expect_exact(self.srv, WAITING_LINE)

    def test_host_names_are_cut_and_made_printable(self):
        cases = [
            (b"A" * 64, "A" * 63),
            (name_block(b"evil\x1b[2J\x07name\x7f"), "evil?[2J?name?"),
        ]
        for block, shown in cases:
            with self.subTest(shown=shown):
                peer = self.caller()
                peer.send(block)
                self.assertEqual(peer.recv_exact(6), OFFER)
                self.expect_exact(self.srv, connection_start(shown))
                peer.close()
                self.expect_exact(self.srv, table(SERVER_HEADER, [0] * 6) + NO_DATA + WAITING_LINE)

    def test_caller_leaving_during_its_answer_exchanges_no_data(self):
        peer = self.caller()
        peer.send(name_block(b"quitter"))
        self.assertEqual(peer.recv_exact(6), OFFER)
        peer.send(bytes([0, 0, 0]))
        peer.close()
        self.expect_exact(self.srv, connection_start("quitter") + table(SERVER_HEADER, [0] * 6) + NO_DATA + WAITING_LINE)

    def test_answer_asking_for_what_was_not_offered_is_refused(self):
        peer = self.caller()
        peer.send(name_block(b"greedy"))
        self.assertEqual(peer.recv_exact(6), OFFER)
        peer.send(bytes([1, 0, 0, 0, 0, 0]))
        self.expect_exact(self.srv, connection_start("greedy"))
        self.srv.expect(WAITING_LINE)
        self.assertRegex(self.srv.text()[:self.srv.mark], re.escape(NEGOTIATING + CLEAR40) + r"ERROR: CZentaroServer:\d+: "
                         + re.escape("!answer_fits_offer(offer, selection)") + r" \(catched at CZentaroServer:\d+\)\r\n"
                         + re.escape(WAITING_LINE) + "$")
        self.assertTrue(peer.at_end(), "the refused caller's connection stayed open")

    def test_caller_leaving_around_the_next_exchange_ends_the_call(self):
        # The caller sends messages: the server waits for its NEXT block.
        for completes_exchange in [False, True]:
            with self.subTest(completes_exchange=completes_exchange):
                peer = self.caller()
                peer.send(name_block(b"talker"))
                self.assertEqual(peer.recv_exact(6), OFFER)
                peer.send(bytes([0, 0, 0, 0, 0, 1]))
                self.assertEqual(peer.recv_exact(16), NEXT_BLOCK)
                if completes_exchange:
                    peer.send(NEXT_BLOCK)
                    self.expect_exact(self.srv, connection_start("talker") + table(SERVER_HEADER, [0, 0, 0, 0, 0, 1]))
                    self.srv.settle(0.5)
                    self.assertEqual(self.srv.text()[self.srv.mark:], "", "the call ended by itself")
                closed = time.monotonic()
                peer.close()
                # The message receiver still waits for the caller's stream
                # connection: ending the call must release it at once.
                self.srv.expect(complete("talker") + WAITING_LINE, timeout=10)
                self.assertLess(time.monotonic() - closed, 3)
                self.assertNotIn("ERROR:", self.srv.text())

    def test_silent_caller_times_out_and_the_next_one_is_served(self):
        silent = self.caller()
        time.sleep(0.5)
        # The next caller waits in the backlog meanwhile.
        queued = self.caller()
        queued.send(name_block(b"patient"))
        self.srv.expect(WAITING_LINE, timeout=30)
        self.assertRegex(self.srv.text()[:self.srv.mark], re.escape(WAITING_LINE + CLEAR40) + r"ERROR: IHost:\d+: result == SOCKET_ERROR"
                         r" \(catched at CZentaroServer:\d+\) 0x0000006E Connection timed out\r\n" + re.escape(WAITING_LINE) + "$")
        self.assertTrue(silent.at_end(timeout=5))
        self.assertEqual(queued.recv_exact(6), OFFER)
        self.expect_exact(self.srv, connection_start("patient"))

    def running_call(self, name):
        """A caller whose call runs: it sends messages, its stream connected."""
        peer = self.caller()
        peer.send(name_block(name))
        self.assertEqual(peer.recv_exact(6), OFFER)
        peer.send(bytes([0, 0, 0, 0, 0, 1]))
        self.assertEqual(peer.recv_exact(16), NEXT_BLOCK)
        peer.send(NEXT_BLOCK)
        stream = self.track(ControlPeer.connect(port=50823))
        self.expect_exact(self.srv, connection_start(name.decode()) + table(SERVER_HEADER, [0, 0, 0, 0, 0, 1]))
        return peer, stream

    def test_second_caller_gets_its_offer_only_after_the_teardown(self):
        peer, stream = self.running_call(b"first")
        queued = self.caller()
        queued.send(name_block(b"second"))
        self.assertIsNone(self.offer_within(queued, 1.5), "an offer came while the first call ran")
        peer.half_close()
        self.assertTrue(stream.at_end())
        stream.half_close()
        self.srv.expect(complete("first") + WAITING_LINE, timeout=10)
        self.assertEqual(queued.recv_exact(6), OFFER)
        self.expect_exact(self.srv, connection_start("second"))

    def offer_within(self, peer, seconds):
        try:
            return peer.recv_exact(6, timeout=seconds)
        except socket.timeout:
            return None

    def test_control_connection_reset_by_the_caller_is_reported_by_the_call_handler(self):
        peer, stream = self.running_call(b"resetter")
        # Closed with a reset instead of an orderly end.
        peer.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        peer.close()
        self.srv.expect(WAITING_LINE, timeout=15)
        seen = self.srv.text()[:self.srv.mark]
        self.assertRegex(seen, re.escape(CLEAR40) + r"ERROR: CCall:\d+: result == SOCKET_ERROR"
                         r" \(catched at CZentaroServer:\d+\) 0x00000068 Connection reset by peer\r\n")
        self.assertEqual(len(re.findall("ERROR: ", seen[seen.index("Connection with resetter Start!"):])), 1, seen)


if __name__ == "__main__":
    unittest.main()
