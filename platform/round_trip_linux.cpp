#include "round_trip.h"

// The kernel's own structure: the C library's lacks the least round trip.
#include <linux/tcp.h>

int socket_round_trip(SOCKET sock, RoundTrip &roundTrip)
{
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (::getsockopt(sock, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return SOCKET_ERROR;
    roundTrip = {info.tcpi_rtt, info.tcpi_min_rtt};
    return 0;
}
