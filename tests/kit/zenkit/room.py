"""A call in the sound rig's room (SoundRig(room=True)): audio and messages
both ways between a server (party a) and a client (party b, typing
localhost), no pictures. Sentences spoken into one party's microphone are
played on the other's speaker, which its own microphone hears again: what
comes back of them, and which of them the listener captions as its own,
are what its echo cancelling has to prevent."""

import math
import re
import time

from zenkit.process import answer
from zenkit.resources import cpu_seconds
from zenkit.sound import Recorder, samples
from zenkit.speech import seconds, start_message_call

ROW = "  x      o      o      x      o      o"
OWN_CAPTION = re.compile(r"<== : ([^\r\n]*)\r\n")


def answer_for_room(client):
    """Yes to audio and messages both ways (no camera: no image questions)."""
    for question in ("Receive Audio   ? : ", "Receive Message ? : ", "Send    Audio   ? : ", "Send    Message ? : "):
        answer(client, question, True)


def start_room_call(rig, env=None):
    """Server and client with audio and messages both ways, both recognisers
    listening; env is added to both sides' environments."""
    server, client = start_message_call(rig, {"env": dict(env or {})}, {"env": dict(env or {})}, answer_for_room)
    try:
        for side in (server, client):
            side.expect(ROW, 60)
        for side in (server, client):
            side.expect("<< Please Speak >>", 30)
    except BaseException:
        client.kill()
        server.kill()
        raise
    return server, client


def speak(rig, party, sound, pause=1.5):
    """Speaks the sound into the party's microphone and waits until it has
    been fed whole, and a pause after it for its echo and its caption."""
    speak_together(rig, {party: sound}, pause)


def speak_together(rig, sounds, pause=1.5):
    """Speaks each party's sound ({party: sound}) into its microphone at the
    same time, and waits until all were fed whole, and a pause after."""
    queued_at = time.monotonic()
    for party, sound in sounds.items():
        rig.feeders[party].play(sound)
    feeders = [rig.feeders[party] for party in sounds]
    while any(f.fed_sound_at is None or f.fed_sound_at < queued_at or not f.idle() for f in feeders):
        time.sleep(0.01)
    ends = [rig.feeders[party].fed_sound_at + seconds(sound) for party, sound in sounds.items()]
    time.sleep(max(0.0, max(ends) + pause - time.monotonic()))


def energy(raw):
    return sum(s * s for s in samples(raw))


def db(ratio):
    return 10 * math.log10(ratio)


class EchoTrial:
    """Sentences from the talker, the listener silent: records both speakers
    meanwhile, the captions of both sides, and the CPU of both processes.
    The talker's speech on the listener's speaker against what came back to
    the talker's speaker is the echo return loss."""

    def __init__(self, rig, talker, listener, talker_party, listener_party):
        self.rig = rig
        self.talker, self.listener = talker, listener
        self.talker_party, self.listener_party = talker_party, listener_party

    def run(self, sentences, warmup=()):
        """Speaks the warm-up sentences first, which the echo canceller
        converges on and which are not counted, then the sentences."""
        for sound in warmup:
            speak(self.rig, self.talker_party, sound)
        for side in (self.talker, self.listener):
            side.settle(1)
        self.mark = len(self.listener.text())
        self.talker_mark = len(self.talker.text())
        recorders = {party: Recorder(self.rig, party) for party in (self.talker_party, self.listener_party)}
        cpu_before = {side: cpu_seconds(side.proc.pid) for side in (self.talker, self.listener)}
        started = time.monotonic()
        try:
            time.sleep(0.5)
            for sound in sentences:
                speak(self.rig, self.talker_party, sound)
            # The last echo and captions arrive.
            for side in (self.talker, self.listener):
                side.settle(1)
        finally:
            heard = {party: recorder.stop() for party, recorder in recorders.items()}
        wall = time.monotonic() - started
        self.cpu = {side: 100 * (cpu_seconds(side.proc.pid) - cpu_before[side]) / wall
                    for side in (self.talker, self.listener)}
        # The talker's speech as the listener's speaker played it, and what
        # of it came back to the talker's speaker.
        self.played = energy(heard[self.listener_party])
        self.returned = energy(heard[self.talker_party])
        # What each side captioned as its own ("<== : ") during the trial.
        self.listener_own_captions = OWN_CAPTION.findall(self.listener.text()[self.mark:])
        self.talker_own_captions = OWN_CAPTION.findall(self.talker.text()[self.talker_mark:])
        return self

    def echo_return_loss(self):
        """In dB; None when nothing was played."""
        if self.played == 0:
            return None
        return db(self.played / max(self.returned, 1))


class DoubleTalk:
    """Sentences spoken by both parties at once, pair by pair: what each side
    captioned as its own ("<== : ") meanwhile, to be held against what it
    said. The echo canceller must let this side's speech through while the
    peer's plays on its speaker."""

    def __init__(self, rig, sides):
        self.rig = rig
        self.sides = sides  # {party: process}

    def run(self, pairs):
        """pairs: [{party: sound}], each spoken together."""
        for side in self.sides.values():
            side.settle(1)
        marks = {party: len(side.text()) for party, side in self.sides.items()}
        for sounds in pairs:
            speak_together(self.rig, sounds)
        for side in self.sides.values():
            side.settle(1)
        self.captions = {party: OWN_CAPTION.findall(side.text()[marks[party]:]) for party, side in self.sides.items()}
        return self
