"""Screenshots of a test display read by pixels, and the picture windows of
zentaro processes found and read on them.

A picture shows a camera stand-in frame (tests/rigs/camera_standin.cpp): a
tint band on the top third, then 32 black or white bars carrying the
CLOCK_MONOTONIC milliseconds the frame was taken at (modulo 2^32), then 16
stripes carrying the frame number. The overlay's statistics text is pure red."""

import ctypes
import os
import re
import subprocess
import time

BAND_FRACTION = 160 / 480
# The band's width over its height, as a frame shows at any size.
BAND_ASPECT = 640 / 160
STRIPES = 16
STAMP_BARS = 32
STAMP_ROW = 200 / 480
NUMBER_ROW = 320 / 480


class Screen:
    """One screenshot of the whole display, as RGB rows."""

    def __init__(self, display):
        ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env={**os.environ, **display.env()},
                             check=True, capture_output=True).stdout
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.data = ppm[match.end():]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def find(self, rect, test, step=1):
        """The pixels of rect (x, y, w, h) for which test(rgb) holds."""
        x0, y0, w, h = rect
        found = []
        for y in range(max(y0, 0), min(y0 + h, self.height), step):
            row = y * self.width
            for x in range(max(x0, 0), min(x0 + w, self.width), step):
                i = (row + x) * 3
                if test(tuple(self.data[i:i + 3])):
                    found.append((x, y))
        return found


def near(rgb, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(rgb, expected))


def is_red(rgb):
    return rgb[0] >= 200 and rgb[1] <= 60 and rgb[2] <= 60


def bounding_box(points):
    if not points:
        return None
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class Picture:
    """Where a stand-in frame is shown inside a window, and what it says."""

    def __init__(self, screen, window_rect, tint):
        band = screen.find(window_rect, lambda rgb: near(rgb, tint))
        box = bounding_box(band)
        if not box:
            raise AssertionError(f"no picture with tint {tint} in {window_rect}")
        self.screen = screen
        self.x, self.y, self.width, band_height = box
        # A band only partly in sight (a window still being laid out, or one
        # lying over part of it) would put the rows read in the wrong place.
        if abs(self.width / band_height - BAND_ASPECT) > BAND_ASPECT * 0.15:
            raise AssertionError(f"only part of a picture with tint {tint} in {window_rect}: {box}")
        self.height = round(band_height / BAND_FRACTION)
        self.scale = self.width / 640

    @property
    def rect(self):
        return self.x, self.y, self.width, self.height

    def _bits(self, row, count):
        value = 0
        y = self.y + int(self.height * row)
        for i in range(count):
            rgb = self.screen.pixel(self.x + int((i + 0.5) * self.width / count), y)
            if not rgb:
                raise AssertionError(f"bar {i} of {count} lies outside the screenshot")
            if min(rgb) >= 200:
                bit = 1
            elif max(rgb) <= 55:
                bit = 0
            else:
                raise AssertionError(f"bar {i} of {count} is neither black nor white: {rgb}")
            value = value << 1 | bit
        return value

    def number(self):
        """The frame number carried by the stripes."""
        return self._bits(NUMBER_ROW, STRIPES)

    def stamp_ms(self):
        """When the frame was taken: CLOCK_MONOTONIC milliseconds modulo 2^32."""
        return self._bits(STAMP_ROW, STAMP_BARS)

    def red_box(self):
        return bounding_box(self.screen.find(self.rect, is_red))


class StampReader:
    """Reads the capture stamp of a shown picture straight from the X
    server, one row of pixels at a time: fast enough (a few ms) to see
    every frame a window shows, which whole screenshots are far too slow
    for. `picture` places the row; the picture must not move meanwhile."""

    def __init__(self, display, picture):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.connection = x11.XOpenDisplay(display.env()["DISPLAY"].encode())
        assert self.connection, "cannot open the display"
        self.root = x11.XDefaultRootWindow(self.connection)
        self.x, self.width = picture.x, picture.width
        self.y = picture.y + int(picture.height * STAMP_ROW)
        self.columns = [int((i + 0.5) * picture.width / STAMP_BARS) for i in range(STAMP_BARS)]

    def read(self):
        """The stamp shown now (ms modulo 2^32), or None while the bars are
        not clean black and white (a window being redrawn)."""
        image = self.x11.XGetImage(self.connection, self.root, self.x, self.y, self.width, 1, 0xFFFFFFFF, 2)
        if not image:
            return None
        try:
            value = 0
            for column in self.columns:
                pixel = self.x11.XGetPixel(image, column, 0)
                low, high = min(pixel & 0xFF, pixel >> 8 & 0xFF, pixel >> 16 & 0xFF), max(
                    pixel & 0xFF, pixel >> 8 & 0xFF, pixel >> 16 & 0xFF)
                if low >= 200:
                    value = value << 1 | 1
                elif high <= 55:
                    value = value << 1
                else:
                    return None
            return value
        finally:
            self.x11.XDestroyImage(image)

    def close(self):
        self.x11.XCloseDisplay(self.connection)


def watch_stamps(readers, seconds):
    """Reads every reader over and over for `seconds`; for each, the frames
    shown per second (distinct stamps seen) and the lag of each frame (ms
    from its capture to the read that first saw it on the screen, late by
    at most the time between reads)."""
    seen = [set() for _ in readers]
    lags = [[] for _ in readers]
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for i, reader in enumerate(readers):
            stamp = reader.read()
            now = int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000) % 2**32
            if stamp is None or stamp in seen[i]:
                continue
            lag = (now - stamp) % 2**32
            if lag > 60_000:  # a misread bar, not a picture a minute old
                continue
            seen[i].add(stamp)
            lags[i].append(lag)
        # Reading without a pause would take a core from the call measured;
        # a frame stays on the screen for tens of ms.
        time.sleep(0.004)
    return [(len(stamps) / seconds, lag) for stamps, lag in zip(seen, lags)]


class Windows:
    """The X windows of the test display, through xdotool."""

    def __init__(self, display):
        self.env = {**os.environ, **display.env()}

    def run(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout

    def find(self, pid, title, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ids = self.run("search", "--all", "--pid", str(pid), "--name", f"^{title}$").split()
            if ids:
                return ids[0]
            time.sleep(0.2)
        raise AssertionError(f"no window {title!r} of process {pid}")

    def geometry(self, wid):
        values = dict(line.split("=", 1) for line in self.run("getwindowgeometry", "--shell", wid).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def place(self, wid, x, y, width=None, height=None):
        self.run("windowmove", wid, str(x), str(y))
        if width:
            self.run("windowsize", wid, str(width), str(height))
        self.run("windowraise", wid)
