// The top-level window of one of this process's picture windows, watched
// from a display connection of the watching thread's own: moves, resizes
// and exposures arrive as events that the thread drains when it likes.
#pragma once

#include <string>

class FrameWindow {
public:
    // Opens the connection; is_connected() is false without a display.
    FrameWindow();
    // Stops watching and closes the connection.
    ~FrameWindow();
    FrameWindow(const FrameWindow &) = delete;
    FrameWindow &operator=(const FrameWindow &) = delete;

    bool is_connected() const { return m_display != nullptr; }
    // Looks for this process's window with the title (two processes on one
    // desktop both have their "Send Image"); false while there is none.
    // Once the frame is watched, a new search forgets it first.
    bool find(const std::string &title);
    // The window found, as a native id; 0 before.
    unsigned long id() const { return m_window; }

    // Selects the frame's structure and exposure events (moves, resizes,
    // repaints); unwatch() deselects them.
    bool watch();
    void unwatch();
    // Also reports exposures of a child window (an overlay over the frame).
    void watch_child(unsigned long child);

    struct Changes {
        bool configured = false;  // moved or resized
        bool exposed = false;     // the frame or a watched child needs painting
        bool destroyed = false;   // the frame is gone (the user closed it)
    };
    // Takes every event that has arrived so far.
    Changes drain();
    // The screen position of the frame's top-left corner.
    bool origin(int &x, int &y);

private:
    void *m_display;
    unsigned long m_window = 0;
    bool m_watching = false;
};
