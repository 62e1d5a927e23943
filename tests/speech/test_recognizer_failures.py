"""A recogniser that cannot start (no model) or loses its microphone
mid-call reports its error at its own catching site and ends the call on
both sides; the server waits for the next caller and nothing hangs. A client
without a microphone is not asked to send messages at all."""

import re
import unittest

import zenkit.process as zp
from zenkit.sound import SoundRig
from zenkit.speech import start_message_call
from zenkit.texts import TABLE_LINE, WAITING

MODEL_DIR = "/usr/share/pocketsphinx/model"
# Runs the binary in a mount namespace where the model directory is empty.
WITHOUT_MODEL = ["unshare", "--mount", "sh", "-c", f'mount -t tmpfs none {MODEL_DIR} && exec "$0"']


def report(condition):
    # The report follows the driver's last text directly: the engine itself
    # printed nothing.
    return re.compile(r"(Please wait\.\.\.|Not Found Camera\r\n|Cannot Open Display\r\n)\r {40}\rERROR: CRecognizer:\d+: "
                      + re.escape(condition) + r" \(catched at CRecognizer:\d+\)\r\n")


def run_failing_call(rig, failing, server_kwargs, client_kwargs, condition):
    server, client = start_message_call(rig, server_kwargs, client_kwargs)
    try:
        sides = {"server": server, "client": client}
        sides[failing].expect(report(condition), 30)
        for side in (server, client):
            side.expect(TABLE_LINE, 30)
            side.expect("Complete!", 30)
        assert client.wait_exit(30) == 0
        server.expect(WAITING, 30)
        for side in (server, client):
            # The placeholder of a recogniser that never listened is no sentence.
            assert "==> :" not in side.text() and "<== :" not in side.text(), side.text()
        other = client if failing == "server" else server
        assert "ERROR" not in other.text(), other.text()
    finally:
        client.kill()
        server.kill()


def run_client_without_microphone(rig):
    """The microphone is checked before the questions: no recogniser is
    started that could only fail, and the server's messages still come."""
    server = zp.start_server(env=rig.env("a"))
    client = zp.start_client("localhost", env={**rig.env("b"), "PULSE_SOURCE": "no_such_microphone"})
    try:
        client.expect("Receive Audio   ? : ", 30)
        client.send("n")
        client.expect("Receive Message ? : ", 30)
        client.send("y")
        client.expect("WARNING : Cannot Open Audio Capture Device\r\n", 30)
        for side in (server, client):
            side.expect(TABLE_LINE, 30)
        # The call runs on: nothing fails on either side.
        client.settle(2)
        assert "Send    Message" not in client.text(), client.text()
        assert "ERROR" not in client.text() + server.text(), client.text() + server.text()
    finally:
        client.kill()
        server.kill()


def run_call_losing_microphones(rig):
    """The sound server dies while the call runs: both microphones are gone."""
    server, client = start_message_call(rig)
    try:
        for side in (server, client):
            side.expect("<< Please Speak >>", 30)
        rig.kill_daemon()
        lost = re.compile(r"ERROR: CRecognizer:\d+: got == 0 && !microphone\.connected\(\) "
                          r"\(catched at CRecognizer:\d+\)\r\n")
        for side in (server, client):
            side.expect(lost, 30)
            side.expect("Complete!", 30)
        assert client.wait_exit(30) == 0
        server.expect(WAITING, 30)
        for side in (server, client):
            # The recogniser reads the shared capture, not an audio input of
            # its own that would complain on the console itself.
            assert "Failed to read speech" not in side.text(), side.text()
    finally:
        client.kill()
        server.kill()


class RecognizerFailures(unittest.TestCase):
    def test_recognizer_failures(self):
        with SoundRig() as rig:
            run_failing_call(rig, "server", {"argv_prefix": WITHOUT_MODEL}, {}, "!recog")
            print("server without model: ok")
            run_client_without_microphone(rig)
            print("client without microphone: ok")
            run_call_losing_microphones(rig)
            print("microphones lost mid-call: ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
