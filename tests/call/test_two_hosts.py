"""Server and client as two hosts, each in a network namespace of its own
joined by a veth pair, each with its own host name and hosts file."""

import os
import subprocess
import tempfile
import unittest
import uuid

from callkit import *

SERVER_ADDRESS = "198.51.100.1"
CLIENT_ADDRESS = "198.51.100.2"


def ip(*args):
    subprocess.run(["ip", *args], check=True)


class TwoHosts(CallTest):
    def setUp(self):
        super().setUp()
        tag = uuid.uuid4().hex[:8]
        self.namespaces = {"hosta": f"zena{tag}", "hostb": f"zenb{tag}"}
        self.addCleanup(self.remove_namespaces)
        for namespace in self.namespaces.values():
            ip("netns", "add", namespace)
        ip("link", "add", f"va{tag}", "type", "veth", "peer", "name", f"vb{tag}")
        for host, link, address in [("hosta", f"va{tag}", SERVER_ADDRESS), ("hostb", f"vb{tag}", CLIENT_ADDRESS)]:
            namespace = self.namespaces[host]
            ip("link", "set", link, "netns", namespace)
            ip("-n", namespace, "addr", "add", f"{address}/24", "dev", link)
            ip("-n", namespace, "link", "set", link, "up")
            ip("-n", namespace, "link", "set", "lo", "up")
        hosts = tempfile.NamedTemporaryFile("w", prefix="zentaro-hosts-", delete=False)
        hosts.write(f"127.0.0.1 localhost\n{SERVER_ADDRESS} hosta\n{CLIENT_ADDRESS} hostb\n")
        hosts.close()
        self.hosts = hosts.name
        self.addCleanup(os.unlink, self.hosts)

    def remove_namespaces(self):
        for namespace in self.namespaces.values():
            subprocess.run(["ip", "netns", "del", namespace], stderr=subprocess.DEVNULL)

    def on_host(self, host, name):
        """A zentaro process on one of the two hosts."""
        prefix = ["ip", "netns", "exec", self.namespaces[host], "unshare", "--uts", "--mount", "sh", "-c",
                  'mount --bind "$0" /etc/hosts && hostname "$1" && exec "$2"', self.hosts, host]
        return self.process(name=name, env=NO_DEVICES, argv_prefix=prefix)

    def test_each_host_shows_its_own_name_and_address(self):
        server = self.on_host("hosta", "server")
        server.expect(ROLE_PROMPT)
        server.send("s")
        self.expect_exact(server, server_started(SERVER_ADDRESS, "hosta"))
        for typed in ["hosta", SERVER_ADDRESS]:
            with self.subTest(typed=typed):
                client = self.on_host("hostb", "client")
                client.expect(ROLE_PROMPT)
                client.send("c")
                client.expect(ADDRESS_PROMPT)
                client.wait_line_mode()
                client.send(typed + "\n")
                self.assertEqual(client.wait_exit(30), 0, client.text())
                # A different host: the send questions' device checks follow.
                self.assertEqual(client.text()[client.mark:],
                                 typed + "\r\n" + f"Connection with {typed} Start!\r\n" + YES_NO + "Please wait..."
                                 + CLEAR20 + NO_CAMERA + NO_AUDIO + "Please wait..." + table(CLIENT_HEADER, [0] * 6)
                                 + NO_DATA)
                self.expect_exact(server, CLEAR40 + "Connection with hostb Start!\r\nPlease wait..." + NO_DISPLAY
                                  + NO_AUDIO + NO_AUDIO + table(SERVER_HEADER, [0] * 6) + NO_DATA + WAITING)


if __name__ == "__main__":
    unittest.main()
