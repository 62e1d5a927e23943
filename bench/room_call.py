"""Echo cancelling in a room, through real calls between two zentaro
processes on the sound rig's room (each microphone hears its talker and its
own speaker, 6 dB down and 60 ms late; server: party a, client: party b,
audio and messages both ways), once with the sound processing on and once
with it off (ZENTARO_SOUND_PROCESSING=off), printed side by side.

In each call the client speaks WARMUP sentences, which are not counted,
then MEASURED while the server is silent; then both speak at once, pair by
pair (DOUBLE_TALK), and each side's captions of its own speech are held
against what it said (word error rate); then the same pairs once more. In
the first round the client hears the server for the first time, under its
own voice: no canceller takes an echo before it has heard it, and it learns
one slowly while this side speaks, so the client's first sentence or two
carry the server's echo. The second round is double talk as in a call under
way, where each side has heard the other. Echo return loss: the client's
speech on the server's speaker against what comes back of it to the
client's speaker. Sentences captioned as the server's own: the server's
"<== : " lines meanwhile, which it would send back as captions. CPU of each
process over the sentences. Last, the pairs with headsets, no echo at all:
the word error rate the recogniser reaches by itself when two voices speak
at once on the two sides.

Run inside tests/kit/isolated.sh with ZENTARO_BINARY and PYTHONPATH
(tests/kit) set; `make bench_room` does all that."""

import os

from zenkit.room import DoubleTalk, EchoTrial, start_room_call
from zenkit.sound import SoundRig
from zenkit.speech import synthesized

from speech_captions import SENTENCES, edit_distance, words

# The sentences of the caption benchmark: the last two spoken first and not
# counted (the echo canceller converges on them), then the first ten.
WARMUP = SENTENCES[-2:]
MEASURED = SENTENCES[:10]
# Pairs spoken at once: the server's sentence over the client's, then the
# same pairs the other way round, so that each side says all ten sentences
# (a side's word error rate over five moved by a fifth with one sentence).
DOUBLE_TALK = list(zip(SENTENCES[:5], SENTENCES[5:10])) + list(zip(SENTENCES[5:10], SENTENCES[:5]))
# The double talk's two rounds, in the order spoken.
ROUNDS = ("first", "again")


def word_error_rate(said, captions):
    """Over all the sentences: words the captions got wrong, left out or
    added (the peer's echo among them), against the words said."""
    ref = [w for text in said for w in words(text)]
    hyp = [w for text in captions for w in words(text)]
    return 100 * edit_distance(ref, hyp) / len(ref)


def trial(warmup, speech, pairs, processing):
    env = {} if processing else {"ZENTARO_SOUND_PROCESSING": "off"}
    with SoundRig(room=True) as rig:
        server, client = start_room_call(rig, env)
        try:
            result = EchoTrial(rig, client, server, "b", "a").run(speech, warmup)
            sides = {"a": server, "b": client}
            result.double_talk = {name: DoubleTalk(rig, sides).run(pairs) for name in ROUNDS}
            client.send("q")
            client.wait_exit(30)
            return result
        finally:
            client.kill()
            server.kill()


def headset_double_talk(pairs):
    """The same pairs with headsets: no echo at all, so what the recogniser
    gets wrong here is its own floor for speech over speech."""
    with SoundRig() as rig:
        server, client = start_room_call(rig)
        try:
            return DoubleTalk(rig, {"a": server, "b": client}).run(pairs)
        finally:
            client.kill()
            server.kill()


def main():
    warmup = [synthesized(text) for text in WARMUP]
    speech = [synthesized(text) for text in MEASURED]
    pairs = [{"a": synthesized(a), "b": synthesized(b)} for a, b in DOUBLE_TALK]
    results = {label: trial(warmup, speech, pairs, label == "on") for label in ("on", "off")}
    floor = headset_double_talk(pairs)
    print(f"A call in the room, {len(MEASURED)} flite sentences from the client after {len(WARMUP)} not counted, "
          f"the server silent:")
    print(f"  {'measure':58} {'processing on':>16} {'processing off':>16}")

    def row(measure, shape):
        print(f"  {measure:58} {shape(results['on']):>16} {shape(results['off']):>16}")

    def loss(result):
        value = result.echo_return_loss()
        return "none played" if value is None else f"{value:.1f} dB"

    row("Echo return loss (server's speaker to client's)", loss)
    row("Client's sentences captioned as the server's own",
        lambda r: f"{len(r.listener_own_captions)} lines")
    row("Client's sentences captioned by the client",
        lambda r: f"{len(r.talker_own_captions)} lines")
    said = {"a": [a for a, _ in DOUBLE_TALK], "b": [b for _, b in DOUBLE_TALK]}
    for round_name in ROUNDS:
        for party, name in (("a", "server"), ("b", "client")):
            row(f"Double talk, {len(DOUBLE_TALK)} pairs, {round_name}: {name}'s own words, WER",
                lambda r, party=party, round_name=round_name:
                    f"{word_error_rate(said[party], r.double_talk[round_name].captions[party]):.1f} %")
    row("CPU of the server (% of one core)", lambda r: f"{r.cpu[r.listener]:.1f} %")
    row("CPU of the client (% of one core)", lambda r: f"{r.cpu[r.talker]:.1f} %")
    print("  Double talk with headsets, no echo (the recogniser's floor): " +
          ", ".join(f"{name}'s own words WER {word_error_rate(said[party], floor.captions[party]):.1f} %"
                    for party, name in (("a", "server"), ("b", "client"))))
    for label, result in results.items():
        print(f"  processing {label}: server's own captions {result.listener_own_captions!r}")
        for round_name, talk in result.double_talk.items():
            print(f"  processing {label}, double talk {round_name}: server {talk.captions['a']!r}, "
                  f"client {talk.captions['b']!r}")
    print("Load average while measured (1, 5, 15 min): %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
