"""Parties of whole calls: processes with every device (camera stand-in,
their own microphone and speaker on the sound rig, a private display), on
two hosts or one, the questions answered, and the picture windows of a call
read from the screen."""

import contextlib
import sys

from zenkit.display import Display
from zenkit.env import camera
from zenkit.hosts import SERVER_ADDRESS
from zenkit.polling import wait_for
from zenkit.process import Zentaro, start_server
from zenkit.screen import Picture, Screen, Windows, bounding_box, is_red
from zenkit.sound import SoundRig
from zenkit.texts import ADDRESS_PROMPT, ALL_STREAMS, PROMPT, QUESTIONS, ROLE_PROMPT, WAITING

TINT = {"server": (40, 90, 160), "client": (40, 150, 60)}


def party_env(display, rig, party, tint):
    """A party with the camera stand-in (its frames tinted), party's own
    microphone and speaker on the rig, and the display."""
    return {**rig.env(party), **camera(tint), **display.env()}


@contextlib.contextmanager
def served():
    """A private display, the sound rig and a real server as party a, all
    with every device; yields the server, the environment of a client as
    party b and the rig. The server is killed and the rigs stopped at the
    end."""
    with Display() as display, SoundRig() as rig:
        server = start_server(env=party_env(display, rig, "a", TINT["server"]))
        try:
            yield server, party_env(display, rig, "b", TINT["client"]), rig
        finally:
            server.kill()


def answer_all(client, questions=QUESTIONS):
    """Yes to every question, checking that each of `questions` comes in order."""
    for question in questions:
        client.expect(question, 30)
        client.send("y")


def call_both(server, client, timeout=60):
    """Both sides run the call with every stream, their recognisers listening."""
    for side in (server, client):
        side.expect(ALL_STREAMS, timeout)
    for side in (server, client):
        side.expect(PROMPT, timeout)


def since(process, mark):
    """What the process wrote from the mark on."""
    return process.text()[mark:]


@contextlib.contextmanager
def shown_on_failure(*processes):
    """Prints what each process wrote when the block fails."""
    try:
        yield
    except BaseException:
        for process in processes:
            if process:
                process.settle(0.5)
                print(f"----- {process.name}:\n{process.text()}\n-----", file=sys.stderr)
        raise


class HostParties:
    """Zentaro processes on the two hosts, each with the devices of a party
    of the rig and the display."""

    def __init__(self, display, rig, hosts):
        self.display, self.rig, self.hosts = display, rig, hosts
        self.processes = []

    def start(self, host, name, party, tint):
        """A process at its role prompt."""
        process = Zentaro(name=name, env=party_env(self.display, self.rig, party, tint),
                             argv_prefix=self.hosts.prefix(host))
        self.processes.append(process)
        process.expect(ROLE_PROMPT, 30)
        return process

    def server(self):
        """The server on hosta (party a), waiting for callers."""
        server = self.start("hosta", "server", "a", TINT["server"])
        server.send("s")
        server.expect(f"  HostName : hosta\r\nIP Address : {SERVER_ADDRESS}\r\n")
        server.expect(WAITING)
        return server

    def caller(self, host, name, party, tint, address):
        """A client that has typed the address and connected."""
        client = self.start(host, name, party, tint)
        client.send("c")
        client.expect(ADDRESS_PROMPT)
        client.wait_line_mode()
        client.send(address + "\n")
        client.expect(f"Connection with {address} Start!", 30)
        return client

    def kill_all(self):
        for process in self.processes:
            process.kill()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill_all()


class Call(HostParties):
    """The parties of the call, and their picture windows on the display."""

    def __init__(self, display, rig, hosts):
        super().__init__(display, rig, hosts)
        self.windows = Windows(display)

    def picture(self, wid, tint):
        """The stand-in frame shown in the window, or None while there is none."""
        try:
            picture = Picture(Screen(self.display), self.windows.geometry(wid), tint)
            picture.number()
            return picture
        except AssertionError:
            return None

    def frames_flow(self, wid, tint, what):
        """The window shows frames of the given tint, their numbers advancing."""
        with self.display.screenshot_on_failure(what.replace(" ", "_")):
            first = wait_for(lambda: self.picture(wid, tint), 20, f"{what} shows frames of tint {tint}")
            number = first.number()
            wait_for(lambda: (self.picture(wid, tint) or first).number() > number, 10,
                     f"{what} moves on from frame {number} at {first.rect}")
        return first.rect

    def captions_shown(self, rects):
        """The pictures with red ink in their lower middle, where captions go
        (the statistics text stays at the top left)."""
        screen = Screen(self.display)
        return {(x, y, w, h) for x, y, w, h in rects
                if bounding_box(screen.find((x + w // 8, y + h // 2, w * 3 // 4, h // 2), is_red, step=2))}
