"""The command line of the real program on a terminal: no arguments start
the dialogue as ever; --help and --version print and end with 0, leaving
the terminal as it was; anything else is refused with a hint and 2."""

import subprocess
import unittest

from zenkit.calltest import CallTest
from zenkit.env import NO_SOUND
from zenkit.process import BINARY
from zenkit.texts import BANNER, ROLE_PROMPT

USAGE_START = "Usage: zentaro [--help | --version]\r\n"
HINT = "\r\nTry 'zentaro --help' for more information.\r\n"


class CommandLine(CallTest):
    def test_no_arguments_start_the_dialogue(self):
        process = self.process(env=NO_SOUND)
        process.expect(ROLE_PROMPT)
        process.settle(0.5)
        self.assertEqual(process.text(), BANNER + ROLE_PROMPT)

    def test_each_command_line(self):
        cases = [
            # arguments, exit status, how the output starts, how it ends
            (["--help"], 0, USAGE_START, "See zentaro(1) for the dialogue, the ports and the devices.\r\n"),
            (["-h"], 0, USAGE_START, "See zentaro(1) for the dialogue, the ports and the devices.\r\n"),
            (["--version"], 0, "Zentaro++ 3.0\r\n", "Zentaro++ 3.0\r\n"),
            (["-V"], 0, "Zentaro++ 3.0\r\n", "Zentaro++ 3.0\r\n"),
            (["--verbose"], 2, "zentaro: unrecognized option '--verbose'" + HINT, HINT),
            (["-s"], 2, "zentaro: unrecognized option '-s'" + HINT, HINT),
            (["192.0.2.10"], 2, "zentaro: unexpected argument '192.0.2.10'" + HINT, HINT),
            (["--help", "--version"], 2, "zentaro: too many arguments" + HINT, HINT),
        ]
        for args, status, start, end in cases:
            with self.subTest(args=args):
                process = self.process(env=NO_SOUND, args=args)
                self.assertEqual(process.wait_exit(), status, process.text())
                self.assertTrue(process.text().startswith(start), process.text())
                self.assertTrue(process.text().endswith(end), process.text())
                self.assertNotIn(ROLE_PROMPT, process.text())
                self.assertEqual(process.modes(), process.initial_modes)

    def test_usage_goes_to_standard_output_and_a_refusal_to_standard_error(self):
        for args, stream in [(["--help"], "stdout"), (["--version"], "stdout"), (["--bogus"], "stderr")]:
            with self.subTest(args=args):
                run = subprocess.run([BINARY, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                     timeout=20)
                written = {"stdout": run.stdout, "stderr": run.stderr}
                self.assertNotEqual(written.pop(stream), "")
                self.assertEqual(list(written.values()), [""])


if __name__ == "__main__":
    unittest.main()
