"""Waiting for a condition that a test cannot be told about."""

import time


def wait_for(condition, timeout, what, on_failure=None, pause=0.2):
    """condition()'s first true result, checked every `pause` seconds; fails
    with "`what` within `timeout`s" (after on_failure()) when none comes."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            if on_failure:
                on_failure()
            raise AssertionError(f"{what} within {timeout}s")
        time.sleep(pause)
