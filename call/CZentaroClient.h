// The client host: runs one call.
#pragma once

#include "net/CClient.h"
#include "net/ChannelSelection.h"

#include <string>

class CZentaroClient : public CClient {
public:
    void make_call();
};

// Turns the server's offer into the answer, asking the user stream by stream.
void ask_channels(ChannelSelection &selection, const std::string &serverAddressText,
                  const char *clientHostName);
