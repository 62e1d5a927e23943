"""Two hosts: network namespaces joined by a veth pair, each side its own
host name and hosts file."""

import ctypes
import os
import socket
import subprocess
import tempfile
import threading
import uuid

CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)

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
                # The call ports never go to an outgoing connection, which
                # would keep the server from binding them.
                ip("netns", "exec", namespace, "sysctl", "-qw", "net.ipv4.ip_local_reserved_ports=50817-50823")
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

    def socket_in(self, host):
        """A TCP socket made on the host; it stays there. Made on a thread of
        its own, which alone enters the host's namespace."""
        made = {}

        def make():
            with open(f"/var/run/netns/{self.namespaces[host]}") as handle:
                if _libc.setns(handle.fileno(), CLONE_NEWNET) != 0:
                    raise OSError(ctypes.get_errno(), "setns")
            made["sock"] = socket.socket(socket.AF_INET, socket.SOCK_STREAM)

        thread = threading.Thread(target=make)
        thread.start()
        thread.join()
        return made["sock"]

    def stop(self):
        for namespace in self.namespaces.values():
            subprocess.run(["ip", "netns", "del", namespace], stderr=subprocess.DEVNULL)
        if self.hosts:
            os.unlink(self.hosts)
            self.hosts = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
