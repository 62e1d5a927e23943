"""Server and client as two hosts, each in a network namespace of its own
joined by a veth pair, each with its own host name and hosts file."""

import unittest

from zenkit.calltest import CallTest
from zenkit.env import NO_SOUND
from zenkit.hosts import SERVER_ADDRESS, TwoHosts
from zenkit.texts import (ADDRESS_PROMPT, CLEAR20, CLEAR40, CLIENT_HEADER, NO_AUDIO, NO_CAMERA, NO_DATA, NO_DISPLAY,
                          ROLE_PROMPT, SERVER_HEADER, WAITING_LINE, YES_NO, server_started, table)


class OnTwoHosts(CallTest):
    def setUp(self):
        super().setUp()
        self.hosts = self.enterContext(TwoHosts())

    def on_host(self, host, name):
        """A zentaro process on one of the two hosts."""
        return self.process(name=name, env=NO_SOUND, argv_prefix=self.hosts.prefix(host))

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
                                 typed + "\r\n" + f"Connection with {typed} Start!\r\n" + YES_NO + NO_DISPLAY
                                 + "Please wait..." + CLEAR20 + NO_CAMERA + NO_AUDIO + "Please wait..."
                                 + table(CLIENT_HEADER, [0] * 6) + NO_DATA)
                self.expect_exact(server, CLEAR40 + "Connection with hostb Start!\r\nPlease wait..." + NO_DISPLAY
                                  + NO_CAMERA + NO_AUDIO + NO_AUDIO + table(SERVER_HEADER, [0] * 6) + NO_DATA
                                  + WAITING_LINE)


if __name__ == "__main__":
    unittest.main()
