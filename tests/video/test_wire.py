"""The image stream of a real zentaro server, read by a scripted client: the
header bytes and the frame size on the wire, frames that follow the camera,
and q in a picture window whose runner is kept busy with frames."""

import socket
import struct
import threading
import time
import unittest

from zenkit import process as zp
from zenkit.display import Display
from zenkit.env import pictures_only
from zenkit.frames import FRAME_BYTES, HEADER_640_480, frame_number
from zenkit.parties import TINT as TINTS
from zenkit.peer import CONTROL_PORT, STREAM_PORTS, connect
from zenkit.peer import recv_exact as recv_exactly
from zenkit.screen import Windows
from zenkit.texts import WAITING

TINT = TINTS["server"]


class ImageStreamOnTheWire(unittest.TestCase):
    def call_for_images(self, server):
        """Negotiates a call that carries only the server's images; returns
        the control and image connections."""
        control = connect(CONTROL_PORT)
        self.addCleanup(control.close)
        control.sendall(b"wireclient".ljust(64, b"\0"))
        offer = recv_exactly(control, 6)
        self.assertEqual(offer[0], 0x81, "the server offers no images")
        control.sendall(bytes([1, 0, 0, 0, 0, 0]))
        image = connect(STREAM_PORTS[0])
        self.addCleanup(image.close)
        return control, image

    def test_header_and_frames_from_a_real_sender(self):
        display = self.enterContext(Display())
        server = zp.start_server(env=pictures_only(display.env(), TINT))
        self.addCleanup(server.kill)
        control, image = self.call_for_images(server)

        self.assertEqual(recv_exactly(image, 12), HEADER_640_480)
        numbers = []
        for _ in range(4):
            frame = recv_exactly(image, FRAME_BYTES)
            self.assertEqual(len(frame), FRAME_BYTES)
            self.assertEqual(tuple(frame[2::-1]), TINT, "a frame starts where the last one ended")
            numbers.append(frame_number(frame))
        self.assertEqual(numbers, sorted(set(numbers)), "frame numbers do not advance")

        # The receiving side ends the stream by half-closing; the sender
        # stops, and the call ends on the server.
        image.shutdown(socket.SHUT_WR)
        image.settimeout(20)
        while image.recv(1 << 20):
            pass
        self.assertEqual(recv_exactly(control, 16), b"", "the server's control connection stays open")
        server.expect("Complete!", timeout=20)
        server.expect(WAITING, timeout=10)
        self.assertNotIn("ERROR", server.text())

    def test_q_in_a_busy_picture_window_ends_the_call(self):
        # Large frames sent as fast as the link takes them keep the server's
        # "Recv Image" busy receiving and showing: it waits for a key only a
        # millisecond a frame. One q pressed in its window must still end
        # the call.
        display = self.enterContext(Display())
        server = zp.start_server(env=pictures_only(display.env(), TINT))
        self.addCleanup(server.kill)
        control = connect(CONTROL_PORT)
        self.addCleanup(control.close)
        control.sendall(b"wireclient".ljust(64, b"\0"))
        offer = recv_exactly(control, 6)
        self.assertTrue(offer[3], "the server does not receive images")
        control.sendall(bytes([0, 0, 0, 1, 0, 0]))
        image = connect(STREAM_PORTS[3])
        self.addCleanup(image.close)
        cols, rows = 1920, 1080
        image.sendall(struct.pack("<iii", cols, rows, 16))
        frame = bytes([40, 200, 90]) * (cols * rows)
        stop = threading.Event()

        def flood():
            try:
                while not stop.is_set():
                    image.sendall(frame)
            except OSError:
                pass  # the server ended the stream

        sender = threading.Thread(target=flood, daemon=True)
        sender.start()
        self.addCleanup(sender.join, 10)
        self.addCleanup(stop.set)
        server.expect("Mssag", timeout=20)
        windows = Windows(display)
        wid = windows.find(server.proc.pid, "Recv Image")
        time.sleep(1.0)  # frames flowing, the window busy
        windows.run("windowfocus", "--sync", wid)
        windows.run("key", "q")
        server.expect("Connection with wireclient Complete!", timeout=5)
        server.expect(WAITING, timeout=10)
        self.assertNotIn("ERROR", server.text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
