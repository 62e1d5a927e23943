"""Helpers for calls that carry captions: speech for the rig's microphones
and a call with message streams both ways (audio declined)."""

import os
import subprocess
import tempfile

from zenkit import process as zp
from zenkit.sound import RATE
from zenkit.texts import QUESTION

TEST_DATA = "/usr/share/pocketsphinx/test/data"


def _to_rig_rate(args_in):
    """Runs sox from the given input to raw s16le mono at the rig's rate,
    with the trailing silence trimmed so the samples end where speech ends."""
    return subprocess.run(["sox", *args_in, "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16",
                           "-c", "1", "-", "reverse", "silence", "1", "0.02", "0.5%", "reverse"],
                          check=True, capture_output=True).stdout


def recorded(name):
    """A recording of human speech from the engine's test data (16 kHz)."""
    return _to_rig_rate(["-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1",
                         os.path.join(TEST_DATA, name)])


def synthesized(text):
    """The sentence spoken by flite's kal16 voice."""
    with tempfile.NamedTemporaryFile(suffix=".wav") as wav:
        subprocess.run(["flite", "-voice", "kal16", "-t", text, "-o", wav.name], check=True)
        return _to_rig_rate([wav.name])


def seconds(samples):
    return len(samples) / 2 / RATE


def answer_for_messages(client):
    """Yes to images (asked only where a camera is found) and messages, no
    to audio, up to the last question."""
    while True:
        match = client.expect(QUESTION, 30)
        client.send("n" if match.group(1) == "Audio" else "y")
        if match.group(0).startswith("Send    Message"):
            break


def start_message_call(rig, server_kwargs=None, client_kwargs=None, answer=answer_for_messages):
    """Starts a server (party a) and a client (party b, typing localhost)
    and answers the questions with answer(client), by default messages and
    images both ways, no audio. Returns (server, client) once the client has
    sent its answer."""
    server_kwargs = dict(server_kwargs or {})
    client_kwargs = dict(client_kwargs or {})
    server_kwargs["env"] = {**rig.env("a"), **server_kwargs.get("env", {})}
    client_kwargs["env"] = {**rig.env("b"), **client_kwargs.get("env", {})}
    server = zp.start_server(**server_kwargs)
    client = None
    try:
        client = zp.start_client("localhost", **client_kwargs)
        answer(client)
    except BaseException:
        if client:
            client.kill()
        server.kill()
        raise
    return server, client
