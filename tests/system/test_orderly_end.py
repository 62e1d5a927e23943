"""SIGTERM ends a server in order: after calls with every stream, ended by
the client's q, a last call runs when the server gets SIGTERM. Both sides
end it as after q (the client sees a normal end and exits 0), and the server
frees everything and exits 0; under AddressSanitizer, LeakSanitizer looks at
it then and finds nothing."""

import os
import signal
import unittest

from zenkit import process as zp
from zenkit.parties import answer_all, call_both, served, shown_on_failure, since
from zenkit.texts import WAITING, reports

CALLS = 3


def one_call(server, env, end_by_client=True):
    mark = len(server.text())
    client = zp.start_client("localhost", env=env)
    try:
        with shown_on_failure(server, client):
            answer_all(client)
            call_both(server, client)
            if end_by_client:
                client.send("q")
                server.expect(WAITING, 30)
            else:
                os.kill(server.proc.pid, signal.SIGTERM)
                assert server.wait_exit(30) == 0, "the server did not exit 0 on SIGTERM"
            client.expect("Connection with localhost Complete!", 30)
            assert client.wait_exit(30) == 0
            for text in (since(server, mark), client.text()):
                assert not reports(text), text
    finally:
        client.kill()


class OrderlyEnd(unittest.TestCase):
    def test_orderly_end(self):
        with served() as (server, client_env, _):
            for _ in range(CALLS):
                one_call(server, client_env)
            one_call(server, client_env, end_by_client=False)
            # The call's end, and no wait for another caller.
            assert server.text().rstrip("\r\n").endswith("Connection with zentaro-e2e Complete!"), server.text()[-300:]
            assert server.modes() == server.initial_modes, "terminal modes not restored"
        print(f"{CALLS} calls ended by q, one by SIGTERM: ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
