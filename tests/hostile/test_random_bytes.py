"""Random bytes on every port of the real server, which offers all six
streams (camera stand-in, sound rig, private display): stream ports that
belong to no call refuse connections; in a call with every stream, random
bytes on each stream and on the control connection end the call with the
receivers' refusals only, no control byte reaches the console, and the
server serves the next caller."""

import contextlib
import os
import random
import socket
import threading
import time
import unittest

from zenkit.display import Display
from zenkit.env import STANDIN, preload
from zenkit.hostile import ServerTest
from zenkit.peer import STREAM_PORTS, drain, marked
from zenkit.sound import SoundRig
from zenkit.texts import report

EVERY_STREAM = [1] * 6
# Seeds per run: the first fixed, the others new each run.
SEEDS = 3
REFUSALS = [report(text) for text in ["imageInfo.cols < 1 || imageInfo.rows < 1", "!isMatrixType(imageInfo.type)",
                                      "frameTooLarge(imageInfo)", "::strnlen(recvMsg, MAXSTRLEN) == MAXSTRLEN"]]


class RandomBytes(ServerTest):
    @classmethod
    def server_env(cls):
        cls.display = cls.enterClassContext(Display())
        cls.rig = cls.enterClassContext(SoundRig(parties=("a",)))
        return {**cls.rig.env("a"), **cls.display.env(), **preload(STANDIN)}

    def test_stream_ports_of_no_call_refuse(self):
        for port in STREAM_PORTS:
            with self.subTest(port=port):
                with self.assertRaises(ConnectionRefusedError):
                    socket.create_connection(("127.0.0.1", port), timeout=5).close()

    def test_random_bytes_on_every_port(self):
        # A fixed seed, then fresh ones; each is printed, so that a failure
        # can be replayed (RANDOM_BYTES_SEEDS=seed,seed,...).
        seeds = os.environ.get("RANDOM_BYTES_SEEDS")
        seeds = ([int(seed) for seed in seeds.split(",")] if seeds
                 else [50817] + [random.randrange(2**32) for _ in range(SEEDS - 1)])
        for seed in seeds:
            print(f"random bytes seed {seed}", flush=True)
            with self.subTest(seed=seed):
                self.random_bytes_on_every_port(random.Random(seed))

    def random_bytes_on_every_port(self, rng):
        caller = self.caller(name=bytes(rng.getrandbits(8) for _ in range(64)))
        self.assertEqual(caller.offer, marked(EVERY_STREAM), "the server does not offer every stream")
        caller.answer(EVERY_STREAM)
        # Less than a block on the control connection, which the server's
        # watch of the call must not wait for.
        caller.control.send(bytes(rng.getrandbits(8) for _ in range(7)))
        streams = [caller.stream(byte) for byte in range(6)]
        time.sleep(1)
        for sock in streams:
            junk = bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 3000)))
            # A stream the server has refused and closed may refuse these.
            with contextlib.suppress(OSError):
                sock.sendall(junk)
                sock.shutdown(socket.SHUT_WR)
        # Whatever the server's senders send is read, so none of them waits.
        readers = [threading.Thread(target=drain, args=(sock, 60), daemon=True) for sock in streams]
        for reader in readers:
            reader.start()
        self.call_ends(allowed=REFUSALS, timeout=60)
        for reader in readers:
            reader.join(30)
        self.next_caller_is_served()


if __name__ == "__main__":
    unittest.main(verbosity=2)
