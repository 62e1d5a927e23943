/*
 * Finds the configuration folder from the environment, creates folders level by level, and reads
 * and replaces whole files. A write goes to a temporary file that is synced before it is renamed,
 * so the new name never points to content still unsynced. Failures are passed on through errno.
 */
#include "private_files.h"

#include "file_descriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// write() may take only part of the data, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated.
int write_all(int fd, const std::string &content)
{
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t result = ::write(fd, content.data() + written, content.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return -1;
        written += static_cast<size_t>(result);
    }
    return 0;
}

} // namespace

std::string config_folder()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::string(config) + "/zentaro";
    const char *home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.config/zentaro";
    return std::string();
}

int make_private_folder(const std::string &path)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // For /a/b this makes /a, then /a/b. The search starts at 1 to pass over the root's slash, and
    // levels that exist are skipped.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        if (slash == std::string::npos) return 0;
    }
}

int write_private_file(const std::string &path, const std::string &content)
{
    // A name of its own, so that two processes writing at once never meet;
    // mkstemp makes the file with mode 0600.
    std::string fresh = path + ".XXXXXX";
    // mkstemp replaces the X's in place, so fresh then holds the real name for unlink and rename.
    FileDescriptor file{::mkstemp(fresh.data())};
    if (file.fd < 0) return -1;
    if (write_all(file.fd, content) != 0 || ::fsync(file.fd) != 0) {
        // unlink may change errno, and the caller needs the first cause.
        const int error = errno;
        ::unlink(fresh.c_str());
        errno = error;
        return -1;
    }
    return ::rename(fresh.c_str(), path.c_str());
}

int read_private_file(const std::string &path, std::string &content)
{
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return -1;
    // Cleared only once the file is open; a later read failure can leave part of the file in
    // content.
    content.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t result = ::read(file.fd, buffer, sizeof(buffer));
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) return -1;
        if (result == 0) return 0;
        content.append(buffer, static_cast<size_t>(result));
    }
}
