"""The client's host goes silent in the middle of a six-stream call between
two hosts (its network link goes down: no end and no reset ever come from
it, as when a cable is pulled). Both sides notice within a minute and end
the call, the server keeps nothing of it, and once the link is back it
serves the next caller from that host."""

import re
import subprocess
import time
import unittest

from zenkit.display import SharedDisplay
from zenkit.hosts import TwoHosts
from zenkit.parties import HostParties, TINT, answer_all, call_both, shown_on_failure, since
from zenkit.resources import Resources, assert_nothing_left
from zenkit.sound import SoundRig
from zenkit.texts import WAITING, reports

# The control connection's probes give up after 10 + 3 x 3 s of silence;
# then every stream is cut after its grace period.
NOTICED_WITHIN = 60


def link(hosts, state):
    subprocess.run(["ip", "-n", hosts.namespaces["hostb"], "link", "set", hosts.link[1], state], check=True)


def ordinary_call(parties, server):
    client = parties.caller("hostb", "client", "b", TINT["client"], "hosta")
    with shown_on_failure(server, client):
        answer_all(client)
        call_both(server, client)
        client.send("q")
        assert client.wait_exit(30) == 0
        server.expect(WAITING, 30)
    client.kill()


class HostVanished(unittest.TestCase):
    def test_host_vanished(self):
        with (SharedDisplay() as display, SoundRig() as rig, TwoHosts() as hosts,
              HostParties(display, rig, hosts) as parties):
            server = parties.server()
            pid = server.proc.pid
            ordinary_call(parties, server)
            time.sleep(1)
            baseline = Resources(pid)
            print(f"after an ordinary call: {baseline}")

            client = parties.caller("hostb", "client", "b", TINT["client"], "hosta")
            with shown_on_failure(server, client):
                answer_all(client)
                call_both(server, client)
                time.sleep(1)
                mark = len(server.text())
                link(hosts, "down")
                gone = time.monotonic()
                server.expect(WAITING, NOTICED_WITHIN)
                print(f"host gone: the server waits again after {time.monotonic() - gone:.0f} s")
                assert client.wait_exit(NOTICED_WITHIN) == 0
                print(f"host gone: the client ended after {time.monotonic() - gone:.0f} s")
                # Each side reports the silent control connection, nothing else.
                for text in (since(server, mark), client.text()):
                    found = reports(text)
                    assert found and all(re.search(r"result == SOCKET_ERROR .* Connection timed out$", report)
                                         for report in found), text
                assert_nothing_left(pid, baseline, "host gone")

            link(hosts, "up")
            ordinary_call(parties, server)
            assert_nothing_left(pid, baseline, "the next call")
            print("the next caller is served: ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
