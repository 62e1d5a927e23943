"""The sound rig: a private PulseAudio server with one null sink (speaker)
and one pipe-fed source (microphone) per party.

By default each party wears a headset: what it plays never reaches its
microphone. With room=True each party sits in a room instead: its
microphone hears its talker plus its own speaker, ECHO_GAIN down and
ECHO_MS late (a null sink as the room, loopbacks of the talker and of the
speaker's monitor into it, the room's monitor remapped as the microphone).

Each party's processes choose their devices through the environment returned
by SoundRig.env(party); every rig lives in its own temporary directory, so
rigs of concurrent tests never meet."""

import contextlib
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time

RATE = 44100
# The room: how loud and how late a party's speaker reaches its microphone.
ECHO_GAIN = 0.5  # about 6 dB down
ECHO_MS = 60


class Feeder(threading.Thread):
    """Writes signed 16-bit mono samples into a party's microphone FIFO in
    20 ms pieces on a steady clock, silence when nothing is queued, until
    stopped. The pipe source does not pace by itself."""

    PIECE = RATE // 50

    def __init__(self, fifo, rate=RATE):
        super().__init__(daemon=True)
        self.fifo = fifo
        self.rate = rate
        self.piece = rate // 50
        self.queue = bytearray()
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.fed = 0  # samples written so far
        self.fed_sound_at = None  # monotonic time the last queued sound began
        self.onset_pending = False

    def play(self, samples: bytes):
        """Queues raw s16le samples (at the feeder's rate) after what is queued.
        Sound queued while nothing else is begins a new fed_sound_at."""
        with self.lock:
            if not self.queue:
                self.onset_pending = True
            self.queue += samples

    def idle(self):
        with self.lock:
            return not self.queue

    def run(self):
        fd = os.open(self.fifo, os.O_WRONLY)
        silence = bytes(self.piece * 2)
        next_time = time.monotonic()
        try:
            while not self.stopping.is_set():
                with self.lock:
                    chunk = bytes(self.queue[: self.piece * 2])
                    del self.queue[: self.piece * 2]
                    if chunk and self.onset_pending:
                        self.onset_pending = False
                        self.fed_sound_at = time.monotonic()
                chunk += silence[len(chunk):]
                try:
                    os.write(fd, chunk)
                except (BrokenPipeError, BlockingIOError):
                    pass
                self.fed += self.piece
                next_time += 0.02
                delay = next_time - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                elif delay < -1:
                    # Stopped for a long time (a suspended test): start afresh.
                    next_time = time.monotonic()
                # Otherwise one that fell behind writes on without a pause,
                # as a sound card hands over what it took meanwhile: the
                # microphone keeps real time on a loaded machine too.
        finally:
            os.close(fd)

    def stop(self):
        self.stopping.set()
        self.join(5)


class Recorder:
    """Records a party's speaker (its sink's monitor), or another of its
    devices, to raw s16le mono."""

    def __init__(self, rig, party, rate=RATE, device=None):
        self.path = os.path.join(rig.dir, f"{party}-{time.monotonic_ns()}.raw")
        self.rate = rate
        self.out = open(self.path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            ["parec", "--latency-msec=20", f"--device={device or party + '_sink.monitor'}", "--format=s16le",
             f"--rate={rate}", "--channels=1", "--raw"],
            stdout=self.out, stderr=subprocess.DEVNULL, env=rig.env(party))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.out.close()
        with open(self.path, "rb") as f:
            data = f.read()
        return data[: len(data) // 2 * 2]


class SoundRig:
    def __init__(self, parties=("a", "b"), room=False):
        self.parties = list(parties)
        self.room = room
        self.dir = tempfile.mkdtemp(prefix="zentaro-sound-")
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.feeders = {}
        self.daemon_pid = None

    def env(self, party=None):
        env = {
            "XDG_RUNTIME_DIR": self.runtime,
            "HOME": self.dir,
            "PULSE_SERVER": f"unix:{self.runtime}/pulse/native",
            "ALSOFT_DRIVERS": "pulse",
        }
        if party:
            env["PULSE_SINK"] = f"{party}_sink"
            env["PULSE_SOURCE"] = f"{party}_room_mic" if self.room else f"{party}_mic"
        return env

    def fifo(self, party):
        return os.path.join(self.dir, f"{party}.fifo")

    def start(self):
        lines = ["load-module module-native-protocol-unix auth-anonymous=1",
                 f"load-module module-null-sink sink_name=drain rate={RATE} channels=1"]
        for party in self.parties:
            lines += [
                f"load-module module-null-sink sink_name={party}_sink rate={RATE} channels=1",
                f"load-module module-pipe-source source_name={party}_mic file={self.fifo(party)} "
                f"format=s16le rate={RATE} channels=1",
                f"load-module module-null-source source_name={party}_keeper rate={RATE} channels=1",
            ]
        lines.append(f"set-default-sink {self.parties[0]}_sink")
        lines.append(f"set-default-source {self.parties[0]}_mic")
        # Loopbacks pinned to their devices: unpinned ones follow the default
        # source, and a party would hear its own microphone.
        pinned = "latency_msec=20 source_dont_move=1 sink_dont_move=1"
        for party in self.parties:
            lines += [
                # Keeps the sink running in real time, so new streams start at once.
                f"load-module module-loopback source={party}_keeper sink={party}_sink {pinned}",
                # Keeps the microphone read in real time even when nobody
                # records it, so no stale sound waits in its FIFO.
                f"load-module module-loopback source={party}_mic sink=drain {pinned}",
            ]
        if self.room:
            # The echo's loopback keeps its rate (adjust_time=0): a room's
            # echo is always as late, and one that adjusts let its latency
            # drift by 13 ms a minute between two null sinks.
            for party in self.parties:
                lines += [
                    f"load-module module-null-sink sink_name={party}_room rate={RATE} channels=1",
                    f"load-module module-loopback source={party}_mic sink={party}_room {pinned}",
                    f"load-module module-loopback source={party}_sink.monitor sink={party}_room "
                    f"latency_msec={ECHO_MS} adjust_time=0 source_dont_move=1 sink_dont_move=1 "
                    f"sink_input_properties=media.name={party}_echo",
                    f"load-module module-remap-source source_name={party}_room_mic master={party}_room.monitor",
                ]
        script = os.path.join(self.dir, "rig.pa")
        with open(script, "w") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ)
        env.update(self.env())
        subprocess.run(["pulseaudio", "-n", "-F", script, "--daemonize=yes", "--exit-idle-time=-1",
                        "--use-pid-file=yes", "--disable-shm=yes"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pid_file = os.path.join(self.runtime, "pulse", "pid")
        for _ in range(100):
            if os.path.exists(pid_file):
                with open(pid_file) as f:
                    self.daemon_pid = int(f.read().strip())
                break
            time.sleep(0.05)
        if self.room:
            self._set_echo_gain()
        for party in self.parties:
            feeder = Feeder(self.fifo(party))
            feeder.start()
            self.feeders[party] = feeder
        time.sleep(2)  # the sinks settle into real time
        return self

    def _set_echo_gain(self):
        """Turns each speaker's way into its room down to ECHO_GAIN (a linear
        factor: the percentages of pactl are on a cubic scale)."""
        env = dict(os.environ, **self.env())
        for _ in range(100):
            listing = subprocess.run(["pactl", "list", "sink-inputs"], env=env, capture_output=True,
                                     text=True).stdout
            echoes = {}
            for block in listing.split("Sink Input #")[1:]:
                for party in self.parties:
                    if f'media.name = "{party}_echo"' in block:
                        echoes[party] = block.split()[0]
            if len(echoes) == len(self.parties):
                for index in echoes.values():
                    subprocess.run(["pactl", "set-sink-input-volume", index, str(ECHO_GAIN)], env=env, check=True)
                return
            time.sleep(0.05)
        raise RuntimeError("the room's loopbacks did not appear:\n" + listing)

    def kill_daemon(self):
        """Kills the sound server, as when it crashes mid-call."""
        if self.daemon_pid:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.daemon_pid, signal.SIGKILL)
            self.daemon_pid = None

    def stop(self):
        for feeder in self.feeders.values():
            feeder.stopping.set()
        if self.daemon_pid:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.daemon_pid, signal.SIGTERM)
            for _ in range(50):
                try:
                    os.kill(self.daemon_pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            self.kill_daemon()
        for feeder in self.feeders.values():
            feeder.join(2)
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def tone(freq, seconds, rate=RATE, amplitude=8000):
    import math
    n = int(seconds * rate)
    return struct.pack(f"<{n}h", *(int(amplitude * math.sin(2 * math.pi * freq * i / rate)) for i in range(n)))


def samples(raw: bytes):
    return struct.unpack(f"<{len(raw) // 2}h", raw)
