"""What the whole-call and fault tests share: parties with every device
(camera stand-in, their own microphone and speaker on the sound rig, a
private display), the questions answered, a server's resources read from
/proc, two hosts in network namespaces, and a scripted caller that opens the
stream connections itself."""

import contextlib
import os
import random
import re
import select
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(HERE)
for folder in ("video", "audio", "speech"):
    sys.path.insert(0, os.path.join(TESTS, folder))

import zentaro_pty as zp  # noqa: E402
from rig import Display  # noqa: E402
from zentaro_peer import NEXT_BLOCK, ControlPeer, marked, name_block  # noqa: E402

STANDIN = os.environ.get("CAMERA_STANDIN", "")
# Sanitizer builds: what Qt's libraries keep to the end is not a leak of ours.
LSAN = "suppressions=" + os.path.join(TESTS, "video", "lsan.supp")
TINT = {"server": (40, 90, 160), "client": (40, 150, 60)}

ROLE_PROMPT = "Please Input [S]erver or [C]lient : "
ADDRESS_PROMPT = "Server IP Address ( or HostName ) ? : "
WAITING = "Waiting for Connection with Somebody..."
ALL_STREAMS = "  o      o      o      o      o      o"
QUESTIONS = ["Receive Image   ? : ", "Receive Audio   ? : ", "Receive Message ? : ",
             "Send    Image   ? : ", "Send    Audio   ? : ", "Send    Message ? : "]
PROMPT = "<< Please Speak >>"


def party_env(display, rig, party, tint):
    """A party with the camera stand-in (its frames tinted), party's own
    microphone and speaker on the rig, and the display."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = {**rig.env(party), "LD_PRELOAD": STANDIN, "CAMERA_STANDIN_TINT": "%d,%d,%d" % tint,
           "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0",
           "LSAN_OPTIONS": os.environ.get("LSAN_OPTIONS", LSAN)}
    env.update(display.env())
    return env


def answer_all(client, questions=QUESTIONS):
    """Yes to every question, checking that each of `questions` comes in order."""
    for question in questions:
        client.expect(question, 30)
        client.send("y")


def call_both(server, client, timeout=60):
    """Both sides run the call with every stream, their recognisers listening."""
    for side in (server, client):
        side.expect(ALL_STREAMS, timeout)
    for side in (server, client):
        side.expect(PROMPT, timeout)


def since(process, mark):
    """What the process wrote from the mark on."""
    return process.text()[mark:]


def reports(text):
    """The error reports in a process's text."""
    return re.findall(r"ERROR: [^\r\n]*", text)


@contextlib.contextmanager
def shown_on_failure(*processes):
    """Prints what each process wrote when the block fails."""
    try:
        yield
    except BaseException:
        for process in processes:
            if process:
                process.settle(0.5)
                print(f"----- {process.name}:\n{process.text()}\n-----", file=sys.stderr)
        raise


# ---------------------------------------------------------------------------
# A process's resources.

class Resources:
    def __init__(self, pid):
        self.fds = sorted(os.listdir(f"/proc/{pid}/fd"), key=int)
        self.threads = len(os.listdir(f"/proc/{pid}/task"))
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f)
        self.rss_mb = int(status["VmRSS"].split()[0]) / 1024
        # Memory of its own, apart from the pages of the libraries it runs.
        self.anon_mb = int(status["RssAnon"].split()[0]) / 1024
        self.targets = {}
        for fd in self.fds:
            try:
                self.targets[fd] = os.readlink(f"/proc/{pid}/fd/{fd}")
            except FileNotFoundError:
                pass

    def __repr__(self):
        return (f"{len(self.fds)} descriptors, {self.threads} threads, {self.rss_mb:.1f} MB resident "
                f"({self.anon_mb:.1f} MB anonymous)")

    def same_handles(self, other):
        return len(self.fds) == len(other.fds) and self.threads == other.threads


def settled(pid, baseline, timeout=10):
    """The process's resources once they match the baseline's descriptor and
    thread counts, or as they are when the timeout is over (library threads
    may end a moment after the call's teardown)."""
    deadline = time.monotonic() + timeout
    while True:
        now = Resources(pid)
        if now.same_handles(baseline) or time.monotonic() > deadline:
            return now
        time.sleep(0.2)


def assert_nothing_left(pid, baseline, what):
    now = settled(pid, baseline)
    assert now.same_handles(baseline), (
        f"{what}: the server holds {now}, {baseline} before; descriptors then {baseline.targets}, now {now.targets}")
    return now


def sanitized(pid):
    """Whether the process runs with a sanitizer runtime (its allocator keeps
    freed memory in quarantine, so resident memory tells nothing there)."""
    with open(f"/proc/{pid}/maps") as f:
        return any(lib in f.read() for lib in ("libasan", "libtsan", "libubsan"))


# ---------------------------------------------------------------------------
# Two hosts: network namespaces joined by a veth pair, each side its own host
# name and hosts file.

class SharedDisplay(Display):
    """A private display that processes in other network namespaces reach
    too. These find an X server by its socket file alone (the abstract socket
    is per namespace), and Xvfb servers of tests in other namespaces, each
    taking the lowest number free in its own, replace that file at will: a
    random high display number keeps the file ours."""

    def start(self):
        for _ in range(20):
            number = random.randrange(100, 10000)
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            read_fd, write_fd = os.pipe()
            self.proc = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_fd), "-screen", "0",
                                          self.size, "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_fd)
            with os.fdopen(read_fd, "rb") as ready:
                shown = ready.readline().strip()
            if shown:
                self.display = ":" + shown.decode()
                return self
            self.proc.wait()
        raise AssertionError("no free display number")


SERVER_ADDRESS = "198.51.100.1"
CLIENT_ADDRESS = "198.51.100.2"


def ip(*args):
    subprocess.run(["ip", *args], check=True)


class TwoHosts:
    """hosta (the server's, SERVER_ADDRESS) and hostb (CLIENT_ADDRESS)."""

    def __init__(self):
        tag = uuid.uuid4().hex[:8]
        self.namespaces = {"hosta": f"zsa{tag}", "hostb": f"zsb{tag}"}
        self.link = (f"zva{tag}", f"zvb{tag}")
        self.hosts = None

    def start(self):
        try:
            for namespace in self.namespaces.values():
                ip("netns", "add", namespace)
            ip("link", "add", self.link[0], "type", "veth", "peer", "name", self.link[1])
            for host, link, address in [("hosta", self.link[0], SERVER_ADDRESS),
                                        ("hostb", self.link[1], CLIENT_ADDRESS)]:
                namespace = self.namespaces[host]
                ip("link", "set", link, "netns", namespace)
                ip("-n", namespace, "addr", "add", f"{address}/24", "dev", link)
                ip("-n", namespace, "link", "set", link, "up")
                ip("-n", namespace, "link", "set", "lo", "up")
            with tempfile.NamedTemporaryFile("w", prefix="zentaro-hosts-", delete=False) as hosts:
                hosts.write(f"127.0.0.1 localhost\n{SERVER_ADDRESS} hosta\n{CLIENT_ADDRESS} hostb\n")
            self.hosts = hosts.name
        except BaseException:
            self.stop()
            raise
        return self

    def shape(self, rate):
        """Limits the link to `rate` (a tc rate, "5mbit") each way, as a
        token bucket on each end of it."""
        for host, link in zip(("hosta", "hostb"), self.link):
            subprocess.run(["tc", "-n", self.namespaces[host], "qdisc", "replace", "dev", link, "root", "tbf", "rate",
                            rate, "burst", "64kb", "latency", "50ms"], check=True)

    def sent_bytes(self, host):
        """Bytes the host has sent on the link so far."""
        out = subprocess.run(["ip", "-n", self.namespaces[host], "-s", "link", "show", self.link[host == "hostb"]],
                             check=True, capture_output=True, text=True).stdout.split("\n")
        tx = next(i for i, line in enumerate(out) if line.strip().startswith("TX:"))
        return int(out[tx + 1].split()[0])

    def prefix(self, host):
        """The command prefix that runs a program on the host."""
        return ["ip", "netns", "exec", self.namespaces[host], "unshare", "--uts", "--mount", "sh", "-c",
                'mount --bind "$0" /etc/hosts && hostname "$1" && exec "$2"', self.hosts, host]

    def stop(self):
        for namespace in self.namespaces.values():
            subprocess.run(["ip", "netns", "del", namespace], stderr=subprocess.DEVNULL)
        if self.hosts:
            os.unlink(self.hosts)
            self.hosts = None


class HostParties:
    """Zentaro processes on the two hosts, each with the devices of a party
    of the rig and the display."""

    def __init__(self, display, rig, hosts):
        self.display, self.rig, self.hosts = display, rig, hosts
        self.processes = []

    def start(self, host, name, party, tint):
        """A process at its role prompt."""
        process = zp.Zentaro(name=name, env=party_env(self.display, self.rig, party, tint),
                             argv_prefix=self.hosts.prefix(host))
        self.processes.append(process)
        process.expect(ROLE_PROMPT, 30)
        return process

    def server(self):
        """The server on hosta (party a), waiting for callers."""
        server = self.start("hosta", "server", "a", TINT["server"])
        server.send("s")
        server.expect(f"  HostName : hosta\r\nIP Address : {SERVER_ADDRESS}\r\n")
        server.expect(WAITING)
        return server

    def caller(self, host, name, party, tint, address):
        """A client that has typed the address and connected."""
        client = self.start(host, name, party, tint)
        client.send("c")
        client.expect(ADDRESS_PROMPT)
        client.wait_line_mode()
        client.send(address + "\n")
        client.expect(f"Connection with {address} Start!", 30)
        return client

    def kill_all(self):
        for process in self.processes:
            process.kill()


# ---------------------------------------------------------------------------
# A scripted caller: negotiates on the control connection like a client,
# then carries its streams itself, so that a test can break one of them.

STREAM_PORTS = [50818, 50819, 50820, 50821, 50822, 50823]
STREAM_NAMES = ["server image", "server audio", "server message", "client image", "client audio",
                "client message"]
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
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection((self.host, STREAM_PORTS[self.byte]), timeout=timeout)
                return
            except ConnectionRefusedError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.03)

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
        return since(server, mark)
    finally:
        caller.close()
