// What two Zentaro++ peers add to the call protocol, negotiated in the offer
// and answer bytes so that a peer that knows only "nonzero means runs" sees
// nothing new: it offers and answers 1, and gets today's streams.
//
// - A Zentaro++ server sends every stream it offers as MARKED (0x81): still
//   nonzero, and the high bit says "this stream can start with the call
//   token, and carry compressed pictures or sound".
// - A Zentaro++ client answers MARKED for a stream it takes whose offer was
//   MARKED; any other nonzero answer takes the stream as plain.
// - When the answer has a MARKED byte, the server sends the call token
//   (CALL_TOKEN_BYTES random bytes) on the control connection right after
//   the answer, and the client sends it first on every MARKED stream's
//   connection; the server closes a connection to such a stream that does
//   not bring it, and the stream port waits on.
#pragma once

#include "ChannelSelection.h"

#include <array>

constexpr unsigned char EXTENSION_MARK = 0x80;
constexpr unsigned char MARKED = EXTENSION_MARK | 1;

constexpr int CALL_TOKEN_BYTES = 16;
using CallToken = std::array<char, CALL_TOKEN_BYTES>;

// The server's offer as it goes out: every nonzero byte MARKED.
void mark_offer(ChannelSelection &offer);
// The client's answer as it goes out: a stream taken whose offer was MARKED
// is MARKED, every other stream taken is 1.
void mark_answer(const ChannelSelection &offer, ChannelSelection &answer);
// True for a stream that runs with the extension.
inline bool is_marked(unsigned char byte) { return byte == MARKED; }
// True when the call carries a token: some stream runs with the extension.
bool uses_call_token(const ChannelSelection &selection);

// A fresh token from the system's random source.
CallToken make_call_token();
// Compares in time that does not depend on where the tokens differ.
bool same_call_token(const CallToken &a, const CallToken &b);
