/*
 * Points the standard error descriptor at /dev/null while an object lives, then restores it from a
 * saved duplicate, flushing buffered text before each switch.
 */
#include "quiet_stderr.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

CQuietStderr::CQuietStderr() : m_saved(-1)
{
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_saved >= 0) ::dup2(nowhere, STDERR_FILENO);
    ::close(nowhere);
}

CQuietStderr::~CQuietStderr()
{
    // Nothing was redirected, so there is nothing to restore.
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
}
