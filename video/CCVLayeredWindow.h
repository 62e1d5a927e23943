// Text over the video: a click-through overlay window lying exactly over a
// picture, in which the key colour is transparent and every other pixel is
// opaque. Text is drawn in image pixels on an off-screen surface of the
// image's size, which is stretched onto the window, so it keeps its place
// on the picture when the user resizes the picture window.
#pragma once

#include "CFont.h"
#include "platform/overlay.h"

#include <opencv2/core.hpp>

#include <memory>
#include <mutex>

class CCVLayeredWindow {
public:
    // Alignment bits of drawText(), applied in this order.
    enum : int {
        CENTER_X = 1,  // centred horizontally on x
        RIGHT = 2,     // right edge at x
        CENTER_Y = 4,  // centred vertically on y
        BOTTOM = 8,    // bottom edge at y
    };

    CCVLayeredWindow();
    virtual ~CCVLayeredWindow();
    CCVLayeredWindow(const CCVLayeredWindow &) = delete;
    CCVLayeredWindow &operator=(const CCVLayeredWindow &) = delete;

    // RGB(1, 1, 1): the key colour, the background of drawn text and the
    // fill of a cleared surface.
    static OverlayColor constTransparentColor() { return {1, 1, 1}; }

    // The native overlay window; 0 while there is none.
    unsigned long getWindow();
    // Makes the overlay window over `picture` (in the frame's coordinates)
    // as a child of the frame window, with an empty surface.
    void create(unsigned long frameWindow, const OverlayRect &picture);
    // Releases the surface and the window; without a window it does nothing.
    void destroy();
    // Moves and sizes the window over the picture's new place.
    void place(const OverlayRect &picture);

    int getImageWidth();
    int getImageHeight();
    // Stretches the whole surface onto the window.
    void update();
    // Fills the surface with the key colour and updates.
    void clear();
    // Replaces the surface by a cleared one of the given size.
    void resizeImage(int width, int height);
    // Draws text on the surface and updates; each piece of it that is not
    // UTF-8 is drawn as '?'. flags: the alignment bits;
    // color: blue, green, red (and an unused fourth), each truncated toward
    // zero and taken modulo 256.
    void drawText(const CFont &font, const char *text, int flags, int x, int y, const cv::Scalar &color);
    // A copy of the surface (8-bit, three channels).
    cv::Mat getImage();

protected:
    // Guards the window and the surface: the message runner draws on an
    // overlay that the image runner places and repaints.
    std::recursive_mutex m_cs;

private:
    std::unique_ptr<OverlayWindow> m_hWndLayered;
    std::unique_ptr<OverlaySurface> m_hDCMem;
};
