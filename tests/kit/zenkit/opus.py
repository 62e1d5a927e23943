"""Opus through libopus itself (ctypes on libopus.so.0): what a compressed
audio stream carries between two Zentaro++ peers, 48 kHz mono packets, each
behind a little-endian unsigned 16-bit length."""

import ctypes
import struct

from zenkit.peer import recv_exact

RATE = 48000
FRAME = RATE // 50  # 20 ms, the frames the kit's encoder makes (ours send 10 ms)
MAX_FRAME = RATE * 120 // 1000
MAX_PACKET = 1275
APPLICATION_VOIP = 2048
SET_BITRATE = 4002

_lib = ctypes.CDLL("libopus.so.0")
_lib.opus_encoder_create.restype = ctypes.c_void_p
_lib.opus_encoder_create.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
_lib.opus_encode.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int32]
_lib.opus_encoder_destroy.argtypes = [ctypes.c_void_p]
_lib.opus_decoder_create.restype = ctypes.c_void_p
_lib.opus_decoder_create.argtypes = [ctypes.c_int32, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
_lib.opus_decode.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_char_p, ctypes.c_int,
                             ctypes.c_int]
_lib.opus_decoder_destroy.argtypes = [ctypes.c_void_p]


def encode(sound: bytes, bitrate=24000, frame=FRAME):
    """The packets of s16le mono samples at RATE, in frames of `frame`
    samples, 20 ms unless told (a last part frame is left out)."""
    error = ctypes.c_int()
    encoder = _lib.opus_encoder_create(RATE, 1, APPLICATION_VOIP, ctypes.byref(error))
    assert error.value == 0 and encoder
    try:
        _lib.opus_encoder_ctl(ctypes.c_void_p(encoder), SET_BITRATE, ctypes.c_int32(bitrate))
        out = ctypes.create_string_buffer(MAX_PACKET)
        packets = []
        for at in range(0, len(sound) - frame * 2 + 1, frame * 2):
            length = _lib.opus_encode(encoder, sound[at:at + frame * 2], frame, out, MAX_PACKET)
            assert length > 0, length
            packets.append(out.raw[:length])
        return packets
    finally:
        _lib.opus_encoder_destroy(encoder)


def decode(packets):
    """The s16le samples of packets, decoded one after another; None for a
    packet the decoder refuses."""
    error = ctypes.c_int()
    decoder = _lib.opus_decoder_create(RATE, 1, ctypes.byref(error))
    assert error.value == 0 and decoder
    try:
        out = ctypes.create_string_buffer(MAX_FRAME * 2)
        sound = bytearray()
        for packet in packets:
            count = _lib.opus_decode(decoder, packet, len(packet), out, MAX_FRAME, 0)
            if count < 0:
                return None
            sound += out.raw[:count * 2]
        return bytes(sound)
    finally:
        _lib.opus_decoder_destroy(decoder)


def frame(packet: bytes) -> bytes:
    """A packet as the stream carries it: its length first."""
    return struct.pack("<H", len(packet)) + packet


def read_frames(sock, count):
    """count packets read from a compressed audio stream, each length checked."""
    packets = []
    for _ in range(count):
        length_bytes = recv_exact(sock, 2)
        assert len(length_bytes) == 2, "the stream ended"
        (length,) = struct.unpack("<H", length_bytes)
        assert 1 <= length <= MAX_PACKET, length
        packet = recv_exact(sock, length)
        assert len(packet) == length, "a packet cut short"
        packets.append(packet)
    return packets
