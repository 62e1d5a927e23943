/*
 * Finds one of this process's windows by walking the X window tree, then follows it through events
 * on a private display connection. find() sets the window that watch() and origin() work on, and
 * watch() selects the events that drain() later collects. A window can vanish between two
 * requests, so the error handler is installed before the connection opens.
 */
#include "frame_window.h"

#include "x11_connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace {

Display *as_display(void *display) { return static_cast<Display *>(display); }

// The window's title: the UTF-8 name when set, the classic name otherwise.
std::string window_title(Display *display, Window window)
{
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    std::string title;
    // The length counts 32-bit units, so up to 4096 bytes of title are read.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success && data) {
        if (type == utf8 && format == 8) title.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
        if (!title.empty()) return title;
    }
    char *name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

bool owned_by_this_process(Display *display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success && data) {
        // Xlib hands over 32-bit items as unsigned long, even where that is 64 bits wide, hence
        // the cast.
        if (format == 32 && count == 1) ours = *reinterpret_cast<unsigned long *>(data) == static_cast<unsigned long>(::getpid());
        XFree(data);
    }
    return ours;
}

// Searches depth first, testing a window before its children, and returns 0 when nothing below it
// matches. A window that has vanished by the time its children are queried also gives 0, and the
// search goes on with its siblings.
Window find_window(Display *display, Window window, const std::string &title)
{
    if (owned_by_this_process(display, window) && window_title(display, window) == title) return window;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
    if (children) XFree(children);
    return found;
}

} // namespace

FrameWindow::FrameWindow()
{
    install_error_handler();
    m_display = XOpenDisplay(nullptr);
}

FrameWindow::~FrameWindow()
{
    if (!m_display) return;
    unwatch();
    XCloseDisplay(as_display(m_display));
}

bool FrameWindow::find(const std::string &title)
{
    if (!m_display) return false;
    // This must come before m_window is replaced, since it deselects events on the old window.
    unwatch();
    Display *display = as_display(m_display);
    m_window = find_window(display, DefaultRootWindow(display), title);
    return m_window != 0;
}

bool FrameWindow::watch()
{
    if (!m_display || !m_window) return false;
    XSelectInput(as_display(m_display), m_window, StructureNotifyMask | ExposureMask);
    // Waits until the server has handled the selection, so changes made after watch() returns are
    // reported.
    XSync(as_display(m_display), False);
    m_watching = true;
    return true;
}

void FrameWindow::unwatch()
{
    if (!m_watching) return;
    // The frame may be gone already; the error handler takes the complaint.
    XSelectInput(as_display(m_display), m_window, NoEventMask);
    // True also discards the events still queued, so that none from the old window reaches a later
    // drain().
    XSync(as_display(m_display), True);
    m_watching = false;
}

void FrameWindow::watch_child(unsigned long child)
{
    if (!m_display || !child) return;
    XSelectInput(as_display(m_display), child, ExposureMask);
    XFlush(as_display(m_display));
}

FrameWindow::Changes FrameWindow::drain()
{
    Changes changes;
    if (!m_display) return changes;
    Display *display = as_display(m_display);
    // XPending also sends buffered requests and reads what has arrived, and XNextEvent cannot
    // block while it reports an event. Events of one kind merge into one flag: ten moves give a
    // single configured.
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify) changes.configured = true;
        if (event.type == Expose) changes.exposed = true;
        if (event.type == DestroyNotify && event.xdestroywindow.window == m_window) {
            changes.destroyed = true;
            m_watching = false;  // nothing left to deselect
        }
    }
    return changes;
}

bool FrameWindow::origin(int &x, int &y)
{
    if (!m_display || !m_window) return false;
    Display *display = as_display(m_display);
    Window child;
    // Translating the window's own (0, 0) to the root gives its screen position even when a window
    // manager has placed it inside another window.
    return XTranslateCoordinates(display, m_window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
}
