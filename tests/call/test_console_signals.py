"""Signals at the console. Ctrl+C ends the program at once wherever it
stands, with status 0, printing nothing, the terminal's modes as it found
them; every other signal that ends it restores the modes too; SIGTERM and
SIGHUP end a server in order (the caller sees a normal end) with status 0."""

import contextlib
import os
import signal
import socket
import unittest

from zenkit.process import Zentaro
from zenkit.calltest import CallTest
from zenkit.env import NO_SOUND
from zenkit.texts import CLIENT_HEADER, HOST, ROLE_PROMPT, SERVER_HEADER, WAITING_LINE, complete, table
from zenkit.peer import NEXT_BLOCK, ControlPeer, ControlServer, marked, name_block

SERVER_MESSAGE_PORT = 50820


class ConsoleSignals(CallTest):
    def assert_ends_quietly(self, process, end, status):
        """`end` ends the process with `status`, nothing printed after it,
        the terminal's modes as they were before the program started."""
        process.settle(0.3)
        before = process.text()
        end()
        self.assertEqual(process.wait_exit(5), status, process.text())
        self.assertEqual(process.text(), before)
        self.assertEqual(process.modes(), process.initial_modes, "terminal modes not restored")

    def ctrl_c(self, process):
        self.assert_ends_quietly(process, lambda: process.send("\x03"), 0)

    def client_in_negotiation(self, server, offer):
        """A client connected to the scripted server, which has sent `offer`."""
        client = self.client("localhost")
        peer = self.track(server.accept())
        self.assertEqual(peer.recv_exact(64), name_block(HOST.encode()))
        if offer is not None:
            peer.send(bytes(offer))
        client.expect("Connection with localhost Start!\r\n")
        return client, peer

    def test_ctrl_c_ends_a_waiting_server(self):
        self.ctrl_c(self.server())

    def test_ctrl_c_ends_a_client_waiting_for_the_offer(self):
        with ControlServer() as server:
            client, _ = self.client_in_negotiation(server, None)
            self.ctrl_c(client)

    def test_ctrl_c_ends_a_client_waiting_for_next_and_in_a_running_call(self):
        for running in (False, True):
            with self.subTest(running=running), ControlServer() as server, \
                    socket.create_server(("127.0.0.1", SERVER_MESSAGE_PORT)) as listener:
                client, peer = self.client_in_negotiation(server, [0, 0, 1, 0, 0, 0])
                client.expect("Receive Message ? : ")
                client.send("y")
                self.assertEqual(peer.recv_exact(6), bytes([0, 0, 1, 0, 0, 0]))
                if running:
                    peer.send(NEXT_BLOCK)
                    self.assertEqual(peer.recv_exact(16), NEXT_BLOCK)
                    listener.settimeout(20)
                    self.track(listener.accept()[0])
                    client.expect(table(CLIENT_HEADER, [0, 0, 1, 0, 0, 0]))
                else:
                    client.expect("Please wait...")
                self.ctrl_c(client)

    def test_other_ending_signals_restore_the_terminal(self):
        # (how the signal comes, where the program stands, the status it ends with)
        cases = [("Ctrl+\\", "server waiting", -signal.SIGQUIT),
                 ("SIGQUIT", "server waiting", -signal.SIGQUIT),
                 ("SIGTERM", "client at a question", -signal.SIGTERM),
                 ("SIGHUP", "client at a question", -signal.SIGHUP)]
        # Every other signal whose default ends the process, as a waiting server gets it.
        for sig in (signal.SIGPWR, signal.SIGSTKFLT, signal.SIGIO, signal.SIGRTMIN,
                    signal.SIGRTMIN + 1, signal.SIGRTMAX):
            name = sig.name if isinstance(sig, signal.Signals) else f"SIGRTMIN+{sig - signal.SIGRTMIN}"
            cases.append((name, "server waiting", -sig))
        for how, where, status in cases:
            with self.subTest(how=how, where=where), contextlib.ExitStack() as stack:
                if where == "server waiting":
                    process = self.server_without_core()
                else:
                    server = stack.enter_context(ControlServer())
                    process, _ = self.client_in_negotiation(server, [0, 0, 1, 0, 0, 0])
                    process.expect("Receive Message ? : ")
                if how == "Ctrl+\\":
                    end = lambda: process.send("\x1c")
                else:
                    end = lambda: os.kill(process.proc.pid, -status)
                self.assert_ends_quietly(process, end, status)
                process.kill()

    def server_without_core(self):
        """A waiting server that leaves no core file when it quits."""
        server = Zentaro(name="server", env=NO_SOUND, argv_prefix=["prlimit", "--core=0"])
        self.processes.append(server)
        server.expect(ROLE_PROMPT)
        server.send("s")
        server.expect(WAITING_LINE)
        return server

    def test_sigterm_and_sighup_end_a_waiting_server_at_once(self):
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                server = self.server()
                self.assert_ends_quietly(server, lambda: os.kill(server.proc.pid, sig), 0)

    def test_sigterm_ends_a_running_call_in_order(self):
        server = self.server()
        peer = self.track(ControlPeer.connect())
        peer.send(name_block(b"caller"))
        self.assertEqual(peer.recv_exact(6), marked([0, 0, 0, 0, 0, 1]))
        peer.send(bytes([0, 0, 0, 0, 0, 1]))
        self.assertEqual(peer.recv_exact(16), NEXT_BLOCK)
        peer.send(NEXT_BLOCK)
        stream = self.track(ControlPeer.connect(port=50823))
        server.expect(table(SERVER_HEADER, [0, 0, 0, 0, 0, 1]))
        server.settle(0.3)
        os.kill(server.proc.pid, signal.SIGTERM)
        # The caller sees the end a q gives: the control connection and the
        # message receiver's idle direction half-closed; its own sender then
        # half-closes in turn.
        self.assertTrue(peer.at_end(), "the control connection was not ended")
        self.assertTrue(stream.at_end(), "the message receiver did not half-close")
        stream.half_close()
        peer.half_close()
        self.assertEqual(server.wait_exit(10), 0, server.text())
        self.assertEqual(server.text()[server.mark:], complete("caller"))
        self.assertEqual(server.modes(), server.initial_modes)


if __name__ == "__main__":
    unittest.main()
