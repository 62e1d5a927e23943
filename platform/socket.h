// Sockets with the Winsock vocabulary, so the network code and the condition
// texts of its checks read the same on every platform.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr int SD_SEND = SHUT_WR;
constexpr int SD_BOTH = SHUT_RDWR;

struct WSADATA {
    uint16_t wVersion;
};
constexpr uint16_t MAKEWORD(uint8_t low, uint8_t high) { return uint16_t(low | (high << 8)); }

// Start-up and clean-up have nothing to do on POSIX; both succeed.
int WSAStartup(uint16_t version, WSADATA *data);
int WSACleanup();

// The last socket error of this thread: errno, or a resolver code (negative)
// stored by WSASetLastError after getaddrinfo.
int WSAGetLastError();
void WSASetLastError(int code);

int closesocket(SOCKET sock);
#endif

// Makes the result of getaddrinfo or getnameinfo the last socket error.
void set_resolver_error(int result);

// send() that never raises SIGPIPE when the peer has gone.
int send_nosignal(SOCKET sock, const char *data, int len);
// recv() that fails with a timeout error (ETIMEDOUT, as Winsock reports it)
// when the socket's receive timeout runs out.
int recv_block(SOCKET sock, char *buf, int len);
// Waits up to ms for a receive on the socket not to wait: 1 when it would
// not (data waiting, or the peer closed), 0 when the time ran out first,
// SOCKET_ERROR on failure.
int wait_readable(SOCKET sock, int ms);
// One socket of wait_readable_any(): looked at for data only when wanted
// (an unwanted one still reports its end or failure); ready is set when a
// receive on it would not wait.
struct SocketWait {
    SOCKET sock;
    bool wanted;
    bool ready;
};
// wait_readable() over several sockets at once. Returns how many are
// ready, 0 when the time ran out first, SOCKET_ERROR on failure.
int wait_readable_any(SocketWait *socks, int count, int ms);
// recv_block() that waits at most ms for something to arrive, failing with
// ETIMEDOUT when nothing has.
int recv_within(SOCKET sock, char *buf, int len, int ms);
// Waits up to ms for the socket to take more data: 1 when it would, 0 when
// the time ran out first, SOCKET_ERROR on failure.
int wait_writable(SOCKET sock, int ms);
// send_nosignal() that never waits: sends what fits now, 0 when nothing does.
int send_nowait(SOCKET sock, const char *data, int len);
// select() on one socket with a zero timeout: readable is set when a receive
// would not wait (data waiting, or the peer closed). Returns SOCKET_ERROR on
// failure (an invalid socket included), 0 otherwise.
int poll_readable(SOCKET sock, bool &readable);
// accept() that gives up when no peer has connected within ms, failing with
// ETIMEDOUT; a shutdown of the listening socket ends the wait at once.
SOCKET accept_within(SOCKET listener, int ms);
// Has the system probe the connection while it is idle: when the peer's host
// has gone (no end and no reset ever come from it), the socket fails with
// ETIMEDOUT after about idleSeconds + intervalSeconds * count.
int set_keepalive(SOCKET sock, int idleSeconds, int intervalSeconds, int count);
// Limits how long one blocking receive on the socket may wait (0: no limit);
// a receive that times out fails like any other.
int set_receive_timeout(SOCKET sock, int ms);
// The bytes handed to the socket that have not yet gone out on the link;
// SOCKET_ERROR on failure. A sender that waits for 0 before its next picture
// never queues pictures behind a slow link.
int socket_unsent_bytes(SOCKET sock, int &bytes);
// Makes the socket's operations wait (true) or return at once with
// EWOULDBLOCK instead (false); SOCKET_ERROR on failure.
int set_blocking(SOCKET sock, bool blocking);
// Sends small writes at once instead of holding them until the last one is
// acknowledged (Nagle's rule), whose wait meets the peer's delayed
// acknowledgement in exchanges of small messages; SOCKET_ERROR on failure.
int set_no_delay(SOCKET sock);
