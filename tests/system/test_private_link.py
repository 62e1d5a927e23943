"""What the link between two hosts carries in a private call between our
peers: tcpdump captures the veth link of a whole six-stream call (pictures
both ways, a sentence each way as captions, the NEXT blocks, q in a picture
window ends it), and nothing readable crosses it after the client's name
block: no caption text, no NEXT block, no picture header, no VP8 key frame
start, no host name."""

import contextlib
import os
import struct
import subprocess
import tempfile
import time
import unittest

from zenkit.display import SharedDisplay
from zenkit.frames import HEADER_640_480
from zenkit.hosts import TwoHosts
from zenkit.parties import TINT, Call, answer_all, shown_on_failure
from zenkit.peer import CONTROL_PORT, NEXT_BLOCK
from zenkit.sound import SoundRig
from zenkit.speech import recorded
from zenkit.texts import CLIENT_HEADER, QUESTIONS, SECURITY_CODE, SERVER_HEADER, TABLE_TOP, ALL_STREAMS, WAITING, reports

SENTENCE = b"go forward ten meters"
NAME_BLOCK = 64
# A VP8 key frame's start code and its 640x480 size, as a frame of the
# camera stand-in begins.
VP8_KEY_FRAME = b"\x9d\x01\x2a" + struct.pack("<HH", 640, 480)


@contextlib.contextmanager
def captured(hosts, host):
    """tcpdump on the host's end of the link; yields the capture file's path."""
    path = os.path.join(tempfile.mkdtemp(prefix="zentaro-capture-"), "link.pcap")
    link = hosts.link[host == "hostb"]
    dump = subprocess.Popen(["ip", "netns", "exec", hosts.namespaces[host], "tcpdump", "-i", link, "-U", "-s", "0",
                             "-w", path, "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        # It writes "listening on" once it captures.
        line = dump.stderr.readline()
        assert "listening on" in line, line
        yield path
    finally:
        time.sleep(1)
        dump.terminate()
        dump.wait(10)


def tcp_streams(path):
    """Each direction of each TCP connection in the capture: its payload in
    sequence order, keyed by (source port, destination port)."""
    with open(path, "rb") as capture:
        data = capture.read()
    magic = struct.unpack("<I", data[:4])[0]
    assert magic in (0xA1B2C3D4, 0xA1B23C4D), hex(magic)
    link_type = struct.unpack("<I", data[20:24])[0]
    assert link_type == 1, link_type  # Ethernet
    pieces = {}
    offset = 24
    while offset + 16 <= len(data):
        caught = struct.unpack("<I", data[offset + 8:offset + 12])[0]
        frame = data[offset + 16:offset + 16 + caught]
        offset += 16 + caught
        if frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        header = (ip[0] & 0x0F) * 4
        if ip[9] != 6:
            continue
        total = struct.unpack(">H", ip[2:4])[0]
        tcp = ip[header:total]
        source, destination, seq = struct.unpack(">HHI", tcp[:8])
        payload = tcp[(tcp[12] >> 4) * 4:]
        if payload:
            pieces.setdefault((source, destination), {})[seq] = payload
    streams = {}
    for key, by_seq in pieces.items():
        # Sequence numbers in the order sent, a wrap of the 32 bits aside.
        streams[key] = b"".join(by_seq[seq] for seq in sorted(by_seq))
    return streams


def private_call(call, go_forward):
    """A whole six-stream call between our peers; returns both security codes."""
    server = call.server()
    client = call.caller("hostb", "client", "b", TINT["client"], "hosta")
    with shown_on_failure(server, client):
        server.expect("Connection with hostb Start!", 30)
        answer_all(client, QUESTIONS)
        codes = []
        for side, header in ((server, SERVER_HEADER), (client, CLIENT_HEADER)):
            side.expect(header + "\r\n" + TABLE_TOP + ALL_STREAMS + "\r\n", 60)
            codes.append(side.expect(SECURITY_CODE, 30).group(1))
        for side in (server, client):
            side.expect("<< Please Speak >>", 30)
        sides = {"server": server, "client": client}
        # The four picture windows side by side; each "Recv Image" shows the
        # peer's frames.
        for row, (name, peer) in enumerate((("server", "client"), ("client", "server"))):
            for column, title in enumerate(("Send Image", "Recv Image")):
                wid = call.windows.find(sides[name].proc.pid, title)
                call.windows.place(wid, column * 640, row * 400, 600, 380)
                if title == "Recv Image":
                    call.frames_flow(wid, TINT[peer], f"{name} {title}")
        for speaker, party, listener in (("client", "b", "server"), ("server", "a", "client")):
            call.rig.feeders[party].play(go_forward)
            sides[speaker].expect(f"<== : {SENTENCE.decode()}\r\n", 30)
            sides[listener].expect(f"==> : {SENTENCE.decode()}\r\n", 30)
        wid = call.windows.find(server.proc.pid, "Recv Image")
        call.windows.run("windowfocus", "--sync", wid)
        call.windows.run("key", "q")
        client.expect("Connection with hosta Complete!\r\n", 30)
        assert client.wait_exit(30) == 0
        server.expect(WAITING, 30)
        for side in (server, client):
            assert not reports(side.text()), side.text()
    return codes


class PrivateLink(unittest.TestCase):
    def test_capture_of_a_private_call_shows_nothing_readable(self):
        go_forward = recorded("goforward.raw")
        with SharedDisplay() as display, SoundRig() as rig, TwoHosts() as hosts:
            with captured(hosts, "hosta") as path, Call(display, rig, hosts) as call:
                codes = private_call(call, go_forward)
            self.assertEqual(codes[0], codes[1])
            streams = tcp_streams(path)
        # The six streams and the control connection, both ways each.
        self.assertGreaterEqual(len(streams), 7, sorted(streams))
        name_block = streams[min(k for k in streams if k[1] == CONTROL_PORT)]
        self.assertTrue(name_block.startswith(b"hostb\0"), name_block[:NAME_BLOCK])
        total = 0
        for (source, destination), payload in streams.items():
            if destination == CONTROL_PORT:
                payload = payload[NAME_BLOCK:]
            total += len(payload)
            for what, needle in (("caption text", SENTENCE), ("a NEXT block", NEXT_BLOCK),
                                 ("a picture header", HEADER_640_480), ("a VP8 key frame", VP8_KEY_FRAME),
                                 ("the server's host name", b"hosta"), ("the client's host name", b"hostb")):
                self.assertNotIn(needle, payload, f"{what} in the clear from port {source} to {destination}")
        # A whole call with pictures both ways went by.
        self.assertGreater(total, 100_000)
        print(f"{len(streams)} directions, {total} bytes after the name block, nothing readable; codes {codes}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
