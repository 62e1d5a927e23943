"""The codec measurement (bench/codec_bench.cpp) with the camera stand-in
preloaded, for the table of bench_all.py. Needs CODEC_BENCH and
CAMERA_STANDIN."""

import os
import subprocess
import sys

env = dict(os.environ, LD_PRELOAD=os.environ["CAMERA_STANDIN"])
sys.exit(subprocess.run([os.environ["CODEC_BENCH"]], env=env).returncode)
