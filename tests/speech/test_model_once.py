"""The recogniser's model is loaded once per process: the server loads it
at start, before any caller, and keeps it for every call after; each call's
recognisers still hear whole sentences both ways. Loads are counted by the
rig library around the engine's load."""

import contextlib
import os
import tempfile
import time
import unittest

from zenkit import process as zp
from zenkit.env import preload
from zenkit.sound import SoundRig
from zenkit.speech import answer_for_messages, recorded
from zenkit.texts import TABLE_LINE, WAITING

COUNTER = os.environ["SPEECH_HOLD_PRELOAD"]
CALLS = 2


def loads(path):
    try:
        with open(path) as f:
            return len(f.readlines())
    except FileNotFoundError:
        return 0


def wait_for_loads(path, count, timeout=30):
    deadline = time.monotonic() + timeout
    while loads(path) < count and time.monotonic() < deadline:
        time.sleep(0.1)
    return loads(path)


class ModelOnce(unittest.TestCase):
    def test_model_once(self):
        go_forward = recorded("goforward.raw")
        something = recorded("something.raw")
        with (tempfile.TemporaryDirectory(prefix="zentaro-loads-", ignore_cleanup_errors=True) as scratch,
              SoundRig() as rig, contextlib.ExitStack() as stack):
            server_loads = os.path.join(scratch, "server")
            server = zp.start_server(env={**rig.env("a"), **preload(COUNTER),
                                          "ZENTARO_COUNT_RECOGNIZER_LOADS": server_loads})
            stack.callback(server.kill)
            assert wait_for_loads(server_loads, 1) == 1, "the server did not load its model before any caller"
            for call in range(CALLS):
                client_loads = os.path.join(scratch, f"client-{call}")
                client = zp.start_client("localhost", env={**rig.env("b"), **preload(COUNTER),
                                                           "ZENTARO_COUNT_RECOGNIZER_LOADS": client_loads})
                stack.callback(client.kill)
                answer_for_messages(client)
                for side in (server, client):
                    side.expect(TABLE_LINE, 30)
                    side.expect("<< Please Speak >>", 10)
                rig.feeders["b"].play(go_forward)
                server.expect("==> : go forward ten meters\r\n", 30)
                rig.feeders["a"].play(something)
                client.expect("==> : go somewhere and do something\r\n", 30)
                client.send("q")
                assert client.wait_exit(20) == 0
                server.expect(WAITING, 20)
                assert "ERROR" not in client.text(), client.text()
                assert loads(client_loads) == 1, f"client {call + 1} loaded {loads(client_loads)} times"
            assert "ERROR" not in server.text(), server.text()
            assert loads(server_loads) == 1, f"the server loaded its model {loads(server_loads)} times in {CALLS} calls"
        print("model loaded once per process: ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
