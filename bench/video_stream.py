"""Image stream benchmark: the mean frame time shown in a loopback call of
the image runners with the camera stand-in on a private Xvfb.

Run inside tests/kit/isolated.sh (the call port is fixed), with
VIDEO_BENCH naming the video_stream_bench program and CAMERA_STANDIN the
stand-in library; `make bench_video` does all that."""

import os
import subprocess

from zenkit.display import Display

BENCH = os.environ["VIDEO_BENCH"]
STANDIN = os.environ["CAMERA_STANDIN"]

with Display() as display:
    env = {**os.environ, **display.env(), "LD_PRELOAD": STANDIN}
    subprocess.run([BENCH], env=env, check=True)
