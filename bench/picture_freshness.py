"""Pictures of a six-stream call between two real zentaro processes (camera
stand-ins at 30 fps, sound rig, all four picture windows side by side on
one private display): the frames shown per second in each window and the
glass-to-glass lag, from the moment the stand-in took a frame to the moment
it is on the screen in the peer's "Recv Image" (and, for comparison, in the
own "Send Image").

The screen is read straight from the X server (XGetImage through libX11):
two one-pixel rows of each picture, over and over, as fast as the
machine allows (the rate is printed). The stripes give the frame number, the bars the
CLOCK_MONOTONIC millisecond the frame was taken at (tests/rigs/
camera_standin.cpp). A window's frame counts as shown when its number
changes; its lag is the time of the read that first saw it minus its stamp
(late by at most the time between reads).

Run inside tests/kit/isolated.sh with ZENTARO_BINARY, CAMERA_STANDIN and
the test kit on PYTHONPATH; `make bench_pictures` does all that."""

import ctypes
import os
import statistics
import time

import zenkit.process as zp
from zenkit.display import Display
from zenkit.parties import TINT, call_both, party_env
from zenkit.screen import NUMBER_ROW, STAMP_BARS, STAMP_ROW, STRIPES, Picture, Screen, Windows
from zenkit.sound import SoundRig
from zenkit.texts import QUESTIONS, WAITING

MEASURE_SECONDS = 10
TITLES = ("Send Image", "Recv Image")
WINDOW_W, WINDOW_H = 620, 380


class XRows:
    """Rows of the root window read with XGetImage."""

    def __init__(self, display_name):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("no display")
        self.root = self.x.XDefaultRootWindow(self.display)

    def row(self, x, y, width):
        """The raw pixels of one row (4 bytes each, blue first), and the
        monotonic time of the read."""
        before = time.monotonic()
        image = self.x.XGetImage(self.display, self.root, x, y, width, 1, 0xFFFFFFFF, 2)  # ZPixmap
        after = time.monotonic()
        if not image:
            return None, after
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        raw = ctypes.string_at(data, width * 4)  # 32 bits a pixel on the test display
        self.x.XDestroyImage(image)
        return raw, (before + after) / 2


def bits(raw, count):
    """The bars of a row read as bits; None when one is neither black nor white."""
    width = len(raw) // 4
    value = 0
    for i in range(count):
        at = int((i + 0.5) * width / count) * 4
        low, high = min(raw[at:at + 3]), max(raw[at:at + 3])
        if low >= 200:
            bit = 1
        elif high <= 55:
            bit = 0
        else:
            return None  # a frame half drawn, or something over the picture
        value = value << 1 | bit
    return value


def now_ms():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC) // 1_000_000


def measure(display, pictures):
    """{window: (frames shown per second, [lag ms])} over MEASURE_SECONDS."""
    x = XRows(display.display)
    last = {name: None for name in pictures}
    shown = {name: 0 for name in pictures}
    lags = {name: [] for name in pictures}
    passes = 0
    started = time.monotonic()
    while time.monotonic() - started < MEASURE_SECONDS:
        for name, p in pictures.items():
            number_row, _ = x.row(p.x, p.y + int(p.height * NUMBER_ROW), p.width)
            stamp_row, seen = x.row(p.x, p.y + int(p.height * STAMP_ROW), p.width)
            seen_ms = now_ms() - int((time.monotonic() - seen) * 1000)
            number = bits(number_row, STRIPES) if number_row else None
            stamp = bits(stamp_row, STAMP_BARS) if stamp_row else None
            if number is None or stamp is None or number == last[name]:
                continue
            if last[name] is not None:
                shown[name] += 1
                lags[name].append((seen_ms - stamp) % (1 << 32))
            last[name] = number
        passes += 1
        # Reading without a pause would take a core from the call measured.
        time.sleep(0.004)
    seconds = time.monotonic() - started
    return {name: (shown[name] / seconds, lags[name]) for name in pictures}, passes / seconds


def main():
    with Display() as display, SoundRig() as rig:
        server = client = None
        try:
            server = zp.start_server(env=party_env(display, rig, "a", TINT["server"]))
            client = zp.start_client("localhost", env=party_env(display, rig, "b", TINT["client"]))
            for question in QUESTIONS:
                client.expect(question, 30)
                client.send("y")
            call_both(server, client)
            windows = Windows(display)
            pids = {"server": server.proc.pid, "client": client.proc.pid}
            ids = {}
            for row, party in enumerate(("server", "client")):
                for column, title in enumerate(TITLES):
                    ids[party, title] = windows.find(pids[party], title)
                    windows.place(ids[party, title], column * 640, row * 400, WINDOW_W, WINDOW_H)
            time.sleep(2)
            own = {"server": TINT["server"], "client": TINT["client"]}
            peer = {"server": TINT["client"], "client": TINT["server"]}
            screen = Screen(display)
            pictures = {}
            for (party, title), wid in ids.items():
                tint = own[party] if title == "Send Image" else peer[party]
                pictures[f"{party} {title}"] = Picture(screen, windows.geometry(wid), tint)
            results, rate = measure(display, pictures)
            client.send("q")
            client.wait_exit(30)
            server.expect(WAITING, 30)
        finally:
            for side in (client, server):
                if side:
                    side.kill()

    print(f"Pictures of a six-stream call, 30 fps stand-in cameras, four windows on one display, "
          f"read from the screen for {MEASURE_SECONDS} s, every window {rate:.0f} times a second:")
    for name, (fps, lags) in results.items():
        lag = (f"min {min(lags)} ms, median {statistics.median(lags):.0f} ms, max {max(lags)} ms over {len(lags)} frames"
               if lags else "no frame seen")
        print(f"  {name}: {fps:.1f} frames shown per second; camera to screen {lag}")


if __name__ == "__main__":
    main()
