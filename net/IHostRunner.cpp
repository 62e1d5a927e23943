/*
 * Runs one stream on the connection its host opens, while another thread can wake it by shutting
 * its sockets down. Shutting down ends a blocked wait without closing the socket, which stays with
 * whoever opened it. The socket list and the release flags are shared between threads under one
 * mutex; the half-close and stall fields have no lock.
 */
#include "IHostRunner.h"

#include <algorithm>

IHostRunner::IHostRunner(IHost *host, const char *hostName, CallState *state, uint16_t port)
    : IRunner(state), m_host(host), m_hostName(hostName), m_port(port)
{
}

void IHostRunner::run() { m_host->run_connection(*this, m_hostName, m_port); }

void IHostRunner::watch_socket(SOCKET sock, bool waiting)
{
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    // A socket waiting for its peer is done waiting once a connection stands.
    if (!waiting) {
        for (auto &watched : m_sockets) watched.waiting = false;
    }
    // Adding the socket and testing the flags under one lock leaves no gap: a concurrent release()
    // either finds the socket in the list or has already set the flag tested next.
    m_sockets.push_back({sock, waiting});
    // A stop that came before the socket existed still applies to it.
    if (m_releaseAll || (waiting && m_releaseWaiting)) {
        ::shutdown(sock, SD_BOTH);
        m_released = true;
    }
}

void IHostRunner::unwatch_socket(SOCKET sock)
{
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    // Once the entry is gone, release() cannot shut down a socket number that the system has since
    // given to another connection.
    m_sockets.erase(std::remove_if(m_sockets.begin(), m_sockets.end(),
                                   [sock](const Watched &w) { return w.sock == sock; }),
                    m_sockets.end());
}

bool IHostRunner::was_released()
{
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    return m_released;
}

void IHostRunner::release(bool everything)
{
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    // The flags stay set, so they also reach sockets registered later.
    m_releaseWaiting = true;
    if (everything) m_releaseAll = true;
    for (const auto &watched : m_sockets) {
        if (everything || watched.waiting) {
            ::shutdown(watched.sock, SD_BOTH);
            m_released = true;
        }
    }
}

void IHostRunner::half_close_once(CConnection &sock)
{
    if (m_halfClosed) return;
    IHost::shutdown_send(sock);
    m_halfClosed = true;
}

void IHostRunner::follow_call_state()
{
    const bool running = *m_state == CALL_RUNNING;
    // If nothing was received while the call was starting, m_lastUnit may be old; resetting it
    // when the call is first seen running gives the stream its full allowance from there.
    if (!running || !m_sawRunning) m_lastUnit = std::chrono::steady_clock::now();
    m_sawRunning = running;
}

bool IHostRunner::recv_moving(CConnection &sock, char *buf, int32_t len, bool endsUnit)
{
    follow_call_state();
    return IHost::recv_moving(sock, buf, len, *m_state, m_lastUnit, endsUnit);
}

void IHostRunner::check_moving()
{
    follow_call_state();
    IHost::check_moving(*m_state, m_lastUnit);
}

void IHostRunner::send_moving(CConnection &sock, const char *data, int32_t len)
{
    IHost::send_moving(sock, data, len, *m_state);
}
