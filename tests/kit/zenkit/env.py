"""Environments for the processes a test starts: which devices they find,
the rig libraries preloaded into them, and the sanitizer options that every
preloaded or picture-showing process needs in a sanitizer build."""

import os

TESTS = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# What libraries we do not build keep to the end: not leaks of ours.
LSAN_SUPPRESSIONS = os.path.join(TESTS, "sanitizers", "lsan.supp")
# The camera stand-in library (tests/rigs), given by the build.
STANDIN = os.environ.get("CAMERA_STANDIN", "")

# No sound server to reach and no other OpenAL backend: both audio checks
# fail at once, the same on every machine.
NO_SOUND = {"ALSOFT_DRIVERS": "pulse", "PULSE_SERVER": "unix:/nonexistent/zentaro-no-sound"}
# OpenAL's null backend: a playback device and no capture device, like a
# machine with speakers and no microphone.
SINK_ONLY = {"ALSOFT_DRIVERS": "null"}


def no_sound_server(scratch):
    """A sound library kept to a server address in `scratch` where nothing
    listens: it neither finds a server nor starts one."""
    runtime = os.path.join(scratch, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    return {"XDG_RUNTIME_DIR": runtime, "HOME": scratch, "ALSOFT_DRIVERS": "pulse",
            "PULSE_SERVER": f"unix:{runtime}/nothing-here"}


def sanitizer():
    """Options for a sanitizer build: a preloaded library may come before the
    sanitizer's runtime, and leaks kept by other libraries are suppressed
    (unless the run gives its own leak options)."""
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0",
            "LSAN_OPTIONS": os.environ.get("LSAN_OPTIONS", "suppressions=" + LSAN_SUPPRESSIONS)}


def preload(*libraries):
    """Preloads the rig libraries into the program (also in sanitizer builds,
    whose runtime would insist on coming first)."""
    return {"LD_PRELOAD": ":".join(libraries), **sanitizer()}


def camera(tint):
    """The camera stand-in, its frames' band tinted (r, g, b)."""
    return {**preload(STANDIN), "CAMERA_STANDIN_TINT": "%d,%d,%d" % tuple(tint)}


def pictures_only(display_env, tint):
    """A party with the camera stand-in and the display, and no sound device."""
    return {**display_env, **NO_SOUND, **camera(tint)}
