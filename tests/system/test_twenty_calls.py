"""Twenty calls in a row against one server process, each between real
processes with every device and every stream, each ended with q by the
client: after the last call the server holds as many descriptors and
threads as after the first, and about as much resident memory."""

import time
import unittest

from zenkit import process as zp
from zenkit.parties import answer_all, call_both, served, shown_on_failure, since
from zenkit.resources import Resources, sanitized, settled
from zenkit.texts import WAITING, reports

CALLS = 20
# Library caches (fonts among them) settle over the first calls, by about
# 3 MB; a leak grows with every call. So the last ten calls may add little:
# a leaked frame per call would add about 9 MB there, a leaked recogniser
# model 100 MB per call. A second heap, taken by a thread before the server
# has every thread share the main one, keeps the most a call used and grew
# the whole run by 8 to 19 MB in steps, one run in two.
SETTLED_AFTER = CALLS // 2
RSS_GROWTH_MB = 6
RSS_MARGIN_MB = 8


def one_call(server, env):
    mark = len(server.text())
    client = zp.start_client("localhost", env=env)
    try:
        with shown_on_failure(server, client):
            answer_all(client)
            call_both(server, client)
            client.send("q")
            assert client.wait_exit(30) == 0
            server.expect(WAITING, 30)
            for text in (since(server, mark), client.text()):
                assert not reports(text), text
    finally:
        client.kill()


class TwentyCalls(unittest.TestCase):
    def test_twenty_calls(self):
        with served() as (server, client_env, _):
            pid = server.proc.pid
            after = []
            started = time.monotonic()
            for call in range(CALLS):
                one_call(server, client_env)
                time.sleep(0.5)
                after.append(Resources(pid))
                print(f"after call {call + 1}: {after[-1]}")
            print(f"{CALLS} calls in {time.monotonic() - started:.0f} s")
            # A library thread may end a moment after the teardown.
            first, last = after[0], settled(pid, after[0])
            assert len(last.fds) == len(first.fds), (
                f"descriptors after the first call {first.targets}, after the last {last.targets}")
            assert last.threads == first.threads, f"{first.threads} threads after the first call, {last.threads} after the last"
            if sanitized(pid):
                print("resident memory not compared: the sanitizer's allocator keeps freed memory")
            else:
                settled_at = after[SETTLED_AFTER - 1]
                assert last.rss_mb <= settled_at.rss_mb + RSS_GROWTH_MB, (
                    f"resident memory grew over the last calls: {settled_at} -> {last}")
                assert last.rss_mb <= first.rss_mb + RSS_MARGIN_MB, f"resident memory grew: {first} -> {last}"


if __name__ == "__main__":
    unittest.main(verbosity=2)
