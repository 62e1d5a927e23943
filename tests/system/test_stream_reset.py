"""The connection of one stream reset (closed with SO_LINGER 0) by the
caller while the other five run, for each of the six streams in turn, against
one server that has every device: the server reports the broken stream,
ends the rest of the call in order (every other stream of the caller sees
its end), keeps no thread or descriptor of the call and serves the next
caller."""

import re
import time
import unittest

from zenkit.parties import served, shown_on_failure
from zenkit.peer import STREAM_NAMES
from zenkit.resources import Resources, assert_nothing_left
from zenkit.scripted import scripted_call
from zenkit.texts import reports


def reset_one(byte):
    def end(caller):
        caller.streams[byte].reset()
        # The server ends every other stream itself, each in order.
        others = {b: s for b, s in caller.streams.items() if b != byte}
        caller.streams = others
        caller.wait_streams_ended()
        for b, stream in others.items():
            assert stream.error is None, f"{STREAM_NAMES[b]}: {stream.error}"
    return end


def run(server):
    pid = server.proc.pid
    text = scripted_call(server)
    assert "ERROR" not in text, text
    time.sleep(1)
    baseline = Resources(pid)
    print(f"after an ordinary call: {baseline}")

    for byte, name in enumerate(STREAM_NAMES):
        started = time.monotonic()
        text = scripted_call(server, reset_one(byte))
        found = reports(text)
        # The broken stream's runner reports its failed send or receive.
        assert len(found) == 1, text
        assert re.search(r"ERROR: IHost:\d+: result == SOCKET_ERROR \(catched at CServer:\d+\) 0x000000"
                         r"(68 Connection reset by peer|20 Broken pipe)", found[0]), found[0]
        assert_nothing_left(pid, baseline, f"{name} reset")
        print(f"{name} reset: call ended in {time.monotonic() - started:.1f} s, {found[0]}")

    text = scripted_call(server)
    assert "ERROR" not in text, text
    assert_nothing_left(pid, baseline, "the next call")
    print("the next caller is served: ok")


class StreamReset(unittest.TestCase):
    def test_stream_reset(self):
        with served() as (server, _, _), shown_on_failure(server):
            run(server)


if __name__ == "__main__":
    unittest.main(verbosity=2)
