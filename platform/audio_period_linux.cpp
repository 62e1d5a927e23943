#include "audio_period.h"

#include "file_descriptor.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The files OpenAL Soft reads its configuration from, ALSOFT_CONF aside.
std::vector<std::string> configuration_files()
{
    std::vector<std::string> files{"/etc/openal/alsoft.conf"};
    std::string dirs = environment("XDG_CONFIG_DIRS");
    if (dirs.empty()) dirs = "/etc/xdg";
    // Empty entries are skipped: "/a::/b" gives /a/alsoft.conf and /b/alsoft.conf. After the last
    // colon, end becomes the string's size and start passes it, which ends the loop.
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        if (end > start) files.push_back(dirs.substr(start, end - start) + "/alsoft.conf");
        start = end + 1;
    }
    const std::string home = environment("HOME");
    const std::string configHome = environment("XDG_CONFIG_HOME");
    if (!home.empty()) files.push_back(home + "/.alsoftrc");
    if (!configHome.empty())
        files.push_back(configHome + "/alsoft.conf");
    else if (!home.empty())
        files.push_back(home + "/.config/alsoft.conf");
    // Beside the program itself.
    char binary[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", binary, sizeof(binary) - 1);
    if (length > 0) {
        const std::string path(binary, static_cast<size_t>(length));
        files.push_back(path.substr(0, path.rfind('/') + 1) + "alsoft.conf");
    }
    return files;
}

// A line that sets period_size or periods, in any section.
bool sets_period(const std::string &path)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const size_t key = line.find_first_not_of(" \t");
        // The prefix covers both period_size and periods, while a line commented out with # does
        // not match. A file that cannot be opened yields no lines and so counts as setting
        // nothing.
        if (key != std::string::npos && line.compare(key, 6, "period") == 0) return true;
    }
    return false;
}

} // namespace

bool choose_audio_period(int samples, int count, bool realtime)
{
    if (!environment("ALSOFT_CONF").empty()) return false;
    for (const std::string &file : configuration_files())
        if (sets_period(file)) return false;
    // The library reads its configuration at its first use, whenever that
    // comes: the descriptor stays open while the program runs.
    static FileDescriptor configuration{::memfd_create("alsoft.conf", MFD_CLOEXEC)};
    if (configuration.fd < 0) return false;
    const std::string text =
        "[general]\nperiod_size = " + std::to_string(samples) + "\nperiods = " + std::to_string(count) + "\n" +
        (realtime ? "rt-prio = 1\n" : "");
    if (::write(configuration.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
    return ::setenv("ALSOFT_CONF", ("/proc/self/fd/" + std::to_string(configuration.fd)).c_str(), 1) == 0;
}
