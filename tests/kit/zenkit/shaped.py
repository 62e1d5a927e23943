"""A whole six-stream call between two hosts whose link is shaped to a rate
(a token bucket on each end), and what it shows: for each direction the
frames shown per second and their glass-to-glass lag (capture stamp of the
stand-in camera against the moment the picture is on the screen), the
link's bit rate each way and the CPU of each side. Shared by the shaped-link
test and the shaped-link benchmark."""

import time

from zenkit.parties import TINT, Call, answer_all, call_both
from zenkit.polling import wait_for
from zenkit.resources import cpu_seconds
from zenkit.screen import StampReader, watch_stamps
from zenkit.texts import QUESTIONS

# "server -> client" is shown in the client's "Recv Image", and so on.
DIRECTIONS = {"server -> client": ("client", "server"), "client -> server": ("server", "client")}


class ShapedCall(Call):
    def begin(self, rate):
        """The call over a link of `rate`, every stream running, the four
        picture windows side by side and both received pictures moving."""
        self.hosts.shape(rate)
        self.sides = {"server": self.server()}
        self.sides["client"] = self.caller("hostb", "client", "b", TINT["client"], "hosta")
        answer_all(self.sides["client"], QUESTIONS)
        call_both(self.sides["server"], self.sides["client"], 90)
        self.ids = {}
        for row, name in enumerate(self.sides):
            for column, title in enumerate(("Send Image", "Recv Image")):
                self.ids[name, title] = self.windows.find(self.sides[name].proc.pid, title)
                self.windows.place(self.ids[name, title], column * 640, row * 400, 600, 380)
        for shown_on, sender in DIRECTIONS.values():
            self.frames_flow(self.ids[shown_on, "Recv Image"], TINT[sender], f"{shown_on} Recv Image")

    def measure(self, seconds):
        """Over `seconds`: {direction: (frames/s shown by the receiver, its
        median and 90th percentile lag in ms, the median lag of the sender's
        own "Send Image" in ms, link kbit/s that way)} and {side: CPU % of
        one core}. The sender's own lag is what this machine's load adds
        before any link: the receiver's lag minus it is what the link and
        the receiving side add."""
        windows = []
        for shown_on, sender in DIRECTIONS.values():
            windows += [(shown_on, "Recv Image", TINT[sender]), (sender, "Send Image", TINT[sender])]
        readers = []
        for name, title, tint in windows:
            wid = self.ids[name, title]
            picture = wait_for(lambda: self.picture(wid, tint), 20, f"a picture in {name} {title}")
            readers.append(StampReader(self.display, picture))
        try:
            sent = {host: self.hosts.sent_bytes(host) for host in ("hosta", "hostb")}
            cpu = {name: cpu_seconds(side.proc.pid) for name, side in self.sides.items()}
            start = time.monotonic()
            seen = watch_stamps(readers, seconds)
            elapsed = time.monotonic() - start
            cpu = {name: 100 * (cpu_seconds(side.proc.pid) - cpu[name]) / elapsed
                   for name, side in self.sides.items()}
            kbits = {host: (self.hosts.sent_bytes(host) - sent[host]) * 8 / elapsed / 1000 for host in sent}
        finally:
            for reader in readers:
                reader.close()

        def lag(lags, share):
            lags = sorted(lags)
            return lags[min(int(len(lags) * share), len(lags) - 1)] if lags else float("inf")

        figures = {}
        for i, (direction, host) in enumerate(zip(DIRECTIONS, ("hosta", "hostb"))):
            (fps, received), (_, own) = seen[2 * i], seen[2 * i + 1]
            figures[direction] = (fps, lag(received, 0.5), lag(received, 0.9), lag(own, 0.5), kbits[host])
        return figures, cpu
