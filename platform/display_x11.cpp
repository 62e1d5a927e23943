#include "display.h"

#include <X11/Xlib.h>

void display_init_threads() { XInitThreads(); }

bool display_available()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}
