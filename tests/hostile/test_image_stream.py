"""Hostile image headers and frames into the real server's image receiver,
on a private display: headers with zero, negative and huge sizes and with
invalid types are refused with a report before anything is allocated, a
header cut short is refused, a frame cut short ends the stream quietly; on
a compressed stream (the image stream answered marked) headers the codec
cannot carry, frame lengths out of bounds and frames the decoder refuses
end the stream with a report; a stream that stalls while the call runs
ends the call with a report, and so does a caller that stops taking the
server's pictures; the server serves the next caller after each."""

import contextlib
import os
import re
import socket
import struct
import time
import unittest

from zenkit.display import Display
from zenkit.env import NO_SOUND, STANDIN, preload
from zenkit.hostile import ServerTest
from zenkit.texts import report

IMAGES_IN = [0, 0, 0, 1, 0, 0]
INT_MAX = 2**31 - 1
SIZE = "imageInfo.cols < 1 || imageInfo.rows < 1"
TYPE = "!isMatrixType(imageInfo.type)"
LARGE = "frameTooLarge(imageInfo)"
CUT = "!IHost::recv_data(clientSock, (char *)&imageInfo, sizeof(imageInfo))"
STALL_SECONDS = 20  # IHost::STALL_MS
STALLED = re.compile(report("stillMs >= STALL_MS").pattern + " 0x0000006E Connection timed out")
COMPRESSED_IN = [0, 0, 0, 0x81, 0, 0]
LENGTH = "length < 1 || length > maxCompressedFrameBytes(imageInfo)"
NOT_COLOUR = "imageInfo.type != CV_8UC3"
ODD = "imageInfo.cols % 2 != 0 || imageInfo.rows % 2 != 0"
DECODE = "vpx_codec_decode(&m_codec, reinterpret_cast<const uint8_t *>(data), static_cast<unsigned int>(len), NULL, 0) != VPX_CODEC_OK"
KEY_SIZE = "static_cast<int>(info.w) != image.cols || static_cast<int>(info.h) != image.rows"
# A small VP8 stream of three frames, 64x48 (the compressed fuzz target's seed).
SEED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus", "fuzz_compressed_stream",
                    "three_frames_64x48")


def header(cols, rows, type_):
    return struct.pack("<iii", cols, rows, type_)


class ImageStream(ServerTest):
    @classmethod
    def server_env(cls):
        cls.display = cls.enterClassContext(Display())
        return {**NO_SOUND, **cls.display.env(), **preload(STANDIN)}

    def call(self):
        caller = self.caller()
        self.assertEqual(caller.offer[3], 0x81)
        caller.answer(IMAGES_IN)
        return caller.stream(3)

    def test_hostile_headers_are_refused(self):
        cases = [
            ("zero width", header(0, 480, 16), SIZE),
            ("negative height", header(640, -480, 16), SIZE),
            ("huge", header(INT_MAX, INT_MAX, 16), LARGE),
            ("one frame over the limit", header(65536, 65536, 0), LARGE),
            ("picture over 4096x2160", header(4096, 4096, 16), LARGE),
            ("side over 4096", header(1, 5_000_000, 16), LARGE),
            ("type with flags", header(640, 480, 0x4000 | 16), TYPE),
            ("negative type", header(640, 480, -1), TYPE),
            ("header cut short", header(640, 480, 16)[:7], CUT),
        ]
        for what, sent, refusal in cases:
            with self.subTest(what):
                stream = self.call()
                stream.sendall(sent)
                stream.shutdown(socket.SHUT_WR)
                self.call_ends(report(refusal))
        self.next_caller_is_served()

    def compressed_call(self):
        caller = self.caller()
        self.assertEqual(caller.offer[3], 0x81)
        caller.answer(COMPRESSED_IN)
        return caller.stream(3)

    def test_hostile_compressed_streams_are_refused(self):
        with open(SEED, "rb") as seed:
            good = seed.read()
        first_length = struct.unpack("<i", good[12:16])[0]
        key_frame = good[16:16 + first_length]
        cases = [
            ("not 8-bit colour", header(640, 480, 0), NOT_COLOUR),
            ("picture over 4096x2160", header(4096, 4096, 16), LARGE),
            ("odd width", header(641, 480, 16), ODD),
            ("zero length", header(64, 48, 16) + struct.pack("<i", 0), LENGTH),
            ("negative length", header(64, 48, 16) + struct.pack("<i", -5), LENGTH),
            ("length beyond the raw frame", header(64, 48, 16) + struct.pack("<i", 64 * 48 * 3 + 4097), LENGTH),
            ("huge length", header(64, 48, 16) + struct.pack("<i", 2**31 - 1), LENGTH),
            ("no VP8 frame", header(64, 48, 16) + struct.pack("<i", 100) + bytes(range(100)), DECODE),
            ("key frame of another size", header(640, 480, 16) + good[12:16] + key_frame, KEY_SIZE),
            ("key frame of a huge size", header(64, 48, 16) + good[12:16] + key_frame[:6] + bytes([0xFF, 0x3F] * 2)
             + key_frame[10:], KEY_SIZE),
        ]
        for what, sent, refusal in cases:
            with self.subTest(what):
                stream = self.compressed_call()
                stream.sendall(sent)
                stream.shutdown(socket.SHUT_WR)
                self.call_ends(report(refusal))
        # A whole small stream is shown and ends quietly.
        stream = self.compressed_call()
        stream.sendall(good)
        stream.shutdown(socket.SHUT_WR)
        self.call_ends()
        self.next_caller_is_served()

    def test_frame_cut_short_ends_the_stream_quietly(self):
        stream = self.call()
        frame = bytes(64 * 48 * 3)
        stream.sendall(header(64, 48, 16) + frame * 3 + frame[:1000])
        stream.shutdown(socket.SHUT_WR)
        self.call_ends()
        self.next_caller_is_served()

    def test_stream_that_stalls_ends_the_call_with_a_report(self):
        # Alive at TCP level, the connection held open: only the silence
        # of the stream tells.
        frame = bytes(64 * 48 * 3)
        cases = [
            ("in the middle of a frame", header(64, 48, 16) + frame + frame[:5000]),
            ("before its header", b""),
        ]
        for what, sent in cases:
            with self.subTest(what):
                stream = self.call()
                stream.sendall(sent)
                start = time.monotonic()
                self.call_ends(STALLED, timeout=STALL_SECONDS + 30)
                held = time.monotonic() - start
                self.assertGreater(held, STALL_SECONDS - 2, what)
                print(f"image stream stalled {what}: call ended after {held:.1f} s")
        self.next_caller_is_served()

    def test_caller_that_stops_taking_the_pictures_ends_the_call_with_a_report(self):
        caller = self.caller()
        self.assertEqual(caller.offer[0], 0x81, "the server has no camera")
        caller.answer([1, 0, 0, 0, 0, 0])
        stream = caller.stream(0)
        # The header, then nothing is read: the connection's buffers fill
        # within a second and the server's camera stream stops moving.
        self.assertEqual(len(stream.recv(12)), 12)
        start = time.monotonic()
        self.call_ends(STALLED, timeout=STALL_SECONDS + 30)
        held = time.monotonic() - start
        self.assertGreater(held, STALL_SECONDS - 2)
        print(f"caller that stopped taking the pictures: call ended after {held:.1f} s")
        self.next_caller_is_served()


if __name__ == "__main__":
    unittest.main(verbosity=2)
