"""Callers that stall a server that has every device: one that connects and
says nothing, and one that negotiates every stream and then opens none of
them, and hangs up or stays. Each time the server ends the call by itself
or promptly after the hang-up, keeps no thread or descriptor of it, and
serves the next caller."""

import re
import time
import unittest

from zenkit.parties import served, shown_on_failure, since
from zenkit.peer import ControlPeer
from zenkit.resources import Resources, assert_nothing_left
from zenkit.scripted import ScriptedCaller, scripted_call
from zenkit.texts import ALL_STREAMS, WAITING, reports

ACCEPT_TIMEOUT = 20  # CServer::STREAM_ACCEPT_TIMEOUT_MS
NAME_TIMEOUT = 10  # CZentaroServer::NAME_TIMEOUT_MS


def negotiated_without_streams(server):
    caller = ScriptedCaller()
    caller.negotiate()
    caller.next_exchange()
    # The call runs, its runners waiting for their connections.
    server.expect(ALL_STREAMS, 30)
    return caller


def run(server):
    pid = server.proc.pid
    text = scripted_call(server)
    assert "ERROR" not in text, text
    time.sleep(1)
    baseline = Resources(pid)
    print(f"after an ordinary call: {baseline}")

    # Connects and says nothing: given up after the name's time limit.
    mark = len(server.text())
    silent = ControlPeer.connect()
    try:
        server.expect(WAITING, NAME_TIMEOUT + 20)
        assert silent.at_end(5), "the silent caller's connection stayed open"
    finally:
        silent.close()
    assert re.search(r"ERROR: IHost:\d+: result == SOCKET_ERROR \(catched at CZentaroServer:\d+\) "
                     r"0x0000006E Connection timed out", since(server, mark)), since(server, mark)
    assert_nothing_left(pid, baseline, "silent caller")
    print("a caller that says nothing: ok")

    # Negotiates every stream, opens none and hangs up: the runners that
    # wait for their connections are released at once, without a report.
    mark = len(server.text())
    caller = negotiated_without_streams(server)
    try:
        hung_up = time.monotonic()
        caller.hang_up()
        server.expect("Complete!", 10)
        server.expect(WAITING, 10)
        took = time.monotonic() - hung_up
        assert took < 5, f"the teardown took {took:.1f} s"
        assert caller.control.at_end(5)
    finally:
        caller.close()
    assert "ERROR" not in since(server, mark), since(server, mark)
    assert_nothing_left(pid, baseline, "caller without streams that hangs up")
    print(f"a caller that opens no stream and hangs up: torn down in {took:.1f} s")

    # Negotiates every stream, opens none and stays: the server stops
    # waiting for the streams and ends the call itself.
    mark = len(server.text())
    caller = negotiated_without_streams(server)
    try:
        negotiated = time.monotonic()
        assert caller.control.at_end(ACCEPT_TIMEOUT + 20), "the server still waits for the streams"
        server.expect("Complete!", 10)
        server.expect(WAITING, 10)
        took = time.monotonic() - negotiated
    finally:
        caller.close()
    found = reports(since(server, mark))
    assert found, since(server, mark)
    for report in found:
        assert re.fullmatch(r"ERROR: CServer:\d+: clientSock == INVALID_SOCKET \(catched at CServer:\d+\) "
                            r"0x0000006E Connection timed out", report), report
    assert_nothing_left(pid, baseline, "caller without streams that stays")
    print(f"a caller that opens no stream and stays: call ended after {took:.1f} s")

    text = scripted_call(server)
    assert "ERROR" not in text, text
    assert_nothing_left(pid, baseline, "the next call")
    print("the next caller is served: ok")


class SilentCallers(unittest.TestCase):
    def test_silent_callers(self):
        with served() as (server, _, _), shown_on_failure(server):
            run(server)


if __name__ == "__main__":
    unittest.main(verbosity=2)
