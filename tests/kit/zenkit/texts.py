"""What the program writes on its console, as a terminal shows it (every
line end arrives as CR LF), and the patterns that read it."""

import re
import socket

HOST = socket.gethostname()

BANNER = "*** Zentaro++ Ver.3.0 ***\r\n\r\n"
ROLE_PROMPT = "Please Input [S]erver or [C]lient : "
ADDRESS_PROMPT = "Server IP Address ( or HostName ) ? : "
CLEAR40 = "\r" + " " * 40 + "\r"
CLEAR20 = "\r" + " " * 20 + "\r"
WAITING = "Waiting for Connection with Somebody..."
# The wait as it follows what came before it: on a line of its own.
WAITING_LINE = "\r\n" + WAITING
SERVER_HEADER = "Send   Send   Send   Recv   Recv   Recv"
CLIENT_HEADER = "Recv   Recv   Recv   Send   Send   Send"
TABLE_LINE = "Image  Audio  Mssag  Image  Audio  Mssag"
TABLE_TOP = TABLE_LINE + "\r\n" + "-" * 40 + "\r\n"
ALL_STREAMS = "  o      o      o      o      o      o"
RECEIVE_ONLY = "  o      o      o      x      x      x"
NO_CAMERA = "WARNING : Not Found Camera\r\n"
NO_DISPLAY = "WARNING : Cannot Open Display\r\n"
NO_AUDIO = "WARNING : Cannot Open Audio Device\r\n"
NO_CAPTURE = "WARNING : Cannot Open Audio Capture Device\r\n"
SAME_HOST = "WARNING : Server and Client on the Same Host ( Receive Only )\r\n"
NO_DATA = "ERROR : No Data Exchanged\r\n"
YES_NO = "\r\nPlease Input [Y]es or [N]o ...\r\n"
# The six questions in the order a client asks them.
QUESTIONS = ["Receive Image   ? : ", "Receive Audio   ? : ", "Receive Message ? : ",
             "Send    Image   ? : ", "Send    Audio   ? : ", "Send    Message ? : "]
# Any of the questions; group 1 is its stream.
QUESTION = re.compile(r"(?:Receive|Send   ) (Image|Audio|Message) +\? : ")
PROMPT = "<< Please Speak >>"

COMPLETE = re.compile(r"Connection with [^\r\n]* Complete!")
ERROR_LINE = re.compile(r"ERROR: [^\r\n]*")
# Control bytes a terminal obeys: C0 (ESC above all), DEL, and C1 in UTF-8.
TERMINAL_CONTROLS = re.compile(rb"[\x00-\x07\x0b\x0c\x0e-\x1f\x7f]|\xc2[\x80-\x9f]")


def report(condition):
    """A report line of an error with this condition text, caught by the
    host that ran the stream."""
    return re.compile(r"ERROR: \w+:\d+: " + re.escape(condition) + r" \(catched at C(Server|Client):\d+\)")


def reports(text):
    """The error reports in a process's text."""
    return ERROR_LINE.findall(text)


def row(selection):
    """The table row: a mark under the third character of each column."""
    return "    ".join("  " + ("o" if byte else "x") for byte in selection)


def table(header, selection):
    return CLEAR20[:-1] + "\r\n" + header + "\r\n" + TABLE_TOP + row(selection) + "\r\n\r\n"


# The line after the table in a call between our peers (encrypted); the
# code, random per call, is its group.
SECURITY_CODE = re.compile(r"Security Code : (\d{5} \d{5})\r\n")


def complete(name):
    return "\r" + " " * 18 + "\r\r\nConnection with " + name + " Complete!\r\n"


def server_started(address="127.0.0.1", host=HOST):
    """The server's console from the role key up to its first wait for a caller."""
    return (CLEAR40 + "Server Program Start!\r\n" + f"  HostName : {host}\r\n" + f"IP Address : {address}\r\n"
            + WAITING_LINE)
