"""Captions over the pictures in a video call between two real zentaro
processes (camera stand-ins, sound rig, private display): a sentence shows
in red at the bottom centre of the speaker's "Send Image" and of the peer's
"Recv Image", and is gone about three seconds later."""

import contextlib
import time
import unittest

from zenkit.display import Display
from zenkit.env import camera
from zenkit.parties import TINT
from zenkit.screen import Picture, Screen, Windows, bounding_box, is_red
from zenkit.sound import SoundRig
from zenkit.speech import recorded, start_message_call
from zenkit.texts import WAITING

SHOW_MS = 3000


def captions_shown(display, pictures):
    """Which of the pictures (rectangles) show red ink in their lower
    middle, where captions go (the statistics text stays at the top left),
    in one screenshot."""
    screen = Screen(display)
    shown = []
    for x, y, w, h in pictures:
        box = bounding_box(screen.find((x + w // 8, y + h // 2, w * 3 // 4, h // 2), is_red, step=2))
        shown.append(box)
    return shown


def check_caption(display, shown_at, pictures):
    """The caption shows on every picture at once (a loaded machine may take
    a moment to draw), centred near the bottom, is still there halfway
    through its time, and gone soon after."""
    shown = captions_shown(display, pictures)
    while not all(shown) and time.monotonic() < shown_at + 1.0:
        shown = captions_shown(display, pictures)
    for (x, y, w, h), box in zip(pictures, shown):
        assert box, f"no caption on the picture at {(x, y, w, h)}"
        centre = box[0] + box[2] / 2
        assert abs(centre - (x + w / 2)) < w * 0.08, (box, (x, y, w, h))
        assert y + h * 0.8 < box[1] + box[3] <= y + h, (box, (x, y, w, h))
    # Halfway through its time (screenshots are slow on a loaded machine).
    time.sleep(max(0.0, shown_at + (SHOW_MS / 2) / 1000 - time.monotonic()))
    # A screenshot may catch an overlay being redrawn: one more look.
    still = [a or b for a, b in zip(captions_shown(display, pictures), captions_shown(display, pictures))]
    assert all(still), f"caption gone too early: {still}"
    time.sleep(max(0.0, shown_at + (SHOW_MS + 1500) / 1000 - time.monotonic()))
    assert not any(captions_shown(display, pictures)), "caption stays"


class CaptionOverlays(unittest.TestCase):
    def test_caption_overlays(self):
        go_forward = recorded("goforward.raw")
        something = recorded("something.raw")
        with (Display() as display, SoundRig() as rig, contextlib.ExitStack() as stack,
              display.screenshot_on_failure("caption_overlays_e2e")):
            env = {name: {**display.env(), **camera(TINT[name])}
                   for name in TINT}
            server, client = start_message_call(rig, {"env": env["server"]}, {"env": env["client"]})
            stack.callback(server.kill)
            stack.callback(client.kill)
            for side in (server, client):
                side.expect("  o      x      o      o      x      o", 30)
            windows = Windows(display)
            ids = {}
            for row, (name, side) in enumerate((("server", server), ("client", client))):
                for column, title in enumerate(("Send Image", "Recv Image")):
                    ids[name, title] = windows.find(side.proc.pid, title)
                    windows.place(ids[name, title], column * 640, row * 400, 600, 380)
            time.sleep(1.5)
            own = {"server": TINT["server"], "client": TINT["client"]}
            peer = {"server": TINT["client"], "client": TINT["server"]}
            rect = {(name, title): Picture(Screen(display), windows.geometry(wid),
                                           own[name] if title == "Send Image" else peer[name]).rect
                    for (name, title), wid in ids.items()}

            rig.feeders["b"].play(go_forward)
            server.expect("==> : go forward ten meters\r\n", 30)
            check_caption(display, time.monotonic(), [rect["client", "Send Image"], rect["server", "Recv Image"]])

            rig.feeders["a"].play(something)
            client.expect("==> : go somewhere and do something\r\n", 30)
            check_caption(display, time.monotonic(), [rect["server", "Send Image"], rect["client", "Recv Image"]])

            client.send("q")
            assert client.wait_exit(30) == 0
            server.expect(WAITING, 30)
            for side in (server, client):
                assert "ERROR" not in side.text(), side.text()
        print("captions on the overlays: ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
