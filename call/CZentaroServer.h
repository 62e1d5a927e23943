// The server host: serves one caller after another.
#pragma once

#include "net/CServer.h"

class CZentaroServer : public CServer {
public:
    // Returns only when an error has ended the serving loop.
    void serve_calls();

    // How long a caller may take to name itself and to answer the offer
    // (the answer waits for a person's yes/no questions).
    static constexpr int NAME_TIMEOUT_MS = 10000;
    static constexpr int ANSWER_TIMEOUT_MS = 300000;
};
