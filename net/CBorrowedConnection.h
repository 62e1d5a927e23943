// A plain connection over a socket that someone else owns and closes: the
// host's helpers on a bare socket, and tests that hand a runner one end of
// a socket pair.
#pragma once

#include "CConnection.h"

class CBorrowedConnection : public CConnection {
public:
    explicit CBorrowedConnection(SOCKET sock) : CConnection(CSocket(sock)) {}
    ~CBorrowedConnection() override { release(); }
};
