"""Private calls between our peers, the real program on both sides or one
side played by a script:
- both consoles show one security code after the table, and each side
  remembers the other's key (owner-only files);
- a remembered key that changed: the warning and the question, and `n`
  ends the call before anything runs; on the server, a question nobody
  answers is answered `n` after a while, so the next caller is served;
- a peer remembered as encrypting that now takes everything plain (its
  marks stripped on the way), on either side: the warning, and the call
  goes on plain;
- plaintext where TLS must come after a marked answer, on either side: one
  error report, and the server serves the next caller."""

import os
import re
import socket
import stat
import tempfile
import unittest

from zenkit import process as zp
from zenkit.display import Display
from zenkit.env import NO_SOUND, pictures_only
from zenkit.parties import TINT
from zenkit.peer import CALL_TOKEN, CONTROL_PORT, MARKED, NEXT_BLOCK, ControlServer, connect, name_block
from zenkit.peer import recv_exact
from zenkit.screen import Windows
from zenkit.texts import WAITING

CODE = re.compile(r"\r\nSecurity Code : (\d{5} \d{5})\r\n")
CHANGED = re.compile(r"WARNING : The Key of (\S+) Has Changed \( Someone May Be in Between \)\r\n")
STRIPPED = re.compile(r"WARNING : (\S+) Encrypted Before and Now Does Not \( Someone May Have Removed It \)\r\n")
GO_ON = "Go On with the Call ? : "
OTHER_KEY = "ab" * 32


def install(known=None):
    """A config folder of its own, with known_keys lines {name: hex key}."""
    folder = tempfile.mkdtemp(prefix="zentaro-private-")
    if known:
        os.makedirs(os.path.join(folder, "zentaro"), mode=0o700)
        with open(os.path.join(folder, "zentaro", "known_keys"), "w") as keys:
            keys.writelines(f"{name} {key}\n" for name, key in known.items())
    return folder


def known_keys(folder):
    path = os.path.join(folder, "zentaro", "known_keys")
    with open(path) as keys:
        return dict(line.split() for line in keys)


class PrivateCalls(unittest.TestCase):
    def setUp(self):
        self.display = self.enterContext(Display())
        self.display_env = self.display.env()

    def party(self, config, tint):
        return {**pictures_only(self.display_env, tint), "XDG_CONFIG_HOME": config}

    def start(self, process):
        self.addCleanup(process.kill)
        return process

    def test_both_consoles_show_one_code_and_remember_each_other(self):
        server_config, client_config = install(), install()
        server = self.start(zp.start_server(env=self.party(server_config, TINT["server"])))
        client = self.start(zp.start_client("localhost", env=self.party(client_config, TINT["client"])))
        zp.answer(client, "Receive Image   ? : ", True)
        zp.answer(client, "Send    Image   ? : ", False)
        # The code comes right after the table, on both sides alike.
        codes = [side.expect(CODE, 30).group(1) for side in (server, client)]
        self.assertEqual(codes[0], codes[1])
        # The picture stream runs (its window opens once its header came).
        Windows(self.display).find(client.proc.pid, "Recv Image")
        client.send("q")
        self.assertEqual(client.wait_exit(30), 0)
        server.expect(WAITING, 20)
        for side in (server, client):
            self.assertNotIn("ERROR", side.text())
            self.assertNotIn("WARNING : The Key", side.text())
        for config in (server_config, client_config):
            folder = os.path.join(config, "zentaro")
            self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
            for name in ("identity_key", "known_keys"):
                self.assertEqual(stat.S_IMODE(os.stat(os.path.join(folder, name)).st_mode), 0o600, name)
        self.assertIn("localhost", known_keys(client_config))
        self.assertEqual(len(known_keys(server_config)), 1)

    def test_a_changed_key_is_asked_and_no_ends_the_call(self):
        server = self.start(zp.start_server(env=self.party(install(), TINT["server"])))
        client_config = install({"localhost": OTHER_KEY})
        client = self.start(zp.start_client("localhost", env=self.party(client_config, TINT["client"])))
        zp.answer(client, "Receive Image   ? : ", True)
        zp.answer(client, "Send    Image   ? : ", False)
        self.assertEqual(client.expect(CHANGED, 30).group(1), "localhost")
        zp.answer(client, GO_ON, False)
        self.assertEqual(client.wait_exit(30), 0)
        self.assertNotRegex(client.text(), CODE)
        self.assertEqual(known_keys(client_config), {"localhost": OTHER_KEY}, "the changed key was taken")
        # The server serves the next caller.
        server.expect(WAITING, 30)

    def test_a_changed_key_left_unanswered_on_the_server_refuses_the_call_and_serves_the_next(self):
        caller_name = socket.gethostname()
        server = self.start(zp.start_server(env=self.party(install({caller_name: OTHER_KEY}), TINT["server"])))
        client = self.start(zp.start_client("localhost", env=self.party(install(), TINT["client"])))
        zp.answer(client, "Receive Image   ? : ", True)
        zp.answer(client, "Send    Image   ? : ", False)
        self.assertEqual(server.expect(CHANGED, 30).group(1), caller_name)
        # The caller goes and nobody is at the server's keyboard.
        client.kill()
        server.expect(re.compile(re.escape(GO_ON) + "No\r\n"), 60)
        server.expect(WAITING, 30)

    def test_a_stripped_mark_from_a_remembered_server_is_asked(self):
        with ControlServer() as control_server:
            client = self.start(zp.start_client("localhost", env=self.party(install({"localhost": OTHER_KEY}),
                                                                             TINT["client"])))
            peer = control_server.accept()
            self.addCleanup(peer.close)
            self.assertIsNotNone(peer.recv_exact(64))
            peer.send(bytes([0, 0, 0, 1, 0, 0]))
            self.assertEqual(client.expect(STRIPPED, 30).group(1), "localhost")
            zp.answer(client, "Send    Image   ? : ", True)
            self.assertEqual(peer.recv_exact(6), bytes([0, 0, 0, 1, 0, 0]), "the answer is not plain")

    def test_a_plain_answer_from_a_remembered_caller_is_asked(self):
        server = self.start(zp.start_server(env=self.party(install({"remembered": OTHER_KEY}), TINT["server"])))
        control = connect(CONTROL_PORT)
        self.addCleanup(control.close)
        control.sendall(name_block(b"remembered"))
        self.assertEqual(recv_exact(control, 6, 20), bytes([MARKED, 0, 0, MARKED, 0, MARKED]))
        control.sendall(bytes([1, 0, 0, 0, 0, 0]))
        self.assertEqual(server.expect(STRIPPED, 30).group(1), "remembered")
        control.shutdown(socket.SHUT_WR)
        server.expect(WAITING, 30)
        self.assertNotIn("ERROR", server.text())

    def test_plaintext_after_a_marked_answer_ends_the_call_with_a_report(self):
        # The caller's side: NEXT in plaintext where TLS must start.
        server = self.start(zp.start_server(env={**NO_SOUND, "XDG_CONFIG_HOME": install()}))
        control = connect(CONTROL_PORT)
        self.addCleanup(control.close)
        control.sendall(name_block(b"plain"))
        offer = recv_exact(control, 6, 20)
        control.sendall(offer)
        control.sendall(NEXT_BLOCK)
        server.expect(re.compile(r"ERROR: CTlsSession:\d+: SSL_accept\(ssl\) != 1 \(catched at CZentaroServer:\d+\) "
                                 r"0x[0-9A-F]{8} \S.*\r\n"), 30)
        server.expect(WAITING, 30)
        # The next caller is served: a plain one, which gets the plain dialogue.
        again = connect(CONTROL_PORT)
        self.addCleanup(again.close)
        again.sendall(name_block(b"next"))
        self.assertEqual(recv_exact(again, 6, 20), offer)

        # The server's side: a plaintext token after our client's marked answer.
        server.kill()
        with ControlServer() as control_server:
            client = self.start(zp.start_client("localhost", env=self.party(install(), TINT["client"])))
            peer = control_server.accept()
            self.addCleanup(peer.close)
            self.assertIsNotNone(peer.recv_exact(64))
            peer.send(bytes([0, 0, 0, MARKED, 0, 0]))
            zp.answer(client, "Send    Image   ? : ", True)
            self.assertEqual(peer.recv_exact(6), bytes([0, 0, 0, MARKED, 0, 0]))
            peer.send(os.urandom(CALL_TOKEN))
            client.expect(re.compile(r"ERROR: CTlsSession:\d+: SSL_connect\(ssl\) != 1 \(catched at "
                                     r"CZentaroClient:\d+\) 0x[0-9A-F]{8} \S.*\r\n"), 30)
            self.assertEqual(client.wait_exit(30), 0)


if __name__ == "__main__":
    unittest.main()
