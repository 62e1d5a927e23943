"""What the hostile-peer tests share: a scripted caller that negotiates with
the real server and then opens the stream connections itself to send what a
real client never would, the environment that makes the server offer its
streams, and the checks of how the server ends such a call."""

import unittest

from zenkit import process, tls
from zenkit.env import NO_SOUND
from zenkit.peer import CALL_TOKEN, CONTROL_PORT, MARKED, NEXT_BLOCK, STREAM_PORTS, ControlPeer, connect, name_block
from zenkit.sound import SoundRig
from zenkit.texts import COMPLETE, ERROR_LINE, TERMINAL_CONTROLS, WAITING


class Caller:
    """A scripted caller: names itself, reads the offer, answers, takes part
    in the NEXT exchange when the answer has messages, and then opens the
    stream connections itself."""

    def __init__(self, host="127.0.0.1", name=b"hostile", make_socket=None):
        self.host = host
        self.make_socket = make_socket
        self.streams = []
        self.selection, self.token = bytes(6), None
        self.control = ControlPeer(connect(CONTROL_PORT, host, make_socket=make_socket))
        self.control.send(name_block(name))
        self.offer = self.control.recv_exact(6)

    def answer(self, selection):
        """Answers; with a stream answered MARKED the control connection
        goes on in TLS and brings the call token; such a stream's connection
        then starts with TLS and the token in it."""
        self.selection = bytes(selection)
        self.control.send(self.selection)
        if MARKED in self.selection:
            self.tls = tls.context(server=False)
            self.control.sock = tls.client(self.control.sock, self.tls)
            self.token = self.control.recv_exact(CALL_TOKEN)
            assert self.token is not None and len(self.token) == CALL_TOKEN, "no call token from the server"
        if selection[2] or selection[5]:
            assert self.control.recv_exact(16) == NEXT_BLOCK, "no NEXT block from the server"
            self.control.send(NEXT_BLOCK)

    def stream(self, byte):
        sock = connect(STREAM_PORTS[byte], self.host, make_socket=self.make_socket)
        self.streams.append(sock)
        if self.selection[byte] == MARKED:
            sock = tls.client(sock, self.tls, session=self.control.sock.session)
            self.streams[-1] = sock
            sock.sendall(self.token)
        return sock

    def close(self):
        for sock in self.streams:
            sock.close()
        self.control.close()


class ServerTest(unittest.TestCase):
    """One real server for the whole class, started by setUpClass with
    server_env(); each test plays one or more callers against it."""

    @classmethod
    def server_env(cls):
        return dict(NO_SOUND)

    @classmethod
    def setUpClass(cls):
        cls.server = process.start_server(env=cls.server_env())

    @classmethod
    def tearDownClass(cls):
        cls.server.kill()

    def setUp(self):
        self.callers = []

    def tearDown(self):
        for caller in self.callers:
            caller.close()

    def caller(self, **kwargs):
        caller = Caller(**kwargs)
        self.callers.append(caller)
        return caller

    def call_ends(self, expected_report=None, allowed=(), timeout=30):
        """The call ends on the server: the expected report (a regex) and no
        other error line, or any number of reports that match one of
        `allowed`; then the call's Complete! line and the wait for the next
        caller. Returns what the server wrote meanwhile."""
        start = self.server.mark
        self.server.expect(WAITING, timeout)
        seen = self.server.text()[start:self.server.mark]
        errors = ERROR_LINE.findall(seen)
        if expected_report:
            self.assertEqual(len(errors), 1, seen)
            self.assertRegex(errors[0], expected_report)
        else:
            unexpected = [e for e in errors if not any(regex.search(e) for regex in allowed)]
            self.assertEqual(unexpected, [], seen)
        self.assertRegex(seen, COMPLETE)
        self.assertIsNone(TERMINAL_CONTROLS.search(self.server.output), "a control byte reached the console")
        return seen

    def next_caller_is_served(self):
        """A well-behaved caller that answers nothing gets a call without data."""
        caller = self.caller(name=b"next")
        self.assertEqual(len(caller.offer), 6)
        caller.answer([0] * 6)
        start = self.server.mark
        self.server.expect(WAITING, 30)
        self.assertIn("Connection with next Start!", self.server.text()[start:])
        self.assertIn("ERROR : No Data Exchanged", self.server.text()[start:])


class SoundServerTest(ServerTest):
    """A ServerTest whose server has a speaker and a microphone: party a of
    a sound rig of its own."""

    @classmethod
    def server_env(cls):
        # Stopped by the class's cleanup, after the server.
        cls.rig = cls.enterClassContext(SoundRig(parties=("a",)))
        return cls.rig.env("a")
