// The round-trip times the system measures on a TCP connection. A picture
// sender reads how long the link's queue holds its bytes from them: the
// smoothed time minus the least one seen is the queuing delay.
#pragma once

#include "socket.h"

#include <cstdint>

struct RoundTrip {
    uint32_t smoothedUs;
    uint32_t minimumUs;
};

// SOCKET_ERROR on failure.
int socket_round_trip(SOCKET sock, RoundTrip &roundTrip);
