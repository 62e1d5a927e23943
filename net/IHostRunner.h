// A runner that carries one stream over a TCP connection of its own, which
// the host opens for it.
#pragma once

#include "IHost.h"
#include "IRunner.h"

#include <vector>

class IHostRunner : public IRunner {
public:
    IHostRunner(IHost *host, const char *hostName, CallState *state, uint16_t port);
    ~IHostRunner() override;

    // Has the host open the connection and run run_stream() on it.
    void run() override;
    // The stream's work on the connected socket, until the stream ends.
    virtual void run_stream(SOCKET sock) = 0;

    // The host registers the sockets it opened for this runner, so that
    // stop() can wake a thread blocked on them: `waiting` for a socket that
    // waits for its peer (listening, connecting), which stop() wakes at once;
    // a connected one is woken only when the stream does not end in time.
    // Unwatch before closing.
    void watch_socket(SOCKET sock, bool waiting);
    void unwatch_socket(SOCKET sock);
    // True once stop() has cut a wait short.
    bool was_released();

    // IHost::recv_data() for a stream that must keep moving: when nothing
    // at all arrives for STALL_MS while the call runs, the peer has stalled
    // (alive at TCP level, so keepalive never tells), and the receive fails
    // as timed out, which ends the call with a report. Time before the call
    // runs does not count. For pictures and sound; messages may be silent.
    bool recv_moving(SOCKET sock, char *buf, int32_t len);
    // IHost::send_data() for the same streams: when the peer takes nothing
    // for STALL_MS while the call runs, the send fails as timed out.
    void send_moving(SOCKET sock, const char *data, int32_t len);
    static constexpr int STALL_MS = 20000;

    IHost *m_host;
    const char *m_hostName;
    uint16_t m_port;

protected:
    void release(bool everything) override;

private:
    struct Watched {
        SOCKET sock;
        bool waiting;
    };
    std::mutex m_socketsMutex;
    std::vector<Watched> m_sockets;
    bool m_releaseWaiting = false;
    bool m_releaseAll = false;
    bool m_released = false;
};
