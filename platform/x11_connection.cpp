#include "x11_connection.h"

#include <atomic>

namespace {

Display *drawingDisplay = nullptr;
std::atomic<unsigned long> drawingErrors{0};

int on_x_error(Display *display, XErrorEvent *error)
{
    // A window that is gone (its frame closed by the user) is not a failure
    // of the drawing: drawing on it just shows nothing.
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    if (display == drawingDisplay && !gone) ++drawingErrors;
    return 0;
}

} // namespace

std::mutex &drawing_lock()
{
    // Never destroyed: fonts kept to the end of the process still take it
    // when the static objects are destroyed at exit.
    static auto *lock = new std::mutex;
    return *lock;
}

void install_error_handler()
{
    static std::once_flag once;
    std::call_once(once, [] { XSetErrorHandler(on_x_error); });
}

Display *drawing_display()
{
    // Opened once for the life of the process; a failed attempt is retried.
    if (!drawingDisplay) {
        install_error_handler();
        drawingDisplay = XOpenDisplay(nullptr);
    }
    return drawingDisplay;
}

unsigned long drawing_errors() { return drawingErrors; }
