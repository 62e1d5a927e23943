"""The whole call: server and client as two hosts (network namespaces, each
its own host name and address), each with the camera stand-in, its own
microphone and speaker on one sound rig, on one private display. The client
accepts every stream and both tables show six o; the pictures flow both ways
(each "Recv Image" shows the peer's frames, numbers advancing), a tone both
ways, a recorded sentence both ways as a caption on both consoles and on the
overlays; q in a picture window ends the call on both sides, each with its
"Complete!" line and no error report; then the server serves a second caller
from its own host (receive only)."""

import time
import unittest

from zenkit.display import SharedDisplay
from zenkit.hosts import TwoHosts
from zenkit.parties import TINT, Call, answer_all, shown_on_failure, since
from zenkit.polling import wait_for
from zenkit.resources import sanitized
from zenkit.sound import Recorder, SoundRig, samples, tone
from zenkit.speech import recorded
from zenkit.texts import (ALL_STREAMS, CLIENT_HEADER, QUESTIONS, RECEIVE_ONLY, SAME_HOST, SERVER_HEADER, TABLE_TOP,
                          WAITING, reports)
from zenkit.tones import find_tone

SENTENCE = "go forward ten meters"
TONE_SECONDS = 2.0


def seen_on(call, pictures, timeout, what):
    """A caption seen on each picture within the timeout, not necessarily on
    all of them at once."""
    unseen = set(pictures)

    def all_seen():
        unseen.difference_update(call.captions_shown(unseen))
        return not unseen

    wait_for(all_seen, timeout, what)


def whole_call(call, go_forward):
    server = call.server()
    client = call.caller("hostb", "client", "b", TINT["client"], "hosta")
    with shown_on_failure(server, client):
        server.expect("Connection with hostb Start!", 30)
        # A sanitized process runs many times slower and may not keep up
        # with real time: there captions may come later, and tones in part.
        slow = sanitized(server.proc.pid)
        answer_all(client, QUESTIONS)
        for side, header in ((server, SERVER_HEADER), (client, CLIENT_HEADER)):
            side.expect(header + "\r\n" + TABLE_TOP + ALL_STREAMS + "\r\n", 60)
        for side in (server, client):
            side.expect("<< Please Speak >>", 30)

        # The four picture windows, laid out side by side; each "Recv Image"
        # shows the peer's camera, each "Send Image" its own.
        sides = {"server": server, "client": client}
        peer = {"server": "client", "client": "server"}
        ids, rects = {}, {}
        for row, name in enumerate(sides):
            for column, title in enumerate(("Send Image", "Recv Image")):
                ids[name, title] = call.windows.find(sides[name].proc.pid, title)
                call.windows.place(ids[name, title], column * 640, row * 400, 600, 380)
        for (name, title), wid in ids.items():
            tint = TINT[name] if title == "Send Image" else TINT[peer[name]]
            rects[name, title] = call.frames_flow(wid, tint, f"{name} {title}")
        print("pictures both ways: ok")

        # A sentence each way: on the speaker's console and its "Send Image",
        # on the listener's console and its "Recv Image".
        for speaker, party, listener in (("client", "b", "server"), ("server", "a", "client")):
            call.rig.feeders[party].play(go_forward)
            sides[speaker].expect(f"<== : {SENTENCE}\r\n", 30)
            # Each picture shows the caption for three seconds from when its
            # side has the sentence; the listener's comes a little later, so
            # each is looked for until it has been seen.
            seen_on(call, {rects[speaker, "Send Image"], rects[listener, "Recv Image"]}, 6 if slow else 2.5,
                    f"the {speaker}'s caption on both pictures")
            sides[listener].expect(f"==> : {SENTENCE}\r\n", 30)
            time.sleep(3.5)  # the caption goes before the next sound
        print("captions both ways: ok")

        # A tone each way, heard on the peer's speaker for as long as it was
        # spoken.
        recorders = {party: Recorder(call.rig, party) for party in ("a", "b")}
        try:
            time.sleep(0.5)
            call.rig.feeders["b"].play(tone(1000, TONE_SECONDS))
            call.rig.feeders["a"].play(tone(440, TONE_SECONDS))
            time.sleep(TONE_SECONDS + 4)  # room for a loaded machine
        finally:
            heard = {party: samples(recorder.stop()) for party, recorder in recorders.items()}
        # A sanitized process may fall behind enough to have sound thrown
        # away at its jitter buffer's cap, but it plays on.
        least = TONE_SECONDS / 2 if slow else TONE_SECONDS - 0.3
        for party, freq in (("a", 1000), ("b", 440)):
            _, _, seconds = find_tone(heard[party], freq)
            print(f"party {party} heard {seconds:.2f} s of {freq} Hz")
            assert least <= seconds <= TONE_SECONDS + 0.3, f"party {party} heard {seconds} s of {freq} Hz"
        print("tones both ways: ok")

        # q pressed once in the server's picture of the client ends the call
        # on both sides.
        call.windows.run("windowfocus", "--sync", ids["server", "Recv Image"])
        call.windows.run("key", "q")
        client.expect("Connection with hosta Complete!\r\n", 30)
        assert client.wait_exit(30) == 0
        server.expect("Connection with hostb Complete!\r\n", 30)
        server.expect(WAITING, 30)
        for side in (server, client):
            assert not reports(side.text()), side.text()
        print("q in a picture window ends the call on both sides: ok")
    return server


def second_caller(call, server):
    """A caller on the server's own host receives only: the pictures come."""
    mark = len(server.text())
    client = call.caller("hosta", "second client", "b", TINT["client"], "hosta")
    with shown_on_failure(server, client):
        answer_all(client, QUESTIONS[:3])
        client.expect(SAME_HOST, 30)
        for side in (server, client):
            side.expect(RECEIVE_ONLY, 60)
        # Its window opens at the top left, over the server's "Send Image",
        # which shows the same camera: it goes to the row the first caller's
        # windows left free, or either may be the one seen there.
        wid = call.windows.find(client.proc.pid, "Recv Image")
        call.windows.place(wid, 0, 400, 600, 380)
        call.frames_flow(wid, TINT["server"], "second Recv Image")
        client.send("q")
        client.expect("Connection with hosta Complete!\r\n", 30)
        assert client.wait_exit(30) == 0
        server.expect("Connection with hosta Complete!\r\n", 30)
        server.expect(WAITING, 30)
        for text in (since(server, mark), client.text()):
            assert not reports(text), text
    print("a second caller from the server's host: ok")


class WholeCall(unittest.TestCase):
    def test_whole_call(self):
        go_forward = recorded("goforward.raw")
        with SharedDisplay() as display, SoundRig() as rig, TwoHosts() as hosts, Call(display, rig, hosts) as call:
            server = whole_call(call, go_forward)
            second_caller(call, server)


if __name__ == "__main__":
    unittest.main(verbosity=2)
