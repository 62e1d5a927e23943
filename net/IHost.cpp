/*
 * Resolves addresses and moves bytes over connections, turning socket errors into failures through
 * CHECK. The block helpers loop until the whole length is through, since one call may move less,
 * and the receives return false when the peer ends its side first. The moving variants wait in
 * slices and measure how long ago the stream last progressed, a time that counts only while the
 * call runs. The overloads for a bare socket wrap it and forward to the same code.
 */
#include "IHost.h"

#include "CBorrowedConnection.h"

#include "error/Errors.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace {

const addrinfo &constHints()
{
    // Built once, on first use, even when several threads resolve at the same time.
    static const addrinfo hints = [] {
        addrinfo h{};
        h.ai_flags = 0;
        // Limits the results to IPv4.
        h.ai_family = AF_INET;
        h.ai_socktype = SOCK_STREAM;
        h.ai_protocol = 0;
        return h;
    }();
    return hints;
}

using Clock = std::chrono::steady_clock;
constexpr int STALL_MS = IHost::STALL_MS;
// Short waits, so that the call's move to running is seen promptly.
constexpr int WAIT_SLICE_MS = 500;
// How often a receive that watches for an end asks about it.
constexpr int END_POLL_MS = 30;

// After a wait in which the stream did not move: fails once it has stood
// still for STALL_MS while the call runs.
void check_still(const CallState &state, Clock::time_point &lastMoved)
{
    // Outside the running state each test moves the clock forward, so a stream that waited 60 s
    // for the call to run still has its full 20 s afterwards.
    if (state != CALL_RUNNING) {
        lastMoved = Clock::now();
        return;
    }
    const auto stillMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastMoved).count();
    // A wait that merely ran out leaves no socket error of its own, so ETIMEDOUT is stored before
    // the check for the failure to read as a time-out.
    if (stillMs >= STALL_MS) WSASetLastError(ETIMEDOUT);
    CHECK(CWSAError, stillMs >= STALL_MS);
}

} // namespace

void IHost::check_moving(const CallState &state, Clock::time_point &lastMoved)
{
    check_still(state, lastMoved);
}

AddressList IHost::resolve(const char *pNodeName, const char *pServiceName)
{
    addrinfo *list = nullptr;
    const int result = ::getaddrinfo(pNodeName, pServiceName, &constHints(), &list);
    // Ownership is taken before the check, and only of a list that a successful call filled in.
    AddressList owned(result == 0 ? list : nullptr);
    // getaddrinfo() returns its error code instead of leaving it as the last socket error, so the
    // code is passed on before the check can report it.
    set_resolver_error(result);
    CHECK_AS(CWSAError,
             "::getaddrinfo(pNodeName, pServiceName, &constHints(), &m_serverAddrInfo) != 0",
             result != 0);
    return owned;
}

CSocket IHost::open_port(uint16_t port, const char *hostName, sockaddr *outAddr)
{
    const std::string service = std::to_string(port);
    // The list is held until the return, so it outlives open_socket(); outAddr stays usable
    // afterwards because the address is copied into it.
    const AddressList list = resolve(hostName, service.c_str());
    return open_socket(list.get(), outAddr);
}

bool IHost::is_readable(CConnection &sock)
{
    bool readable = false;
    CHECK(CWSAError, sock.poll_readable(readable) == SOCKET_ERROR);
    return readable;
}

bool IHost::wait_readable(CConnection &sock, int ms)
{
    const int ready = sock.wait_readable(ms);
    // Running out of time gives 0, not SOCKET_ERROR, so it returns false without failing.
    CHECK(CWSAError, ready == SOCKET_ERROR);
    return ready != 0;
}

bool IHost::drop_received(CConnection &sock)
{
    // Silence means that the receiver is still there, so it counts as true.
    if (!is_readable(sock)) return true;
    char scratch[16];
    // One receive of at most 16 bytes; a longer burst is left for later calls. A result of 0 is
    // the receiver's end.
    const int result = sock.recv_block(scratch, sizeof(scratch));
    CHECK(CWSAError, result == SOCKET_ERROR);
    return result != 0;
}

void IHost::send_data(CConnection &sock, const char *data, int32_t len)
{
    int32_t sent = 0;
    while (sent < len) {
        const int result = sock.send_nosignal(data + sent, len - sent);
        CHECK(CWSAError, result == SOCKET_ERROR);
        // If the first call takes 600 of 1000 bytes, the next one starts at data + 600 with 400
        // left.
        sent += result;
    }
}

bool IHost::recv_data(CConnection &sock, char *buf, int32_t len)
{
    int32_t got = 0;
    while (got < len) {
        const int result = sock.recv_block(buf + got, len - got);
        CHECK(CWSAError, result == SOCKET_ERROR);
        // An end in the middle of the block looks the same to the caller as one before its first
        // byte; buf may then be partly filled.
        if (result == 0) return false;
        got += result;
    }
    return true;
}

bool IHost::recv_data_by(CConnection &sock, char *buf, int32_t len, Clock::time_point deadline,
                         const std::function<bool()> &ends)
{
    int32_t got = 0;
    while (got < len) {
        if (ends && ends()) return false;
        // Rounded up: with 0.4 ms left the wait is 1 ms. Rounding down to 0 could time out before
        // the deadline, or make the loop spin when there is an end to watch for.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        int ms = static_cast<int>(std::max<int64_t>(left, 0));
        // With an end to watch for, the wait goes in short slices.
        if (ends) ms = std::min(ms, END_POLL_MS);
        const int result = sock.recv_within(buf + got, len - got, ms);
        // A slice that ran out is not yet the deadline: with 500 ms left, a 30 ms slice times out
        // and the loop asks ends() again. Other errors, and a time-out once the deadline has
        // passed, go on to the check.
        if (result == SOCKET_ERROR && ends && WSAGetLastError() == ETIMEDOUT && Clock::now() < deadline) continue;
        CHECK(CWSAError, result == SOCKET_ERROR);
        if (result == 0) return false;
        got += result;
    }
    return true;
}

bool IHost::recv_moving(CConnection &sock, char *buf, int32_t len, const CallState &state, Clock::time_point &lastUnit,
                        bool endsUnit)
{
    int32_t got = 0;
    while (got < len) {
        const int ready = sock.wait_readable(WAIT_SLICE_MS);
        CHECK(CWSAError, ready == SOCKET_ERROR);
        if (ready == 0) {
            // With the call running and a unit just completed, forty empty slices of 500 ms make
            // up the 20,000 ms that fail here.
            check_still(state, lastUnit);
            continue;
        }
        const int result = sock.recv_block(buf + got, len - got);
        CHECK(CWSAError, result == SOCKET_ERROR);
        if (result == 0) return false;
        got += result;
    }
    // Only a completed unit moves the stall clock. Partial reads above leave it alone, as does a
    // read with endsUnit false, so the parts of one unit share a single allowance.
    if (endsUnit) lastUnit = Clock::now();
    return true;
}

void IHost::send_moving(CConnection &sock, const char *data, int32_t len, const CallState &state)
{
    // The clock starts afresh with each call, so time the caller spends between two sends does not
    // count as a stall.
    auto lastMoved = Clock::now();
    int32_t sent = 0;
    while (sent < len) {
        const int ready = sock.wait_writable(WAIT_SLICE_MS);
        CHECK(CWSAError, ready == SOCKET_ERROR);
        if (ready == 0) {
            check_still(state, lastMoved);
            continue;
        }
        const int result = sock.send_nowait(data + sent, len - sent);
        CHECK(CWSAError, result == SOCKET_ERROR);
        // Here any bytes count as progress, not just whole units. A result of 0 leaves the clock
        // as it was, and the loop waits again.
        if (result > 0) lastMoved = Clock::now();
        sent += result;
    }
}

void IHost::shutdown_send(CConnection &s)
{
    CHECK_AS(CWSAError, "::shutdown(s, SD_SEND) == SOCKET_ERROR", s.shutdown_send() == SOCKET_ERROR);
}

// The same on a bare socket, as a plain connection that leaves it open.

bool IHost::is_readable(SOCKET sock)
{
    CBorrowedConnection connection(sock);
    // The argument is now a CConnection, so this picks the overload above and does not call
    // itself.
    return is_readable(connection);
}

bool IHost::wait_readable(SOCKET sock, int ms)
{
    CBorrowedConnection connection(sock);
    return wait_readable(connection, ms);
}

bool IHost::drop_received(SOCKET sock)
{
    CBorrowedConnection connection(sock);
    return drop_received(connection);
}

void IHost::send_data(SOCKET sock, const char *data, int32_t len)
{
    CBorrowedConnection connection(sock);
    send_data(connection, data, len);
}

bool IHost::recv_data(SOCKET sock, char *buf, int32_t len)
{
    CBorrowedConnection connection(sock);
    return recv_data(connection, buf, len);
}

bool IHost::recv_data_by(SOCKET sock, char *buf, int32_t len, Clock::time_point deadline,
                         const std::function<bool()> &ends)
{
    CBorrowedConnection connection(sock);
    return recv_data_by(connection, buf, len, deadline, ends);
}

bool IHost::recv_moving(SOCKET sock, char *buf, int32_t len, const CallState &state, Clock::time_point &lastUnit,
                        bool endsUnit)
{
    CBorrowedConnection connection(sock);
    return recv_moving(connection, buf, len, state, lastUnit, endsUnit);
}

void IHost::send_moving(SOCKET sock, const char *data, int32_t len, const CallState &state)
{
    CBorrowedConnection connection(sock);
    send_moving(connection, data, len, state);
}

void IHost::shutdown_send(SOCKET sock)
{
    CBorrowedConnection connection(sock);
    shutdown_send(connection);
}
