// Asks a window to close as a window manager's close button does (the
// WM_DELETE_WINDOW message), for tests of picture windows.
#pragma once

#include <string>

// False when no window has that title.
bool close_window(const std::string &title);
