"""The sound server dies during a call with every stream, pictures and
messages included: both sides lose their microphones and the call ends (on
the side that notices first, with a report), the
server keeps no thread or descriptor of it, and serves the next caller with
what is left (the pictures)."""

import contextlib
import re
import time
import unittest

from zenkit import process as zp
from zenkit.parties import answer_all, call_both, served, shown_on_failure
from zenkit.resources import Resources, assert_nothing_left
from zenkit.texts import WAITING, reports

PICTURES_ONLY = "  o      x      x      o      x      x"
LOST_DEVICE = re.compile(r"ERROR: (CRecognizer|CAudioSender):\d+: (got == 0 && !microphone\.connected\(\)|"
                         r"captureConnected == ALC_FALSE)")


class SoundServerKilled(unittest.TestCase):
    def test_sound_server_killed(self):
        with served() as (server, client_env, rig), contextlib.ExitStack() as clients:
            pid = server.proc.pid
            client = zp.start_client("localhost", env=client_env)
            clients.callback(client.kill)
            with shown_on_failure(server, client):
                answer_all(client)
                call_both(server, client)
                client.send("q")
                assert client.wait_exit(30) == 0
                server.expect(WAITING, 30)
            time.sleep(1)
            baseline = Resources(pid)
            print(f"after an ordinary call: {baseline}")

            client = zp.start_client("localhost", env=client_env)
            clients.callback(client.kill)
            with shown_on_failure(server, client):
                answer_all(client)
                call_both(server, client)
                time.sleep(1)
                mark = len(server.text())
                rig.kill_daemon()
                killed = time.monotonic()
                assert client.wait_exit(30) == 0
                server.expect(WAITING, 30)
                print(f"sound server killed: the call ended after {time.monotonic() - killed:.1f} s")
                texts = {"server": server.text()[mark:], "client": client.text()}
                # A side's own capture is what notices the lost device; a side
                # whose call the peer ended first may not have come to notice.
                noticed = [side for side, text in texts.items() if LOST_DEVICE.search(text)]
                assert noticed, texts
                for side, text in texts.items():
                    print(f"  {side} reports: {reports(text)}")
                assert_nothing_left(pid, baseline, "sound server killed")

            # Without a sound server only the pictures are offered.
            client = zp.start_client("localhost", env=client_env)
            clients.callback(client.kill)
            with shown_on_failure(server, client):
                answer_all(client, ["Receive Image   ? : ", "Send    Image   ? : "])
                for side in (server, client):
                    side.expect(PICTURES_ONLY, 30)
                client.settle(1)
                client.send("q")
                assert client.wait_exit(30) == 0
                server.expect("Complete!", 30)
                server.expect(WAITING, 30)
            print("the next caller is served: ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
