// A private Xvfb display for the tests of picture windows: started by the
// constructor (DISPLAY and a private XDG_RUNTIME_DIR are set for the
// process), stopped by the destructor.
#pragma once

#include <string>
#include <sys/types.h>

class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    const std::string &name() const { return m_name; }

private:
    pid_t m_pid = -1;
    std::string m_name;
    std::string m_runtimeDir;
};
