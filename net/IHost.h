// The host gives the process its network role and opens every connection:
// the server listens and accepts, the client connects.
#pragma once

#include "AddressList.h"
#include "CCallAdmission.h"
#include "CConnection.h"
#include "CSocket.h"
#include "CallState.h"
#include "platform/socket.h"

#include <chrono>
#include <cstdint>
#include <functional>

class IHostRunner;

class IHost {
public:
    virtual ~IHost() = default;

    // Opens the role's socket on the first resolved address; copies that
    // address into outAddr when given. No socket after a reported failure.
    virtual CSocket open_socket(const addrinfo *list, sockaddr *outAddr) = 0;
    // Opens one stream connection, runs the runner's stream work on it and
    // closes it again.
    virtual void run_connection(IHostRunner &runner, const char *hostName, uint16_t port) = 0;

    CSocket open_port(uint16_t port, const char *hostName, sockaddr *outAddr);

    // The admission of the call the host serves (see CCallAdmission); the
    // call owns it and sets it before its runners start. Null: none.
    void set_admission(const CCallAdmission *admission) { m_admission = admission; }
    const CCallAdmission &admission() const { return m_admission ? *m_admission : m_noAdmission; }

    static AddressList resolve(const char *pNodeName, const char *pServiceName);

    // Each helper below works on a connection, plain or encrypted, and on a
    // bare socket as a plain connection.
    static bool is_readable(CConnection &sock);
    static bool is_readable(SOCKET sock);
    // is_readable() that waits up to ms for it to become so.
    static bool wait_readable(CConnection &sock, int ms);
    static bool wait_readable(SOCKET sock, int ms);
    // A sender's look at its receiver, which sends nothing but its
    // half-close: whatever has come is read and dropped, without waiting
    // for more (a receiver that sends a few bytes must not stall its
    // sender). False once the receiver has ended its side.
    static bool drop_received(CConnection &sock);
    static bool drop_received(SOCKET sock);
    static void send_data(CConnection &sock, const char *data, int32_t len);
    static void send_data(SOCKET sock, const char *data, int32_t len);
    static bool recv_data(CConnection &sock, char *buf, int32_t len);
    static bool recv_data(SOCKET sock, char *buf, int32_t len);
    // recv_data() for a whole block that must have arrived by the deadline:
    // a peer that sends it a byte at a time gains no time by that. Past the
    // deadline it fails like a receive that timed out. When given, `ends`
    // is asked every few hundredths of a second meanwhile: once it says
    // so, the receive gives up and returns false.
    static bool recv_data_by(CConnection &sock, char *buf, int32_t len, std::chrono::steady_clock::time_point deadline,
                             const std::function<bool()> &ends = nullptr);
    static bool recv_data_by(SOCKET sock, char *buf, int32_t len, std::chrono::steady_clock::time_point deadline,
                             const std::function<bool()> &ends = nullptr);
    // recv_data() for a stream of whole units (a picture, a sound unit)
    // that must keep coming: when no unit has been completed for STALL_MS
    // while the call runs, however its bytes trickle, the peer has stalled
    // (alive at TCP level, so keepalive never tells) and the receive fails
    // as timed out, which ends the call with a report. lastUnit: when the
    // last unit was completed; set here when endsUnit and all has come.
    // Time before the call runs does not count.
    static bool recv_moving(CConnection &sock, char *buf, int32_t len, const CallState &state,
                            std::chrono::steady_clock::time_point &lastUnit, bool endsUnit);
    static bool recv_moving(SOCKET sock, char *buf, int32_t len, const CallState &state,
                            std::chrono::steady_clock::time_point &lastUnit, bool endsUnit);
    // send_data() for a stream that must keep moving: when nothing at all
    // moves for STALL_MS while the call runs, it fails as recv_moving().
    static void send_moving(CConnection &sock, const char *data, int32_t len, const CallState &state);
    static void send_moving(SOCKET sock, const char *data, int32_t len, const CallState &state);
    static constexpr int STALL_MS = 20000;
    // The stall test of those two, for a stream that moves by other means:
    // fails as they do once lastMoved lies STALL_MS back while the call runs.
    static void check_moving(const CallState &state, std::chrono::steady_clock::time_point &lastMoved);
    static void shutdown_send(CConnection &s);
    static void shutdown_send(SOCKET s);

private:
    const CCallAdmission *m_admission = nullptr;
    const CCallAdmission m_noAdmission;
};
