// Shared by the X11 sources of platform/ only: the process's drawing
// connection for overlays and fonts, its lock, and the error handler.
#pragma once

#include <X11/Xlib.h>

#include <mutex>

// Held around every use of the drawing connection: Xft is not thread-safe,
// and one lock for all drawing keeps its calls from ever running together.
std::mutex &drawing_lock();
// The drawing connection, opened at first use; null when there is no
// display. Call with drawing_lock() held.
Display *drawing_display();
// Number of protocol errors seen on the drawing connection so far, not
// counting those about windows that are gone; a request followed by XSync
// failed when the count grew.
unsigned long drawing_errors();
// Replaces Xlib's default error handler, which ends the process: a window
// that vanished first (a frame destroyed before its overlays) is harmless.
void install_error_handler();
