"""Without any sound server (and with the sound library kept to it): the
server warns twice while it builds its offer and offers neither audio nor
messages; the client warns once, asks no audio question and answers no
audio and no messages. A stand-in peer on the control port reads the bytes
each side puts on the wire."""

import re
import socket
import tempfile
import unittest

from zenkit.env import no_sound_server
from zenkit.peer import CONTROL_PORT, connect, recv_exact
from zenkit.process import start_client, start_server
from zenkit.texts import NO_AUDIO as AUDIO_WARNING, NO_CAMERA, WAITING


def server_offer(env):
    """The real server's offer, read by a stand-in client."""
    server = start_server(env=env)
    try:
        with connect(CONTROL_PORT) as peer:
            peer.sendall(b"peer".ljust(64, b"\0"))
            offer = recv_exact(peer, 6)
            server.expect(re.compile(r"Please wait\.\.\.WARNING : Cannot Open Display\r\n" + NO_CAMERA + AUDIO_WARNING * 2))
            assert offer == bytes([0, 0, 0, 0, 0, 0x81]), offer
            peer.sendall(bytes(6))
            server.expect("ERROR : No Data Exchanged")
            server.expect(WAITING)
    finally:
        server.kill()
    assert "Receive" not in server.text()


def client_answer(env):
    """The real client's answer to a stand-in server that offers everything."""
    with socket.create_server(("127.0.0.1", CONTROL_PORT)) as listener:
        client = start_client("localhost", env=env)
        try:
            listener.settimeout(20)
            peer, _ = listener.accept()
            with peer:
                peer.settimeout(20)
                assert len(recv_exact(peer, 64)) == 64, "the client's name block ended early"
                peer.sendall(bytes([1, 1, 1, 1, 1, 1]))
                # No image question without a display, no audio question
                # without a sound device: each check's warning stands in its place.
                client.expect("Receive Message ? : ")
                client.send("n")
                answer = recv_exact(peer, 6)
                assert answer == bytes(6), answer
                client.expect("ERROR : No Data Exchanged")
            assert client.wait_exit(20) == 0
        finally:
            client.kill()
    text = client.text()
    asked = text[text.index("Please Input [Y]es or [N]o"):]
    # One warning in place of the audio question, one for the send questions.
    assert re.search(r"WARNING : Cannot Open Display\r\n" + re.escape(AUDIO_WARNING) +
                     r"Receive Message \? : No\r\n", asked), asked
    assert re.search(r"\r {20}\r" + re.escape(NO_CAMERA + AUDIO_WARNING) + "Please wait", asked), asked
    assert "Audio   ? : " not in asked and "Send    " not in asked, asked


class NoSoundServer(unittest.TestCase):
    def test_no_sound_server(self):
        with tempfile.TemporaryDirectory(prefix="zentaro-nosound-") as scratch:
            env = no_sound_server(scratch)
            server_offer(env)
            client_answer(env)


if __name__ == "__main__":
    unittest.main(verbosity=2)
