"""What the call tests share: the console texts as a terminal shows them
(every line end arrives as CR LF), and a machine without camera or sound."""

import socket
import unittest

import zentaro_pty

# No sound server to reach and no other OpenAL backend: both audio checks
# fail at once, the same on every machine.
NO_DEVICES = {"ALSOFT_DRIVERS": "pulse", "PULSE_SERVER": "unix:/nonexistent/zentaro-no-sound"}
# OpenAL's null backend: a playback device and no capture device, like a
# machine with speakers and no microphone.
SINK_ONLY = {"ALSOFT_DRIVERS": "null"}

HOST = socket.gethostname()

BANNER = "*** Zentaro++ Ver.3.0 ***\r\n\r\n"
ROLE_PROMPT = "Please Input [S]erver or [C]lient : "
CLEAR40 = "\r" + " " * 40 + "\r"
CLEAR20 = "\r" + " " * 20 + "\r"
ADDRESS_PROMPT = "Server IP Address ( or HostName ) ? : "
WAITING = "\r\nWaiting for Connection with Somebody..."
SERVER_HEADER = "Send   Send   Send   Recv   Recv   Recv"
CLIENT_HEADER = "Recv   Recv   Recv   Send   Send   Send"
NO_CAMERA = "WARNING : Not Found Camera\r\n"
NO_DISPLAY = "WARNING : Cannot Open Display\r\n"
NO_AUDIO = "WARNING : Cannot Open Audio Device\r\n"
NO_CAPTURE = "WARNING : Cannot Open Audio Capture Device\r\n"
SAME_HOST = "WARNING : Server and Client on the Same Host ( Receive Only )\r\n"
NO_DATA = "ERROR : No Data Exchanged\r\n"
YES_NO = "\r\nPlease Input [Y]es or [N]o ...\r\n"


def row(selection):
    """The table row: a mark under the third character of each column."""
    return "    ".join("  " + ("o" if byte else "x") for byte in selection)


def table(header, selection):
    return (CLEAR20[:-1] + "\r\n" + header + "\r\n" + "Image  Audio  Mssag  Image  Audio  Mssag\r\n"
            + "-" * 40 + "\r\n" + row(selection) + "\r\n\r\n")


def complete(name):
    return "\r" + " " * 18 + "\r\r\nConnection with " + name + " Complete!\r\n"


def server_started(address="127.0.0.1", host=HOST):
    """The server's console from the role key up to its first wait for a caller."""
    return (CLEAR40 + "Server Program Start!\r\n" + f"  HostName : {host}\r\n" + f"IP Address : {address}\r\n"
            + WAITING)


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

    def server(self, env=NO_DEVICES):
        server = zentaro_pty.start_server(env=env)
        self.processes.append(server)
        return server

    def client(self, address, env=NO_DEVICES):
        client = zentaro_pty.start_client(address, env=env)
        self.processes.append(client)
        return client

    def process(self, **kwargs):
        process = zentaro_pty.Zentaro(**kwargs)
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
