// A picture window (an OpenCV HighGUI window) that keeps its text overlays
// over the picture: each pass of its runner's loop reads the frame's moves,
// resizes and exposures from a display connection of the runner's own and
// compares the picture's place, and moves, sizes and repaints the overlays.
#pragma once

#include "CCVLayeredWindow.h"
#include "platform/frame_window.h"

#include <opencv2/core.hpp>

#include <memory>
#include <string>
#include <vector>

class CCVWindow {
public:
    // Opens the HighGUI window (resizable; the picture is scaled to it).
    explicit CCVWindow(const std::string &name);
    // unhook(), then the HighGUI window is destroyed.
    ~CCVWindow();
    CCVWindow(const CCVWindow &) = delete;
    CCVWindow &operator=(const CCVWindow &) = delete;

    // Starts watching the frame window; unhooks first.
    void hook();
    // Destroys every tracked overlay and stops watching the frame.
    void unhook();
    // Creates the overlay over the picture and tracks it.
    void addWindow(CCVLayeredWindow *window);
    // Stops tracking every entry of the overlay and destroys it once for each.
    void removeWindow(CCVLayeredWindow *window);
    // Shows a frame, gives the overlays surfaces of its size and keeps them
    // over the picture.
    void show(const cv::Mat &image);

private:
    // The native frame window; fails when HighGUI has none of this name.
    unsigned long getHandle();
    // The picture's place in the frame's coordinates; false when the frame
    // is gone.
    bool pictureRect(OverlayRect &picture);
    // What the hooked window procedure does: follows the frame's changes.
    void track();
    // The user closed the window: the overlays went with it. HighGUI opens a
    // new one for the next frame, and the overlays are made again over it.
    void lose();
    void regain();

    std::string m_name;
    std::vector<CCVLayeredWindow *> m_windows;
    std::unique_ptr<FrameWindow> m_frame;
    OverlayRect m_picture{0, 0, 0, 0};
    bool m_lost = false;
};

// Counts a shown frame and, every tenth frame of all picture windows
// together, writes "Mean Frame Time = <ms> ms" on the caller's overlay
// (unless it has no window at that moment).
void showMeanFrameTime(CCVLayeredWindow &window);
// The mean written last, in milliseconds; 0 before the first report.
double lastMeanFrameTime();
