"""A two-way video call between two real zentaro processes on one private
display, each with the camera stand-in: the four picture windows, the
peer's frames, the statistics overlay and how it follows its window, and
`q` in a picture window ending the call on both sides."""

import re
import time
import unittest

from zenkit import process as zp
from zenkit.display import Display
from zenkit.env import pictures_only
from zenkit.parties import TINT
from zenkit.polling import wait_for
from zenkit.screen import Picture, Screen, Windows
from zenkit.texts import WAITING

SERVER_TINT = TINT["server"]
CLIENT_TINT = TINT["client"]
QUESTION = re.compile(r"(Receive|Send   ) (Image|Audio|Message) +\? : |Mssag")


def answer_questions(client):
    """Yes to the image questions, no to any other, until the table."""
    while True:
        match = client.expect(QUESTION, timeout=30)
        if match.group(0) == "Mssag":
            return
        client.send("y" if match.group(2) == "Image" else "n")


class VideoCall(unittest.TestCase):
    def setUp(self):
        self.display = self.enterContext(Display())
        self.windows = Windows(self.display)
        self.server = zp.start_server(env=pictures_only(self.display.env(), SERVER_TINT))
        self.addCleanup(self.server.kill)
        self.client = zp.start_client("localhost", env=pictures_only(self.display.env(), CLIENT_TINT))
        self.addCleanup(self.client.kill)
        answer_questions(self.client)
        self.server.expect("Mssag")

    def keep_screenshot(self):
        self.display.keep_screenshot("video_call_e2e")

    def picture(self, wid, tint):
        return Picture(Screen(self.display), self.windows.geometry(wid), tint)

    def statistics_at_top_left(self, picture):
        box = picture.red_box()
        self.assertIsNotNone(box, "no red statistics text on the picture")
        x, y, w, h = box
        s = picture.scale
        # The text's cell starts at (5, 5) in image pixels; its ink a little
        # inside, on one line of a 15-pixel font, well left of the middle.
        self.assertGreaterEqual(x, picture.x + 5 * s - 2)
        self.assertLessEqual(x, picture.x + 12 * s + 2)
        self.assertGreaterEqual(y, picture.y + 5 * s - 2)
        self.assertLessEqual(y + h, picture.y + 26 * s + 2)
        self.assertLess(x + w, picture.x + picture.width * 0.6)
        return box

    def test_two_way_video_call(self):
        pids = {"server": self.server.proc.pid, "client": self.client.proc.pid}
        own = {"server": SERVER_TINT, "client": CLIENT_TINT}
        peer = {"server": CLIENT_TINT, "client": SERVER_TINT}

        # All four windows appear; laid out side by side for the screenshots.
        ids = {}
        for row, party in enumerate(("server", "client")):
            for column, title in enumerate(("Send Image", "Recv Image")):
                ids[party, title] = self.windows.find(pids[party], title)
                self.windows.place(ids[party, title], column * 640, row * 400, 600, 380)
        self.assertEqual(len(set(ids.values())), 4)
        time.sleep(1.5)

        # Each "Send Image" shows the own camera, each "Recv Image" the
        # peer's, with frame numbers advancing.
        first = {}
        for (party, title), wid in ids.items():
            tint = own[party] if title == "Send Image" else peer[party]
            picture = wait_for(lambda: self._try_picture(wid, tint, with_text=False), 10,
                               f"{party} {title} shows tint {tint}", self.keep_screenshot)
            first[party, title] = picture.number()
        time.sleep(1.0)
        for (party, title), wid in ids.items():
            tint = own[party] if title == "Send Image" else peer[party]
            later = self.picture(wid, tint).number()
            self.assertGreater(later, first[party, title], f"{party} {title} stands still")

        # The statistics are red at the top left of a picture of each
        # process. Both windows of a process count into one report every ten
        # frames, drawn on the window whose frame made it ten: with the two
        # streams at the same pace that can be the same window all along.
        texts = {}
        for party in ("server", "client"):
            _, texts[party] = wait_for(lambda: self._text_picture(ids, party, own[party], peer[party]), 10,
                                       f"the statistics text shows on a window of the {party}",
                                       self.keep_screenshot)
            self.statistics_at_top_left(texts[party])

        # Moved and resized, the server's windows still have their overlays
        # over their pictures, the text scaled with them: both windows move,
        # since either may be the one with the text.
        server = {"Send Image": own["server"], "Recv Image": peer["server"]}
        widths = {title: self.picture(ids["server", title], tint).width for title, tint in server.items()}
        for column, title in enumerate(server):
            self.windows.place(ids["server", title], 10 + column * 640, 10, 620, 780)
        for title, tint in server.items():
            wait_for(lambda: self._grown_picture(ids["server", title], tint, widths[title]), 10,
                     f"the server's {title} moved and grew", self.keep_screenshot)
        time.sleep(1.0)
        # Every tenth frame the text is cleared and drawn again; a screenshot
        # may fall between the two, so look again until it shows.
        title, moved = wait_for(lambda: self._text_picture(ids, "server", *server.values()), 10,
                                "the statistics text shows", self.keep_screenshot)
        box = self.statistics_at_top_left(moved)
        before = texts["server"]
        ratio = (box[2] / moved.width) / (before.red_box()[2] / before.width)
        self.assertAlmostEqual(ratio, 1.0, delta=0.1, msg="the text did not scale with the picture")
        wid = ids["server", title]

        # A click on a red text pixel reaches the picture window.
        self.click_passes_through(wid, moved)

        # q pressed once in the client's "Send Image" ends the call on both
        # sides.
        self.windows.run("windowfocus", "--sync", ids["client", "Send Image"])
        self.windows.run("key", "q")
        self.assertEqual(self.client.wait_exit(30), 0)
        self.client.expect("Complete!")
        self.server.expect("Complete!", timeout=30)
        self.server.expect(WAITING, timeout=10)
        self.assertNotIn("ERROR", self.server.text() + self.client.text())

    def _try_picture(self, wid, tint, with_text=True):
        try:
            picture = self.picture(wid, tint)
            picture.number()
            return picture if not with_text or picture.red_box() else None
        except AssertionError:
            return None

    def _text_picture(self, ids, party, send_tint, recv_tint):
        """(title, picture) of a window of party's whose picture has the
        statistics text, or None."""
        for title, tint in (("Send Image", send_tint), ("Recv Image", recv_tint)):
            picture = self._try_picture(ids[party, title], tint)
            if picture:
                return title, picture
        return None

    def _grown_picture(self, wid, tint, width):
        picture = self._try_picture(wid, tint, with_text=False)
        return picture if picture and picture.width > width * 1.3 else None

    def click_passes_through(self, wid, picture):
        """A right click on the text opens the picture window's own context
        menu: the click went through the overlay to the window below."""
        x, y, w, h = picture.red_box()

        def red_pixels():
            # A pixel of "Mean", which stays while the number changes; every
            # tenth frame the text is cleared and drawn again, so a
            # screenshot between the two is taken again.
            screen = Screen(self.display)
            found = screen.find((x, y, w // 3, h), lambda rgb: rgb == (255, 0, 0))
            return (screen, found) if found else None

        screen, red = wait_for(red_pixels, 10, "a pure red text pixel", self.keep_screenshot)
        cx, cy = red[len(red) // 2]
        below = (cx + 10, cy + 25, 150, 40)
        white = lambda rgb: rgb == (255, 255, 255)
        self.assertEqual(screen.find(below, white), [], "the picture's band is not white before the click")
        self.windows.run("mousemove", str(cx), str(cy))
        time.sleep(0.3)
        self.windows.run("click", "3")
        wait_for(lambda: len(Screen(self.display).find(below, white)) > 0.6 * 150 * 40, 10,
                 "a context menu opened by the click", self.keep_screenshot)
        self.windows.run("key", "Escape")
        wait_for(lambda: not Screen(self.display).find(below, white), 10, "the context menu closed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
