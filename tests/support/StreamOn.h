// A runner's stream work on one end of a socket pair, as the host runs it
// on a plain connection; the pair keeps and closes the socket.
#pragma once

#include "net/CBorrowedConnection.h"

template <class Runner>
void run_stream_on(Runner &runner, SOCKET sock)
{
    CBorrowedConnection connection(sock);
    runner.run_stream(connection);
}
