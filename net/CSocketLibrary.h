// Keeps the socket library started for the life of main's protected block.
#pragma once

#include "platform/socket.h"

class CSocketLibrary {
public:
    CSocketLibrary();
    ~CSocketLibrary();
    CSocketLibrary(const CSocketLibrary &) = delete;
    CSocketLibrary &operator=(const CSocketLibrary &) = delete;

private:
    WSADATA m_wsaData;
};
