/*
 * Rewrites the stream bytes of an offer or answer in place, and makes and compares the token that
 * a call carries once some byte is MARKED.
 */
#include "CallExtension.h"

#include <random>

void mark_offer(ChannelSelection &offer)
{
    for (auto &byte : offer)
        if (byte) byte = MARKED;
}

void mark_answer(const ChannelSelection &offer, ChannelSelection &answer)
{
    // The offer is read at the same index: an answer of 5 becomes 0x81 where the offer is 0x81,
    // and 1 where it is 1.
    for (int byte = 0; byte < CHANNEL_COUNT; ++byte)
        if (answer[byte]) answer[byte] = is_marked(offer[byte]) ? MARKED : 1;
}

bool uses_call_token(const ChannelSelection &selection)
{
    for (unsigned char byte : selection)
        if (is_marked(byte)) return true;
    return false;
}

CallToken make_call_token()
{
    // std::random_device reads the kernel's random source on Linux.
    std::random_device random;
    CallToken token;
    for (auto &byte : token) byte = static_cast<char>(random() & 0xFF);
    return token;
}

bool same_call_token(const CallToken &a, const CallToken &b)
{
    unsigned char difference = 0;
    // Differences are ORed together with no early exit, so one unequal byte anywhere leaves a
    // nonzero result.
    for (int i = 0; i < CALL_TOKEN_BYTES; ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}
