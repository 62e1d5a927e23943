/*
 * Ties WSAStartup and WSACleanup to one object's lifetime.
 */
#include "CSocketLibrary.h"

#include "error/Errors.h"

CSocketLibrary::CSocketLibrary()
{
    // If this throws, the destructor never runs, so no unmatched WSACleanup.
    CHECK(CWSAError, ::WSAStartup(MAKEWORD(2,0), &m_wsaData) != 0);
}

CSocketLibrary::~CSocketLibrary() { ::WSACleanup(); }
