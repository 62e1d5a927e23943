// A POSIX file descriptor owned by its scope.
#pragma once

#include <unistd.h>

// Closes the descriptor when it goes.
struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};
