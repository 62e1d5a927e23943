// The six one-way streams of a call, one byte each, nonzero meaning that the
// stream runs. The same layout carries the server's offer and the answer.
#pragma once

#include <array>
#include <cstdint>
#include <string>

enum Channel {
    serverImage = 0,
    serverAudio = 1,
    serverMessage = 2,
    clientImage = 3,
    clientAudio = 4,
    clientMessage = 5,
    CHANNEL_COUNT = 6
};

using ChannelSelection = std::array<unsigned char, CHANNEL_COUNT>;

// The order in which runners start; teardown runs it backwards.
constexpr std::array<int, CHANNEL_COUNT> START_ORDER{0, 3, 1, 4, 2, 5};

// TCP ports: the control connection, then one per stream byte.
constexpr uint16_t CONTROL_PORT = 50817;
constexpr uint16_t stream_port(int byte)
{
    constexpr uint16_t ports[CHANNEL_COUNT]{50818, 50819, 50820, 50821, 50822, 50823};
    return ports[byte];
}

// Fixed sizes of the control connection's messages.
constexpr int HOST_NAME_BLOCK = 64;
constexpr int NEXT_BLOCK = 16;

// True when the answer asks only for streams the offer has (any nonzero
// byte asks for its stream).
bool answer_fits_offer(const ChannelSelection &offer, const ChannelSelection &answer);

// The row of the channel table: "  o    " per stream, 38 characters.
std::string channel_row(const ChannelSelection &selection);
// The whole channel table with its first header line.
std::string channel_table(const ChannelSelection &selection, const char *header);

// A host name block from the peer as printable text: up to its first NUL
// (at most 63 bytes), control characters shown as '?'.
std::string host_name_from_block(const char (&block)[HOST_NAME_BLOCK]);
