#include "display.h"

#include "x11_connection.h"

void display_init_threads() { XInitThreads(); }

bool display_available()
{
    // The probe is the drawing connection, which stays open: an X server
    // whose last client leaves resets itself, and a client that connects
    // meanwhile (Qt, right after this probe) may wait for it forever.
    std::lock_guard<std::mutex> lock(drawing_lock());
    return drawing_display() != nullptr;
}
