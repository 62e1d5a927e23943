"""The call tests' base: processes on a machine without camera or sound,
killed whatever happened, and exact console output checked."""

import unittest

from zenkit.process import Zentaro, start_client, start_server
from zenkit.env import NO_SOUND


class CallTest(unittest.TestCase):
    """Kills every process a test started, whatever happened."""

    def setUp(self):
        self.processes = []
        self.closables = []

    def tearDown(self):
        for process in self.processes:
            process.kill()
        for closable in self.closables:
            closable.close()

    def track(self, closable):
        """Closes a scripted peer's socket at the end of the test."""
        self.closables.append(closable)
        return closable

    def server(self, env=NO_SOUND):
        server = start_server(env=env)
        self.processes.append(server)
        return server

    def client(self, address, env=NO_SOUND):
        client = start_client(address, env=env)
        self.processes.append(client)
        return client

    def process(self, **kwargs):
        process = Zentaro(**kwargs)
        self.processes.append(process)
        return process

    def ask(self, client, question, yes):
        """The question comes next; the answer key is echoed as Yes or No."""
        self.expect_exact(client, question)
        client.send("y" if yes else "n")
        self.expect_exact(client, ("Yes" if yes else "No") + "\r\n")

    def expect_exact(self, process, text, timeout=30):
        """The next output of the process is exactly `text`."""
        start = process.mark
        process.expect(text, timeout)
        self.assertEqual(process.text()[start:process.mark], text)
