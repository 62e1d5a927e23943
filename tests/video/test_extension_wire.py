"""The extension between two Zentaro++ peers on the wire, each side played
by a script against the real program, and the same script playing a peer
that knows only the plain protocol:
- our server to a caller that takes the marked image offer: TLS on the
  control connection and the call token in it, strangers on the caller's
  own address turned away from the stream port (nothing, plaintext, a full
  handshake instead of the control session's ticket, or a wrong token),
  then in TLS the header and VP8 frames with their lengths;
- our client to a server that offers marked: a marked answer, TLS on the
  control connection, then on the stream connection TLS resumed from it,
  the token first, then the header and VP8 frames;
- our client to a plain server: a plain answer, no token, and raw frames
  byte for byte as the plain protocol has them."""

import os
import socket
import ssl
import struct
import unittest

from zenkit import process as zp
from zenkit.display import Display
from zenkit.env import pictures_only
from zenkit.frames import FRAME_BYTES, HEADER_640_480, frame_number
from zenkit.peer import CALL_TOKEN, CONTROL_PORT, MARKED, STREAM_PORTS, ControlServer, connect
from zenkit.parties import TINT as TINTS
from zenkit.peer import recv_exact as recv_exactly
from zenkit.texts import WAITING
from zenkit import tls

TINT = TINTS["server"]

MAX_COMPRESSED = 640 * 480 * 3 + 4096
VP8_START_CODE = bytes.fromhex("9d012a")


def read_compressed_frames(sock, count):
    """`count` frames of a compressed stream after its header."""
    frames = []
    for _ in range(count):
        length_bytes = recv_exactly(sock, 4)
        assert len(length_bytes) == 4, "the stream ended"
        (length,) = struct.unpack("<i", length_bytes)
        assert 0 < length <= MAX_COMPRESSED, length
        frame = recv_exactly(sock, length)
        assert len(frame) == length, "a frame cut short"
        frames.append(frame)
    return frames


class ExtensionWire(unittest.TestCase):
    def setUp(self):
        display = self.enterContext(Display())
        self.env = pictures_only(display.env(), TINT)

    def closing(self, sock):
        self.addCleanup(sock.close)
        return sock

    def assert_vp8_stream(self, frames):
        # A key frame of the camera's size first, then frames that build on it.
        key = frames[0]
        self.assertEqual(key[0] & 1, 0, "the first frame is no key frame")
        self.assertEqual(key[3:6], VP8_START_CODE)
        width, height = struct.unpack("<HH", key[6:10])
        self.assertEqual((width & 0x3FFF, height & 0x3FFF), (640, 480))
        self.assertTrue(all(frame[0] & 1 for frame in frames[1:]), "a key frame for every picture")
        self.assertLess(sum(len(f) for f in frames[1:]) / len(frames[1:]), FRAME_BYTES / 20,
                        "the frames are not compressed")

    def test_our_server_to_an_extension_caller_with_strangers_first(self):
        server = zp.start_server(env=self.env)
        self.addCleanup(server.kill)
        control = self.closing(connect(CONTROL_PORT))
        control.sendall(b"peer".ljust(64, b"\0"))
        self.assertEqual(recv_exactly(control, 6), bytes([MARKED, 0, 0, MARKED, 0, MARKED]))
        control.sendall(bytes([MARKED, 0, 0, 0, 0, 0]))
        context = tls.context(server=False)
        control = self.closing(tls.client(control, context))
        token = recv_exactly(control, CALL_TOKEN)
        self.assertEqual(len(token), CALL_TOKEN)

        # Strangers on the caller's address come first: one says nothing,
        # one sends the token in plaintext, one makes a full handshake of
        # its own, one resumes with a wrong token. Each is closed; the port
        # waits on.
        strangers = [("nothing", None, b""), ("plaintext token", None, token),
                     ("no ticket", tls.context(server=False), token),
                     ("wrong token", context, bytes(b ^ 1 for b in token))]
        for what, stranger_context, sent in strangers:
            with self.subTest(what):
                stranger = self.closing(connect(STREAM_PORTS[0]))
                stranger.settimeout(10)
                try:
                    if stranger_context:
                        session = control.session if stranger_context is context else None
                        stranger = self.closing(tls.client(stranger, stranger_context, session=session))
                    stranger.sendall(sent)
                    self.assertEqual(stranger.recv(1 << 16), b"", "a stranger got the stream")
                except (ConnectionResetError, ssl.SSLError):
                    pass
        image = self.closing(tls.client(connect(STREAM_PORTS[0]), context, session=control.session))
        self.assertTrue(image.session_reused, "the stream did not resume the control session")
        image.sendall(token)
        image.settimeout(20)
        self.assertEqual(recv_exactly(image, 12), HEADER_640_480)
        self.assert_vp8_stream(read_compressed_frames(image, 10))

        # The end of a side, as our client ends it: its TCP half-close.
        image.shutdown(socket.SHUT_WR)
        while image.recv(1 << 16):
            pass
        server.expect("Complete!", timeout=20)
        server.expect(WAITING, timeout=10)
        self.assertNotIn("ERROR", server.text())

    def client_call(self, offer_byte):
        """Our client against a scripted server that offers it to send its
        camera with `offer_byte`; returns the control peer, its answer and
        the listener of the image stream."""
        control_server = ControlServer()
        self.addCleanup(control_server.close)
        listener = self.closing(socket.create_server(("127.0.0.1", 50821)))
        client = zp.start_client("localhost", env=self.env)
        self.addCleanup(client.kill)
        peer = control_server.accept()
        self.addCleanup(peer.close)
        self.assertIsNotNone(peer.recv_exact(64))
        peer.send(bytes([0, 0, 0, offer_byte, 0, 0]))
        zp.answer(client, "Send    Image   ? : ", True)
        return client, peer, peer.recv_exact(6), listener

    def test_our_client_to_an_extension_server(self):
        client, peer, answer, listener = self.client_call(MARKED)
        self.assertEqual(answer, bytes([0, 0, 0, MARKED, 0, 0]))
        context = tls.context(server=True)
        peer.sock = tls.server(peer.sock, context)
        token = os.urandom(CALL_TOKEN)
        peer.send(token)
        listener.settimeout(20)
        image, _ = listener.accept()
        image = self.closing(tls.server(image, context))
        image.settimeout(20)
        self.assertTrue(image.session_reused, "the stream did not resume the control session")
        self.assertEqual(recv_exactly(image, CALL_TOKEN), token, "the stream does not start with the token")
        self.assertEqual(recv_exactly(image, 12), HEADER_640_480)
        self.assert_vp8_stream(read_compressed_frames(image, 10))
        peer.half_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertNotIn("ERROR", client.text())

    def test_our_client_to_a_plain_server(self):
        client, peer, answer, listener = self.client_call(1)
        self.assertEqual(answer, bytes([0, 0, 0, 1, 0, 0]))
        listener.settimeout(20)
        image, _ = listener.accept()
        self.closing(image).settimeout(20)
        # No token, no lengths: the header, then raw frames back to back.
        self.assertEqual(recv_exactly(image, 12), HEADER_640_480)
        numbers = []
        for _ in range(3):
            frame = recv_exactly(image, FRAME_BYTES)
            self.assertEqual(len(frame), FRAME_BYTES)
            self.assertEqual(tuple(frame[2::-1]), TINT, "a frame starts where the last one ended")
            numbers.append(frame_number(frame))
        self.assertEqual(numbers, sorted(set(numbers)), "frame numbers do not advance")
        peer.half_close()
        self.assertEqual(client.wait_exit(), 0)
        self.assertNotIn("ERROR", client.text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
