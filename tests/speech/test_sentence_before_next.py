"""A sentence the client's recogniser hears before the server's NEXT block
arrives does not hold the call: the client answers NEXT at once, prints its
table, and the sentence travels as the first record once the call runs.
The server is scripted, so that it can hold its NEXT block back; it offers
byte 4 (the client's audio) as 0, and the client, whose sound device works,
is still asked "Send    Message ? : "."""

import contextlib
import re
import socket
import time
import unittest

from zenkit import process as zp
from zenkit.peer import NEXT_BLOCK, ControlServer
from zenkit.sound import SoundRig
from zenkit.speech import recorded
from zenkit.texts import TABLE_LINE

CLIENT_MESSAGE_PORT = 50823
CLIENT_MESSAGE_ONLY = bytes([0, 0, 0, 0, 0, 1])
# The recogniser loads its model in about half a second.
MODEL_LOAD_S = 3


class SentenceBeforeNext(unittest.TestCase):
    def test_sentence_before_next(self):
        go_forward = recorded("goforward.raw")
        with SoundRig(parties=("b",)) as rig, contextlib.ExitStack() as stack:
            with ControlServer() as server, socket.create_server(("127.0.0.1", CLIENT_MESSAGE_PORT)) as listener:
                client = zp.start_client("localhost", env=rig.env("b"))
                stack.callback(client.kill)
                peer = server.accept()
                assert peer.recv_exact(64) is not None
                peer.send(CLIENT_MESSAGE_ONLY)
                client.expect("Please wait..." + "\r" + " " * 20 + "\r" + "WARNING : Not Found Camera\r\n"
                              + "Send    Message ? : ", 30)
                client.send("y")
                assert peer.recv_exact(6) == CLIENT_MESSAGE_ONLY, client.text()
                listener.settimeout(20)
                stream, _ = listener.accept()
                time.sleep(MODEL_LOAD_S)

                # NEXT held back while the client's user speaks.
                rig.feeders["b"].play(go_forward)
                # (what the recogniser makes of it matters less than that it
                # is the sentence that travels)
                heard = client.expect(re.compile(r"<== : ([^\r\n]+)\r\n"), 30).group(1)
                peer.send(NEXT_BLOCK)
                assert peer.recv_exact(16, timeout=10) == NEXT_BLOCK, f"no NEXT from the client:\n{client.text()}"
                client.expect(TABLE_LINE, 10)

                stream.settimeout(10)
                record = b""
                while len(record) < 256:
                    chunk = stream.recv(256 - len(record))
                    assert chunk, "the message stream ended without the sentence"
                    record += chunk
                assert record == heard.encode().ljust(256, b"\0"), (heard, record)

                peer.half_close()
                client.expect("Connection with localhost Complete!", 20)
                assert client.wait_exit(20) == 0
                assert "ERROR" not in client.text(), client.text()
                stream.close()
                peer.close()
        print("sentence before NEXT: ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
