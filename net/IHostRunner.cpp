#include "IHostRunner.h"

#include "error/Errors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

IHostRunner::IHostRunner(IHost *host, const char *hostName, CallState *state, uint16_t port)
    : IRunner(state), m_host(host), m_hostName(hostName), m_port(port)
{
}

IHostRunner::~IHostRunner()
{
    // The driver stops every runner before destroying it; this only guards
    // against a thread outliving its runner.
    if (m_handle.joinable()) {
        *m_state = CALL_STOPPING;
        release(true);
        m_handle.join();
    }
}

void IHostRunner::run() { m_host->run_connection(*this, m_hostName, m_port); }

void IHostRunner::watch_socket(SOCKET sock, bool waiting)
{
    std::lock_guard<std::mutex> lock(m_socketsMutex);
    // A socket waiting for its peer is done waiting once a connection stands.
    if (!waiting) {
        for (auto &watched : m_sockets) watched.waiting = false;
    }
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
    m_releaseWaiting = true;
    if (everything) m_releaseAll = true;
    for (const auto &watched : m_sockets) {
        if (everything || watched.waiting) {
            ::shutdown(watched.sock, SD_BOTH);
            m_released = true;
        }
    }
}

namespace {

using Clock = std::chrono::steady_clock;
// Short waits, so that the call's move to running is seen promptly.
constexpr int WAIT_SLICE_MS = 500;

} // namespace

bool IHostRunner::recv_moving(SOCKET sock, char *buf, int32_t len)
{
    auto lastMoved = Clock::now();
    int32_t got = 0;
    while (got < len) {
        const int ready = wait_readable(sock, WAIT_SLICE_MS);
        CHECK(CWSAError, ready == SOCKET_ERROR);
        if (ready == 0) {
            if (*m_state != CALL_RUNNING) {
                lastMoved = Clock::now();
                continue;
            }
            const auto stillMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastMoved).count();
            if (stillMs >= STALL_MS) WSASetLastError(ETIMEDOUT);
            CHECK(CWSAError, stillMs >= STALL_MS);
            continue;
        }
        const int result = recv_block(sock, buf + got, len - got);
        CHECK(CWSAError, result == SOCKET_ERROR);
        if (result == 0) return false;
        got += result;
        lastMoved = Clock::now();
    }
    return true;
}

void IHostRunner::send_moving(SOCKET sock, const char *data, int32_t len)
{
    auto lastMoved = Clock::now();
    int32_t sent = 0;
    while (sent < len) {
        const int ready = wait_writable(sock, WAIT_SLICE_MS);
        CHECK(CWSAError, ready == SOCKET_ERROR);
        if (ready == 0) {
            if (*m_state != CALL_RUNNING) {
                lastMoved = Clock::now();
                continue;
            }
            const auto stillMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastMoved).count();
            if (stillMs >= STALL_MS) WSASetLastError(ETIMEDOUT);
            CHECK(CWSAError, stillMs >= STALL_MS);
            continue;
        }
        const int result = send_nowait(sock, data + sent, len - sent);
        CHECK(CWSAError, result == SOCKET_ERROR);
        if (result > 0) lastMoved = Clock::now();
        sent += result;
    }
}
