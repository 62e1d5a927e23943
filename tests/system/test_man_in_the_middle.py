"""A man in the middle of a private call between two hosts: a proxy on the
caller's host, where the caller dials it, relays the name block, the offer
and the answer and then terminates TLS both ways on the control connection
and on every stream (a session with each side, its own key), relaying what
it decrypts. The two consoles show different security codes; and once both
sides remember each other's real key from a direct call, the call through
the proxy is stopped with the changed-key warning."""

import os
import select
import socket
import ssl
import tempfile
import threading
import time
import unittest

from zenkit import process as zp
from zenkit import tls
from zenkit.display import SharedDisplay
from zenkit.env import pictures_only
from zenkit.hosts import SERVER_ADDRESS, TwoHosts
from zenkit.parties import TINT, shown_on_failure
from zenkit.peer import CONTROL_PORT, STREAM_PORTS, connect, recv_exact
from zenkit.screen import Windows
from zenkit.texts import SECURITY_CODE, WAITING

CHANGED = "WARNING : The Key of {} Has Changed ( Someone May Be in Between )"
GO_ON = "Go On with the Call ? : "
PROXY_ADDRESS = "127.0.0.1"
MARKED = 0x81


def relay(a, b):
    """Copies each side's bytes to the other until one side ends."""
    try:
        while True:
            ready = [s for s in (a, b) if isinstance(s, ssl.SSLSocket) and s.pending()]
            if not ready:
                ready, _, _ = select.select([a, b], [], [], 60)
                if not ready:
                    return
            for source in ready:
                data = source.recv(65536)
                if not data:
                    return
                (b if source is a else a).sendall(data)
    except OSError:
        return
    finally:
        for s in (a, b):
            s.close()


class Proxy:
    """Listens on the caller's host at PROXY_ADDRESS on the call's ports
    and relays each connection to the server, in TLS of its own."""

    def __init__(self, hosts):
        self.hosts = hosts
        self.server_side = tls.context(server=True)
        self.server_side.num_tickets = 6
        self.client_side = tls.context(server=False)
        self.control = None
        self.listeners = []
        for port in [CONTROL_PORT, *STREAM_PORTS]:
            listener = hosts.socket_in("hostb")
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((PROXY_ADDRESS, port))
            listener.listen(8)
            self.listeners.append(listener)
            threading.Thread(target=self.serve, args=(listener, port), daemon=True).start()

    def to_server(self, port):
        # Until the server listens on a stream's port it refuses it, and a
        # caller tries again; the caller's own connection is already taken
        # here, so the proxy tries again for it.
        return connect(port, SERVER_ADDRESS, make_socket=lambda: self.hosts.socket_in("hostb"))

    def serve(self, listener, port):
        while True:
            try:
                caller, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self.connection, args=(caller, port), daemon=True).start()

    def connection(self, caller, port):
        try:
            caller.settimeout(20)
            server = self.to_server(port)
            if port == CONTROL_PORT:
                server.sendall(recv_exact(caller, 64, 20))
                caller.sendall(recv_exact(server, 6, 20))
                answer = recv_exact(caller, 6, 20)
                server.sendall(answer)
                if MARKED in answer:
                    caller = self.server_side.wrap_socket(caller, server_side=True)
                    server = self.client_side.wrap_socket(server)
                    self.control = server
            else:
                caller = self.server_side.wrap_socket(caller, server_side=True)
                server = self.client_side.wrap_socket(server, session=self.control_session())
            relay(caller, server)
        except (OSError, AttributeError):
            caller.close()

    def control_session(self, timeout=20):
        """The control connection's session once it holds the server's
        ticket, which every stream must resume: a stream that comes first (on
        a loaded machine) waits for it, or the server would refuse it."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            control = self.control
            if control is not None and control.session is not None and control.session.has_ticket:
                return control.session
            time.sleep(0.01)
        raise OSError("no control session to resume")

    def close(self):
        for listener in self.listeners:
            listener.close()


def install():
    return tempfile.mkdtemp(prefix="zentaro-mitm-")


def known_keys(folder):
    with open(os.path.join(folder, "zentaro", "known_keys")) as keys:
        return dict(line.split() for line in keys)


class ManInTheMiddle(unittest.TestCase):
    def setUp(self):
        self.display = self.enterContext(SharedDisplay())
        self.hosts = self.enterContext(TwoHosts())
        self.configs = {"server": install(), "client": install()}
        self.server = self.party(zp.start_server, "hosta", "server")

    def party(self, start, host, name, *args):
        env = {**pictures_only(self.display.env(), TINT[name]), "XDG_CONFIG_HOME": self.configs[name]}
        process = start(*args, env=env, argv_prefix=self.hosts.prefix(host))
        self.addCleanup(process.kill)
        return process

    def client(self, address):
        client = self.party(lambda *a, **k: zp.start_client(address, **k), "hostb", "client")
        zp.answer(client, "Receive Image   ? : ", True)
        zp.answer(client, "Send    Image   ? : ", False)
        return client

    def end(self, client):
        client.send("q")
        self.assertEqual(client.wait_exit(30), 0, client.text())
        self.server.expect(WAITING, 30)

    def test_codes_differ_through_a_proxy_that_terminates_tls(self):
        proxy = Proxy(self.hosts)
        self.addCleanup(proxy.close)
        client = self.client(PROXY_ADDRESS)
        with shown_on_failure(self.server, client):
            codes = [side.expect(SECURITY_CODE, 30).group(1) for side in (self.server, client)]
            self.assertNotEqual(codes[0], codes[1])
            # The call runs through the proxy: the picture stream's window opens.
            self.assertIsNotNone(proxy.control)
            Windows(self.display).find(client.proc.pid, "Recv Image")
            self.end(client)
        print(f"codes through the proxy: server {codes[0]}, client {codes[1]}")

    def test_a_remembered_key_stops_the_call_through_the_proxy(self):
        # A direct call first: each side remembers the other's real key, the
        # client under the address it typed.
        client = self.client("hosta")
        codes = [side.expect(SECURITY_CODE, 30).group(1) for side in (self.server, client)]
        self.assertEqual(codes[0], codes[1])
        self.end(client)
        real = known_keys(self.configs["client"])["hosta"]
        # The caller is led to the proxy under an address it knows the
        # server's key for.
        with open(os.path.join(self.configs["client"], "zentaro", "known_keys"), "a") as keys:
            keys.write(f"{PROXY_ADDRESS} {real}\n")
        proxy = Proxy(self.hosts)
        self.addCleanup(proxy.close)
        mark = len(self.server.text())
        client = self.client(PROXY_ADDRESS)
        client.expect(CHANGED.format(PROXY_ADDRESS), 30)
        self.server.expect(CHANGED.format("hostb"), 30)
        # Each user is asked; no stops the call on each side.
        zp.answer(client, GO_ON, False)
        zp.answer(self.server, GO_ON, False)
        self.assertEqual(client.wait_exit(30), 0, client.text())
        self.assertNotRegex(client.text(), SECURITY_CODE)
        self.server.expect(WAITING, 30)
        self.assertNotRegex(self.server.text()[mark:], SECURITY_CODE)
        self.assertEqual(known_keys(self.configs["client"])[PROXY_ADDRESS], real, "the proxy's key was taken")


if __name__ == "__main__":
    unittest.main(verbosity=2)
