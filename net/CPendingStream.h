// A stream connection from the caller's address that has yet to bring
// what a stream taken with the extension starts with: the TLS handshake
// (resumed from the call's control session) when the call encrypts, then
// the call token. Its socket does not wait, so the server takes several
// such connections forward side by side as their bytes come.
#pragma once

#include "CCallAdmission.h"
#include "CConnection.h"
#include "CTlsSession.h"

#include <chrono>
#include <memory>

class CPendingStream {
public:
    enum Step { WAITING, ADMITTED, REFUSED };
    // Its whole time runs from now.
    CPendingStream(CSocket sock, const CCallAdmission &admission);

    SOCKET socket() const { return m_sock; }
    std::chrono::steady_clock::time_point by() const { return m_by; }
    // Reads what has come: ADMITTED once the handshake and the right token
    // are in, REFUSED for anything else (a failed handshake or socket, an
    // end, a wrong token, a session that did not resume).
    Step advance();
    // The admitted stream's connection, its socket waiting again.
    std::unique_ptr<CConnection> take();

private:
    Step step();
    int receive(char *buf, int len);

    CSocket m_sock;
    const CCallAdmission &m_admission;
    std::chrono::steady_clock::time_point m_by;
    std::unique_ptr<CTlsSession> m_session;
    bool m_handshaken = false;
    CallToken m_received{};
    int m_got = 0;
};
