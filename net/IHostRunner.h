// A runner that carries one stream over a TCP connection of its own, which
// the host opens for it.
#pragma once

#include "IHost.h"
#include "IRunner.h"

#include <chrono>
#include <vector>

class IHostRunner : public IRunner {
public:
    IHostRunner(IHost *host, const char *hostName, CallState *state, uint16_t port);

    // Has the host open the connection and run run_stream() on it.
    void run() override;
    // The stream's work on its connection, until the stream ends.
    virtual void run_stream(CConnection &sock) = 0;

    // The host registers the sockets it opened for this runner, so that
    // stop() can wake a thread blocked on them: `waiting` for a socket that
    // waits for its peer (listening, connecting), which stop() wakes at once;
    // a connected one is woken only when the stream does not end in time.
    // Unwatch before closing.
    void watch_socket(SOCKET sock, bool waiting);
    void unwatch_socket(SOCKET sock);
    // True once stop() has cut a wait short.
    bool was_released();

    // A receiver's end of its stream once the call no longer runs: this
    // side half-closes, the peer's sender stops and closes, and the next
    // receive sees the end. Once only: when both ends have closed, a second
    // half-close fails while what came before the end is still being read.
    void half_close_once(CConnection &sock);

    // IHost::recv_moving() and IHost::send_moving() with this call's state:
    // for pictures and sound, which never stand still while the call runs.
    // The receive's stall time runs from the stream's last whole unit (or
    // from when this runner first saw the call run): a receive that reads
    // only part of a unit passes endsUnit false.
    bool recv_moving(CConnection &sock, char *buf, int32_t len, bool endsUnit = true);
    void send_moving(CConnection &sock, const char *data, int32_t len);
    // The stall test of recv_moving(), for a wait between units that does
    // not receive.
    void check_moving();

    // A stream taken with the extension: its connection starts as the
    // call's admission says (TLS, the call token); otherwise it starts with
    // the stream's data, as the plain protocol has it.
    void set_marked() { m_marked = true; }
    bool is_marked() const { return m_marked; }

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
    bool m_marked = false;
    bool m_halfClosed = false;
    // Restarts the stall time while the call does not run, and when it is
    // first seen running.
    void follow_call_state();
    std::chrono::steady_clock::time_point m_lastUnit = std::chrono::steady_clock::now();
    bool m_sawRunning = false;
};
