"""The image stream of a real zentaro server, read by a scripted client: the
header bytes and the frame size on the wire, frames that follow the camera,
and a server without a display, which still negotiates and ends the stream
with an error report instead of aborting."""

import os
import socket
import time
import unittest

import zentaro_pty as zp
from rig import Display

STANDIN = os.environ["CAMERA_STANDIN"]
# Sanitizer builds: what Qt's libraries keep to the end is not a leak of ours.
LSAN = "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
TINT = (40, 90, 160)
HEADER_640_480 = bytes.fromhex("80020000e001000010000000")
FRAME_BYTES = 921600


def server_env(display_env):
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {**display_env, "LD_PRELOAD": STANDIN, "CAMERA_STANDIN_TINT": "%d,%d,%d" % TINT,
            "ALSOFT_DRIVERS": "pulse", "PULSE_SERVER": "unix:/nonexistent",
            "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0",
            "LSAN_OPTIONS": LSAN}


def connect(port, timeout=20):
    deadline = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=20)
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def recv_exactly(sock, count):
    data = bytearray()
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            break
        data += chunk
    return bytes(data)


def frame_number(frame):
    """The stand-in's frame number stripes, read at row 300 from raw BGR bytes."""
    value = 0
    for stripe in range(16):
        blue = frame[(300 * 640 + stripe * 40 + 20) * 3]
        assert blue in (0, 255), f"stripe {stripe} is {blue}: frames are out of step"
        value = value << 1 | (blue == 255)
    return value


class ImageStreamOnTheWire(unittest.TestCase):
    def call_for_images(self, server):
        """Negotiates a call that carries only the server's images; returns
        the control and image connections."""
        control = connect(50817)
        self.addCleanup(control.close)
        control.sendall(b"wireclient".ljust(64, b"\0"))
        offer = recv_exactly(control, 6)
        self.assertEqual(offer[0], 0x81, "the server offers no images")
        control.sendall(bytes([1, 0, 0, 0, 0, 0]))
        image = connect(50818)
        self.addCleanup(image.close)
        return control, image

    def test_header_and_frames_from_a_real_sender(self):
        display = Display().start()
        self.addCleanup(display.stop)
        server = zp.start_server(env=server_env(display.env()))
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
        server.expect("Waiting for Connection with Somebody...", timeout=10)
        self.assertNotIn("ERROR", server.text())

    def test_server_without_a_display_offers_no_images(self):
        # A camera, but no display to show pictures on: no image stream
        # either way, one warning, and the call goes on without them.
        server = zp.start_server(env=server_env({"DISPLAY": ""}))
        self.addCleanup(server.kill)
        control = connect(50817)
        self.addCleanup(control.close)
        control.sendall(b"wireclient".ljust(64, b"\0"))
        offer = recv_exactly(control, 6)
        self.assertEqual((offer[0], offer[3]), (0, 0), f"images offered: {list(offer)}")
        server.expect("Please wait...WARNING : Cannot Open Display\r\n", timeout=20)
        control.sendall(bytes(6))
        server.expect("ERROR : No Data Exchanged", timeout=20)
        server.expect("Waiting for Connection with Somebody...", timeout=10)
        self.assertNotIn("Not Found Camera", server.text())
        self.assertNotIn("ERROR:", server.text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
