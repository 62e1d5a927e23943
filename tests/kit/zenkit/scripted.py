"""A scripted caller: negotiates on the control connection like a client,
then carries its streams itself, so that a test can break one of them."""

import select
import socket
import struct
import threading
import time

from zenkit.peer import NEXT_BLOCK, STREAM_NAMES, STREAM_PORTS, ControlPeer, connect, marked, name_block
from zenkit.texts import ALL_STREAMS, PROMPT, WAITING

# A small frame: 64 x 48, 8-bit BGR (OpenCV type 16).
FRAME_HEADER = struct.pack("<iii", 64, 48, 16)
FRAME = bytes(range(256)) * (64 * 48 * 3 // 256)
AUDIO_PIECE = bytes(4410 * 2)  # 100 ms of silence
RECORD = b"scripted caller".ljust(256, b"\0")


class Stream(threading.Thread):
    """One stream connection of the scripted caller, run by its own thread.
    Receiving streams read until the server's end; sending ones send until
    the server half-closes (or the caller says stop), then half-close in
    turn. Only the thread touches the socket: a socket closed under a thread
    blocked on it would stay open until that call returns."""

    def __init__(self, byte, host):
        super().__init__(daemon=True)
        self.byte = byte
        self.host = host
        self.sock = None
        self.received = 0
        self.ended = threading.Event()  # the server ended its side
        self.stopping = threading.Event()
        self.resetting = threading.Event()
        self.error = None

    def connect(self, timeout=10):
        self.sock = connect(STREAM_PORTS[self.byte], self.host, timeout)

    def run(self):
        try:
            if self.byte < 3:
                self._receive()
            else:
                self._send()
        except OSError as error:
            self.error = error
        finally:
            if self.resetting.is_set():
                # Closed with a reset instead of an orderly end.
                self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.sock.close()

    def _readable(self, timeout):
        return bool(select.select([self.sock], [], [], timeout)[0])

    def _receive(self):
        while not self.resetting.is_set():
            if self._readable(0.05):
                data = self.sock.recv(65536)
                if not data:
                    break
                self.received += len(data)
        else:
            return
        self.ended.set()
        self.sock.shutdown(socket.SHUT_WR)

    def _send(self):
        if self.byte == 3:
            self.sock.sendall(FRAME_HEADER)
        piece = {3: FRAME, 4: AUDIO_PIECE, 5: RECORD}[self.byte]
        pause = {3: 0.033, 4: 0.1, 5: 0.5}[self.byte]
        while not self.stopping.is_set():
            if self.resetting.is_set():
                return
            if self._readable(0) and not self.sock.recv(16):
                break
            self.sock.sendall(piece)
            time.sleep(pause)
        self.sock.shutdown(socket.SHUT_WR)
        # The server's receiver half-closes once it has seen our end.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self._readable(0.05) and not self.sock.recv(16):
                self.ended.set()
                return

    def reset(self):
        """Has the thread close the connection with a reset, and waits for it."""
        self.resetting.set()
        self.join(5)


class ScriptedCaller:
    """Negotiates the given answer with the server at `host` and, with
    open_streams, connects every agreed stream and runs it."""

    def __init__(self, host="127.0.0.1", name=b"scripted"):
        self.host = host
        self.name = name
        self.control = None
        self.streams = {}

    def negotiate(self, answer=(1, 1, 1, 1, 1, 1)):
        self.control = ControlPeer.connect(self.host)
        self.control.send(name_block(self.name))
        offer = self.control.recv_exact(6)
        assert offer is not None, "the server sent no offer"
        self.control.send(bytes(answer))
        self.answer = answer
        return offer

    def open_streams(self):
        for byte, wanted in enumerate(self.answer):
            if wanted:
                stream = Stream(byte, self.host)
                stream.connect()
                self.streams[byte] = stream
        for stream in self.streams.values():
            stream.start()

    def next_exchange(self, timeout=60):
        """The server's NEXT block comes once its recogniser listens."""
        if self.answer[2] or self.answer[5]:
            assert self.control.recv_exact(16, timeout) == NEXT_BLOCK, "no NEXT block from the server"
            self.control.send(NEXT_BLOCK)

    def wait_flowing(self, timeout=20):
        """The server's pictures and sound arrive (its messages need speech)."""
        deadline = time.monotonic() + timeout
        for byte in (0, 1):
            if byte in self.streams:
                while self.streams[byte].received < 1000:
                    assert time.monotonic() < deadline, f"no {STREAM_NAMES[byte]} within {timeout}s"
                    time.sleep(0.05)

    def hang_up(self):
        """Ends the call the way a client does: half-closes the control connection."""
        self.control.half_close()
        for stream in self.streams.values():
            stream.stopping.set()

    def wait_streams_ended(self, timeout=20):
        deadline = time.monotonic() + timeout
        for byte, stream in self.streams.items():
            if not stream.ended.wait(max(0.1, deadline - time.monotonic())):
                raise AssertionError(f"the server did not end the {STREAM_NAMES[byte]} stream within {timeout}s")

    def close(self):
        for stream in self.streams.values():
            stream.stopping.set()
            stream.resetting.set()
        for stream in self.streams.values():
            stream.join(5)
        if self.control:
            self.control.close()


def scripted_call(server, end=None):
    """A call of the scripted caller with every stream against the server:
    the streams flow, then `end(caller)` breaks the call (by default the
    caller hangs up) and the server ends it. Returns the server's text of
    the call, from the caller's name to the wait for the next caller."""
    mark = len(server.text())
    caller = ScriptedCaller()
    try:
        assert caller.negotiate() == marked([1] * 6), "the server does not offer every stream"
        caller.open_streams()
        caller.next_exchange()
        server.expect(ALL_STREAMS, 30)
        server.expect(PROMPT, 30)
        caller.wait_flowing()
        (end or ScriptedCaller.hang_up)(caller)
        server.expect("Complete!", 30)
        server.expect(WAITING, 30)
        assert caller.control.at_end(5), "the server left the control connection open"
        return server.text()[mark:]
    finally:
        caller.close()
