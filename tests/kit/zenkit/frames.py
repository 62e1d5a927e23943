"""The camera stand-in's pictures as an image stream carries them: the
header of a 640 x 480 BGR stream, a frame's size, and the frame number its
stripes carry (tests/rigs/camera_standin.cpp)."""

HEADER_640_480 = bytes.fromhex("80020000e001000010000000")
FRAME_BYTES = 921600


def frame_number(frame):
    """The stand-in's frame number stripes, read at row 300 from raw BGR bytes."""
    value = 0
    for stripe in range(16):
        blue = frame[(300 * 640 + stripe * 40 + 20) * 3]
        assert blue in (0, 255), f"stripe {stripe} is {blue}: frames are out of step"
        value = value << 1 | (blue == 255)
    return value
