"""A scripted peer speaking the control protocol against a real zentaro:
fixed-size blocks on port 50817, no framing. Used to play a client (or a
server) that a real instance would never be: one that stops half-way,
sends hostile bytes, or asks for what was not offered."""

import socket
import time

CONTROL_PORT = 50817
STREAM_PORTS = list(range(50818, 50824))  # by byte of the channel selection
STREAM_NAMES = ["server image", "server audio", "server message", "client image", "client audio",
                "client message"]
NAME_BLOCK = 64
SELECTION = 6
NEXT_BLOCK = b"NEXT" + bytes(12)
# How a Zentaro++ server offers each stream it has: nonzero, as every peer
# reads it, with the high bit that says it speaks the extension (call
# token; compressed pictures on image streams). Answering 1 declines it.
MARKED = 0x81
CALL_TOKEN = 16


def marked(selection):
    """The offer a Zentaro++ server sends for these streams."""
    return bytes(MARKED if byte else 0 for byte in selection)


def name_block(name: bytes) -> bytes:
    """The 64-byte host name block of a well-behaved client."""
    return name[:63].ljust(NAME_BLOCK, b"\0")


def connect(port, host="127.0.0.1", timeout=20, make_socket=None):
    """A connection to a port, retried while nothing listens there yet;
    make_socket makes each attempt's socket (one of another namespace, say)."""
    deadline = time.monotonic() + timeout
    while True:
        sock = make_socket() if make_socket else socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.settimeout(timeout)
        try:
            sock.connect((host, port))
            return sock
        except ConnectionRefusedError:
            sock.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def recv_exact(sock, n, timeout=None):
    """n bytes, or fewer when the peer ends its side first."""
    if timeout is not None:
        sock.settimeout(timeout)
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return bytes(data)


def drain(sock, timeout=20):
    """Reads until the peer ends its side; returns what came."""
    sock.settimeout(timeout)
    data = bytearray()
    try:
        while True:
            chunk = sock.recv(1 << 16)
            if not chunk:
                break
            data += chunk
    except ConnectionResetError:
        pass
    return bytes(data)


class ControlPeer:
    def __init__(self, sock):
        self.sock = sock

    @classmethod
    def connect(cls, host="127.0.0.1", port=CONTROL_PORT, timeout=10, make_socket=None):
        """Connects as a client, retrying while the server is not listening yet."""
        return cls(connect(port, host, timeout, make_socket))

    def send(self, data: bytes):
        self.sock.sendall(data)

    def recv_exact(self, n, timeout=20):
        """Exactly n bytes, or None when the peer ends its side first."""
        data = recv_exact(self.sock, n, timeout)
        return data if len(data) == n else None

    def at_end(self, timeout=20):
        """True when the peer half-closes or closes within the timeout."""
        self.sock.settimeout(timeout)
        try:
            while True:
                chunk = self.sock.recv(4096)
                if not chunk:
                    return True
        except socket.timeout:
            return False
        except ConnectionResetError:
            return True

    def rest(self, timeout=20):
        """Every byte the peer sends until it ends its side (half-close,
        close or reset), or None when it does not end within the timeout:
        a test that expects nothing more asserts b"", so that any byte it
        did not expect fails it."""
        self.sock.settimeout(timeout)
        data = b""
        try:
            while True:
                chunk = self.sock.recv(4096)
                if not chunk:
                    return data
                data += chunk
        except socket.timeout:
            return None
        except ConnectionResetError:
            return data

    def half_close(self):
        self.sock.shutdown(socket.SHUT_WR)

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class ControlServer:
    """Plays the server: listens on the control port and accepts callers."""

    def __init__(self, host="127.0.0.1", port=CONTROL_PORT):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((host, port))
        self.listener.listen(1)

    def accept(self, timeout=20):
        self.listener.settimeout(timeout)
        sock, _ = self.listener.accept()
        return ControlPeer(sock)

    def close(self):
        self.listener.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
