"""Runs a command with party "a" of a private sound server as its default
devices, a sample counter playing into a's microphone all along (each
sample is the previous one plus 1, wrapping at 16 bits, so a receiver can
tell a lost or repeated sample), or, with --no-server, with no sound server
at all. Exits with the command's status.

usage: python3 -m zenkit.with_sound_rig [--no-server] command [args...]"""

import array
import os
import subprocess
import sys
import tempfile

from zenkit.env import no_sound_server
from zenkit.sound import SoundRig

COUNTER_SECONDS = 300


def counter_samples(seconds):
    period = array.array("h", (i - 32768 for i in range(65536))).tobytes()
    repeats = seconds * 44100 // 65536 + 1
    return period * repeats


def selects_tests(command):
    """A GoogleTest filter that selects nothing passes: it must select a test."""
    if not any(arg.startswith("--gtest_filter=") for arg in command):
        return True
    listed = subprocess.run(command + ["--gtest_list_tests"], capture_output=True, text=True).stdout
    if any(line.startswith("  ") for line in listed.splitlines()):
        return True
    print(f"{' '.join(command)}: the filter selects no test", file=sys.stderr)
    return False


def main(argv):
    command = argv[1:] if argv and argv[0] == "--no-server" else argv
    if not selects_tests(command):
        return 1
    if argv and argv[0] == "--no-server":
        with tempfile.TemporaryDirectory(prefix="zentaro-nosound-") as scratch:
            env = dict(os.environ, **no_sound_server(scratch))
            return subprocess.run(argv[1:], env=env).returncode
    with SoundRig(parties=("a",)) as rig:
        rig.feeders["a"].play(counter_samples(COUNTER_SECONDS))
        return subprocess.run(argv, env=dict(os.environ, **rig.env("a"))).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
