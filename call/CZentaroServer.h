// The server host: serves one caller after another.
#pragma once

#include "net/CServer.h"

class CZentaroServer : public CServer {
public:
    // Returns only when an error has ended the serving loop.
    void serve_calls();

    // How long a caller may take, in all, to name itself (from its
    // connection) and to answer the offer (from the offer: the answer waits
    // for a person's six yes/no questions at most).
    static constexpr int NAME_TIMEOUT_MS = 10000;
    static constexpr int ANSWER_TIMEOUT_MS = 300000;
};
