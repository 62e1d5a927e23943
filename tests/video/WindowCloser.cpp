/*
 * Opens a connection of its own to the default display, searches the window tree from the root for
 * an exact title, and sends the first match a close request. True means the request was sent, not
 * that the window has gone, so a caller has to allow time for it.
 */
#include "WindowCloser.h"

#include <X11/Xlib.h>

#include <cstring>

namespace {

// Depth first, a window before its children; 0 when nothing matches.
Window find_titled(Display *display, Window window, const std::string &title)
{
    char *name = nullptr;
    const bool match = XFetchName(display, window, &name) && name && title == name;
    if (name) XFree(name);
    if (match) return window;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = find_titled(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

} // namespace

bool close_window(const std::string &title)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window window = find_titled(display, DefaultRootWindow(display), title);
    if (window) {
        XEvent event;
        std::memset(&event, 0, sizeof(event));
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}
