"""Real processes with every device and every stream: the client killed
(SIGKILL) in the middle of a call, and the server killed under a client.
The server ends the broken call, keeps no thread or descriptor of it and
serves the next caller; the client whose server died ends by itself with
status 0."""

import os
import signal
import time
import unittest

from zenkit import process as zp
from zenkit.parties import answer_all, call_both, served, shown_on_failure, since
from zenkit.resources import Resources, assert_nothing_left
from zenkit.texts import WAITING, reports


class Parties:
    """Clients of the server, killed at the end."""

    def __init__(self, client_env):
        self.client_env = client_env
        self.processes = []

    def client(self):
        client = zp.start_client("localhost", env=self.client_env)
        self.processes.append(client)
        answer_all(client)
        return client

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for process in self.processes:
            process.kill()


def ordinary_call(parties, server):
    client = parties.client()
    with shown_on_failure(server, client):
        call_both(server, client)
        client.send("q")
        assert client.wait_exit(30) == 0
        server.expect(WAITING, 30)
        assert "ERROR" not in client.text(), client.text()


def client_killed(parties, server):
    pid = server.proc.pid
    ordinary_call(parties, server)
    time.sleep(1)
    baseline = Resources(pid)
    print(f"after an ordinary call: {baseline}")

    client = parties.client()
    with shown_on_failure(server, client):
        call_both(server, client)
        time.sleep(1)
        mark = len(server.text())
        os.kill(client.proc.pid, signal.SIGKILL)
        killed = time.monotonic()
        server.expect(WAITING, 30)
        took = time.monotonic() - killed
        assert_nothing_left(pid, baseline, "client killed")
    print(f"client killed: the server waits again after {took:.1f} s; its reports: {reports(since(server, mark))}")

    ordinary_call(parties, server)
    assert_nothing_left(pid, baseline, "the next call")
    print("the next caller is served: ok")


def server_killed(parties, server):
    client = parties.client()
    with shown_on_failure(server, client):
        call_both(server, client)
        time.sleep(1)
        os.kill(server.proc.pid, signal.SIGKILL)
        killed = time.monotonic()
        assert client.wait_exit(30) == 0
        print(f"server killed: the client ended after {time.monotonic() - killed:.1f} s; "
              f"its reports: {reports(client.text())}")


class PeerKilled(unittest.TestCase):
    def test_peer_killed(self):
        with served() as (server, client_env, _), Parties(client_env) as parties:
            client_killed(parties, server)
            server_killed(parties, server)


if __name__ == "__main__":
    unittest.main(verbosity=2)
