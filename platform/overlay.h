// Overlays over a picture: a click-through child window whose pixels of a
// key colour show the window below, and an off-screen drawing surface of
// the picture's size that is stretched onto it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OverlayFont;

struct OverlayRect {
    int x, y, width, height;
    bool operator==(const OverlayRect &o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const OverlayRect &o) const { return !(*this == o); }
};

struct OverlayColor {
    uint8_t red, green, blue;
};

class OverlaySurface;

class OverlayWindow {
public:
    // A child of `parent` (a native window id) at `rect` in the parent's
    // coordinates, showing nothing yet, taking no input. Null on failure.
    static std::unique_ptr<OverlayWindow> create(unsigned long parent, const OverlayRect &rect);
    ~OverlayWindow();
    OverlayWindow(const OverlayWindow &) = delete;
    OverlayWindow &operator=(const OverlayWindow &) = delete;

    unsigned long id() const { return m_window; }
    bool move_resize(const OverlayRect &rect);
    // Stretches the whole surface onto the window (nearest pixel) and makes
    // the pixels of the key colour transparent.
    bool present(const OverlaySurface &surface, OverlayColor key);

private:
    OverlayWindow(unsigned long window, const OverlayRect &rect, int depth, void *visual);
    void release_stretched();

    unsigned long m_window;
    OverlayRect m_rect;
    int m_depth;
    void *m_visual;
    // The surface stretched to the window's size, kept between presents.
    unsigned long m_stretched = 0;
    unsigned long m_stretchedPicture = 0;
    int m_stretchedWidth = 0;
    int m_stretchedHeight = 0;
};

class OverlaySurface {
public:
    // A surface of the given size (0 x 0 is an empty surface). Null on failure.
    static std::unique_ptr<OverlaySurface> create(int width, int height);
    ~OverlaySurface();
    OverlaySurface(const OverlaySurface &) = delete;
    OverlaySurface &operator=(const OverlaySurface &) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool fill(int x, int y, int width, int height, OverlayColor color);
    // Extent of a text in pixels: the widest line, and the line height
    // times the number of lines ('\n' separates lines). Texts are well-formed
    // UTF-8 (Xft stops drawing at a piece that is not).
    bool measure_text(const OverlayFont &font, const std::string &text, int &width, int &height) const;
    // Fills the text's extent at (left, top) with `background`, then draws
    // the text over it in `color`.
    bool draw_text(const OverlayFont &font, const std::string &text, int left, int top,
                   OverlayColor color, OverlayColor background);
    // The pixels, blue green red, row by row.
    std::vector<uint8_t> read_bgr() const;

private:
    friend class OverlayWindow;
    OverlaySurface(int width, int height) : m_width(width), m_height(height) {}

    int m_width;
    int m_height;
    unsigned long m_pixmap = 0;
    unsigned long m_picture = 0;
    void *m_draw = nullptr;
};
