// Overlays with Xlib, XShape, XRender and Xft on the process's drawing
// connection. The child window has an empty input shape (clicks reach the
// picture below) and a bounding shape made of the pixels that are not the
// key colour; the surface is a pixmap that XRender stretches onto it with
// the nearest-pixel filter, so text keeps crisp edges at any window size.

#include "overlay.h"

#include "font.h"
#include "x11_connection.h"

#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/shape.h>

#include <algorithm>

namespace {

using Lock = std::lock_guard<std::mutex>;

// X sizes and positions are 16-bit.
constexpr int MAX_SIDE = 32767;

// A window has at least one pixel each way and a size that X can carry.
bool fits_window(const OverlayRect &rect)
{
    // The upper bound also keeps the casts to short and unsigned short in present() exact.
    return rect.width >= 1 && rect.height >= 1 && rect.width <= MAX_SIDE && rect.height <= MAX_SIDE;
}

// XSync waits until the server has handled the requests sent so far, so their errors have reached
// the error handler before the count is compared. errorsBefore must be read before the first
// request that is to be judged.
bool synced_without_error(Display *display, unsigned long errorsBefore)
{
    XSync(display, False);
    return drawing_errors() == errorsBefore;
}

// Multiplying by 257 spreads 8 bits evenly over 16: 0 stays 0, 128 becomes 32896 and 255 becomes
// 65535. Alpha is full, so these colours are opaque.
XRenderColor render_color(OverlayColor color)
{
    return {static_cast<unsigned short>(color.red * 257), static_cast<unsigned short>(color.green * 257),
            static_cast<unsigned short>(color.blue * 257), 0xFFFF};
}

// One colour channel of a true-colour pixel, given by its mask: converts
// between an 8-bit value and the channel's bits.
class PixelChannel {
public:
    // The shift counts the zero bits below the mask, and m_max is the channel's largest value:
    // mask 0xF800 gives shift 11 and maximum 31.
    explicit PixelChannel(unsigned long mask) : m_mask(mask)
    {
        // With no bit set the loop below would never end. m_max stays 0, which makes both
        // conversions return 0.
        if (!mask) return;
        while (!((mask >> m_shift) & 1)) ++m_shift;
        m_max = mask >> m_shift;
    }
    // Rounds to the nearest step: with mask 0xF800, 128 gives (128 * 31 + 127) / 255 = 16, shifted
    // to 0x8000.
    unsigned long bits(uint8_t value) const { return m_max ? ((value * m_max + 127) / 255) << m_shift : 0; }
    uint8_t value(unsigned long pixel) const
    {
        // Rounds down, so a narrow channel does not give back the exact value: 16 of 31 becomes
        // 131. An 8-bit channel is exact both ways.
        return m_max ? static_cast<uint8_t>(((pixel & m_mask) >> m_shift) * 255 / m_max) : 0;
    }

private:
    unsigned long m_mask;
    int m_shift = 0;
    unsigned long m_max = 0;
};

// Reads one pixel; the common 32-bit layout in host order directly.
class PixelReader {
public:
    explicit PixelReader(XImage *image)
        : m_image(image), m_direct(image->bits_per_pixel == 32 && image->byte_order == host_order())
    {
    }
    unsigned long operator()(int x, int y) const
    {
        // Rows are bytes_per_line apart, which may be more than the width needs, so the row is
        // found in bytes and only then indexed in pixels.
        if (m_direct)
            return reinterpret_cast<const uint32_t *>(m_image->data + y * m_image->bytes_per_line)[x];
        // Slower, with one call per pixel, but it copes with other pixel sizes and byte orders.
        return XGetPixel(m_image, x, y);
    }

private:
    static int host_order()
    {
        // The first byte of a 16-bit 1 in memory is 1 only when the low byte comes first.
        const uint16_t probe = 1;
        return *reinterpret_cast<const uint8_t *>(&probe) ? LSBFirst : MSBFirst;
    }
    // Not owned: the image must not be destroyed before the last read through this object.
    XImage *m_image;
    bool m_direct;
};

// Gives at least one line: empty text is one empty line, and "a\n" is "a" and "", so a line end at
// the end of the text adds to the measured height.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

int line_height(const XftFont *font) { return font->ascent + font->descent; }

// Uses the advance, not the inked width, so spaces at the end of a line count too.
int line_width(Display *display, XftFont *font, const std::string &line)
{
    XGlyphInfo extents;
    XftTextExtentsUtf8(display, font, reinterpret_cast<const FcChar8 *>(line.data()),
                       static_cast<int>(line.size()), &extents);
    return extents.xOff;
}

} // namespace

// --- OverlayWindow ---------------------------------------------------------

OverlayWindow::OverlayWindow(unsigned long window, const OverlayRect &rect, int depth, void *visual)
    : m_window(window), m_rect(rect), m_depth(depth), m_visual(visual)
{
}

// The window takes its depth, visual and colormap from the parent; depth and visual are kept
// because present() needs a pixmap that matches them. Returns null for a bad size, a missing
// display or parent, or any error up to the sync.
std::unique_ptr<OverlayWindow> OverlayWindow::create(unsigned long parent, const OverlayRect &rect)
{
    if (!fits_window(rect)) return nullptr;
    Lock lock(drawing_lock());
    Display *display = drawing_display();
    if (!display || !parent) return nullptr;
    const unsigned long errors = drawing_errors();
    XWindowAttributes parentAttributes;
    if (!XGetWindowAttributes(display, parent, &parentAttributes)) return nullptr;
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // no flicker: only present() paints it
    attributes.border_pixel = 0;
    attributes.colormap = parentAttributes.colormap;
    const Window window = XCreateWindow(display, parent, rect.x, rect.y, static_cast<unsigned>(rect.width),
                                        static_cast<unsigned>(rect.height), 0, parentAttributes.depth,
                                        InputOutput, parentAttributes.visual,
                                        CWBackPixmap | CWBorderPixel | CWColormap, &attributes);
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // ShapeSet with no rectangles makes an empty region, so the window can be mapped at once and
    // still shows nothing until present() gives it a shape.
    XShapeCombineRectangles(display, window, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XMapRaised(display, window);
    if (!synced_without_error(display, errors)) {
        // XCreateWindow hands out an id even when the server refuses the window, so failure shows
        // only after the sync. The window may exist with a later request refused, hence the
        // destroy; the second sync brings in its errors while the lock is still held.
        XDestroyWindow(display, window);
        XSync(display, False);
        return nullptr;
    }
    return std::unique_ptr<OverlayWindow>(
        new OverlayWindow(window, rect, parentAttributes.depth, parentAttributes.visual));
}

OverlayWindow::~OverlayWindow()
{
    Lock lock(drawing_lock());
    Display *display = drawing_display();
    release_stretched();
    // The window is gone already when its parent was destroyed first; the
    // error handler takes the complaint.
    XDestroyWindow(display, m_window);
    XSync(display, False);
}

// The caller holds the drawing lock; taking it again here would deadlock, as std::mutex is not
// recursive. Clearing the ids makes a second call harmless, and since a window is at least 1 by 1,
// the zero sizes make present() build the pixmap again.
void OverlayWindow::release_stretched()
{
    Display *display = drawing_display();
    if (m_stretchedPicture) XRenderFreePicture(display, m_stretchedPicture);
    if (m_stretched) XFreePixmap(display, m_stretched);
    m_stretchedPicture = m_stretched = 0;
    m_stretchedWidth = m_stretchedHeight = 0;
}

// Only the window changes here. The stretched pixmap and the bounding shape keep the old size
// until the next present() finds that m_rect differs.
bool OverlayWindow::move_resize(const OverlayRect &rect)
{
    if (!fits_window(rect)) return false;
    Lock lock(drawing_lock());
    Display *display = drawing_display();
    XMoveResizeWindow(display, m_window, rect.x, rect.y, static_cast<unsigned>(rect.width),
                      static_cast<unsigned>(rect.height));
    // Sends the request without waiting, so true does not mean that the server has carried it out.
    XFlush(display);
    m_rect = rect;
    return true;
}

// Stretches the surface into a pixmap of the window's size, reads that back to find the pixels
// that are not the key, makes them the window's shape and copies the pixmap onto the window.
// Taking the shape after the stretch makes it match the shown pixels exactly. The pixmap is kept
// between calls while the size stays the same.
bool OverlayWindow::present(const OverlaySurface &surface, OverlayColor key)
{
    Lock lock(drawing_lock());
    Display *display = drawing_display();
    const unsigned long errors = drawing_errors();
    const int width = m_rect.width;
    const int height = m_rect.height;
    auto *visual = static_cast<Visual *>(m_visual);
    if (m_stretchedWidth != width || m_stretchedHeight != height) {
        release_stretched();
        XRenderPictFormat *format = XRenderFindVisualFormat(display, visual);
        // The sizes are 0 after the release, so the next call tries again.
        if (!format) return false;
        // XCopyArea needs source and target of equal depth, so the pixmap takes the window's.
        m_stretched = XCreatePixmap(display, m_window, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), static_cast<unsigned>(m_depth));
        m_stretchedPicture = XRenderCreatePicture(display, m_stretched, format, 0, nullptr);
        // Made again at the next present unless both exist.
        if (!synced_without_error(display, errors)) {
            release_stretched();
            return false;
        }
        m_stretchedWidth = width;
        m_stretchedHeight = height;
    }

    // The picture is 0 for an empty surface. The other branch then fills everything with the key,
    // which leads to an empty shape and hides the window.
    if (surface.m_picture) {
        // The transform maps target positions to source positions, so the ratio is surface over
        // window: a surface 200 wide in a window 400 wide gives 0.5, and window column 300 shows
        // surface column 150.
        XTransform scale = {{{XDoubleToFixed(static_cast<double>(surface.m_width) / width), 0, 0},
                             {0, XDoubleToFixed(static_cast<double>(surface.m_height) / height), 0},
                             {0, 0, XDoubleToFixed(1)}}};
        XRenderSetPictureTransform(display, surface.m_picture, &scale);
        XRenderSetPictureFilter(display, surface.m_picture, FilterNearest, nullptr, 0);
        XRenderComposite(display, PictOpSrc, surface.m_picture, None, m_stretchedPicture, 0, 0, 0, 0, 0, 0,
                         static_cast<unsigned>(width), static_cast<unsigned>(height));
        // The transform belongs to the picture and would otherwise still apply the next time it is
        // used as a source.
        XTransform identity = {{{XDoubleToFixed(1), 0, 0}, {0, XDoubleToFixed(1), 0}, {0, 0, XDoubleToFixed(1)}}};
        XRenderSetPictureTransform(display, surface.m_picture, &identity);
    } else {
        const XRenderColor fill = render_color(key);
        XRenderFillRectangle(display, PictOpSrc, m_stretchedPicture, &fill, 0, 0, static_cast<unsigned>(width),
                             static_cast<unsigned>(height));
    }

    // The bounding shape: per row, the runs of pixels that are not the key.
    XImage *image = XGetImage(display, m_stretched, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    // XGetImage waits for the server's reply, so the image already holds the drawing requested
    // above.
    if (!image) return false;
    // Bits outside the three channels, such as the spare byte of a 32-bit pixel, must not affect
    // the comparison with the key.
    const unsigned long rgbMask = visual->red_mask | visual->green_mask | visual->blue_mask;
    const unsigned long keyPixel = PixelChannel(visual->red_mask).bits(key.red) |
                                   PixelChannel(visual->green_mask).bits(key.green) |
                                   PixelChannel(visual->blue_mask).bits(key.blue);
    const PixelReader pixel(image);
    std::vector<XRectangle> shape;
    // Each round skips key pixels and then takes the run that follows. In a row of five, key key A
    // A key, the first round adds a rectangle at 2 of width 2; the second skips the last key, ends
    // with start equal to x and adds nothing.
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            while (x < width && (pixel(x, y) & rgbMask) == keyPixel) ++x;
            const int start = x;
            while (x < width && (pixel(x, y) & rgbMask) != keyPixel) ++x;
            if (x > start)
                shape.push_back({static_cast<short>(start), static_cast<short>(y),
                                 static_cast<unsigned short>(x - start), 1});
        }
    }
    XDestroyImage(image);
    // YXBanded promises rectangles sorted by row, then by column, with equal height within a row;
    // the scan above yields just that, and a change to it must keep the order. No runs at all make
    // the shape empty.
    XShapeCombineRectangles(display, m_window, ShapeBounding, 0, 0, shape.data(), static_cast<int>(shape.size()),
                            ShapeSet, YXBanded);
    GC gc = XCreateGC(display, m_window, 0, nullptr);
    if (!gc) return false;
    // Drawing is clipped to the window's shape, so the copy has to follow the new shape; done
    // earlier, it would miss the pixels the shape has just gained.
    XCopyArea(display, m_stretched, m_window, gc, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height), 0, 0);
    XFreeGC(display, gc);
    return synced_without_error(display, errors);
}

// --- OverlaySurface --------------------------------------------------------

std::unique_ptr<OverlaySurface> OverlaySurface::create(int width, int height)
{
    // Zero is allowed, unlike for a window: such a surface has no pixmap, picture or draw object,
    // and the other methods test for that.
    if (width < 0 || height < 0 || width > MAX_SIDE || height > MAX_SIDE) return nullptr;
    std::unique_ptr<OverlaySurface> surface(new OverlaySurface(width, height));
    bool made = false;
    {
        // This block ends before a failed surface is destroyed on return, because the destructor
        // takes the same lock and would deadlock.
        Lock lock(drawing_lock());
        Display *display = drawing_display();
        if (display && (width == 0 || height == 0)) {
            made = true;  // an empty surface: nothing to allocate
        } else if (display) {
            const unsigned long errors = drawing_errors();
            const int screen = DefaultScreen(display);
            // The pixmap uses the screen's default depth and visual, which may differ from the
            // window's; XRender converts between the formats when present() composites.
            surface->m_pixmap = XCreatePixmap(display, RootWindow(display, screen), static_cast<unsigned>(width),
                                              static_cast<unsigned>(height),
                                              static_cast<unsigned>(DefaultDepth(display, screen)));
            XRenderPictFormat *format = XRenderFindVisualFormat(display, DefaultVisual(display, screen));
            if (format) surface->m_picture = XRenderCreatePicture(display, surface->m_pixmap, format, 0, nullptr);
            surface->m_draw = XftDrawCreate(display, surface->m_pixmap, DefaultVisual(display, screen),
                                            DefaultColormap(display, screen));
            made = format && surface->m_draw && synced_without_error(display, errors);
        }
    }
    if (!made) return nullptr;
    return surface;
}

OverlaySurface::~OverlaySurface()
{
    Lock lock(drawing_lock());
    Display *display = drawing_display();
    // The draw object and the picture refer to the pixmap, so they go first. After a failed
    // create() some or all of the three may be 0.
    if (m_draw) XftDrawDestroy(static_cast<XftDraw *>(m_draw));
    if (m_picture) XRenderFreePicture(display, m_picture);
    if (m_pixmap) XFreePixmap(display, m_pixmap);
    if (m_pixmap) XFlush(display);
}

bool OverlaySurface::fill(int x, int y, int width, int height, OverlayColor color)
{
    // An empty area counts as done. The test also keeps a negative size from becoming a huge
    // unsigned one in the request.
    if (width <= 0 || height <= 0) return true;
    Lock lock(drawing_lock());
    if (!m_picture) return true;  // an empty surface has nothing to fill
    const XRenderColor fill = render_color(color);
    XRenderFillRectangle(drawing_display(), PictOpSrc, m_picture, &fill, x, y, static_cast<unsigned>(width),
                         static_cast<unsigned>(height));
    return true;
}

// The width is that of the widest line, and the height is the number of lines times the line
// height: two lines in a font with ascent 12 and descent 4 are 32 high. No pixmap is used, so an
// empty surface can measure too.
bool OverlaySurface::measure_text(const OverlayFont &font, const std::string &text, int &width,
                                  int &height) const
{
    Lock lock(drawing_lock());
    auto *xftFont = static_cast<XftFont *>(font.native());
    const auto lines = split_lines(text);
    width = 0;
    for (const auto &line : lines)
        width = std::max(width, line_width(drawing_display(), xftFont, line));
    height = static_cast<int>(lines.size()) * line_height(xftFont);
    return true;
}

// left and top are the corner of the whole text block, whose measured box is first filled with the
// background.
bool OverlaySurface::draw_text(const OverlayFont &font, const std::string &text, int left, int top,
                               OverlayColor color, OverlayColor background)
{
    int width = 0;
    int height = 0;
    // Both calls take the drawing lock themselves, so they must be finished before it is taken
    // below.
    if (!measure_text(font, text, width, height) || !fill(left, top, width, height, background)) return false;
    Lock lock(drawing_lock());
    if (!m_draw) return true;  // an empty surface shows nothing
    Display *display = drawing_display();
    const int screen = DefaultScreen(display);
    auto *xftFont = static_cast<XftFont *>(font.native());
    const XRenderColor textColor = render_color(color);
    XftColor xftColor;
    if (!XftColorAllocValue(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &textColor,
                            &xftColor))
        return false;
    // Xft places text by its baseline, not its top: with top 10, ascent 12 and descent 4 the lines
    // sit at 22, 38 and so on.
    int baseline = top + xftFont->ascent;
    for (const auto &line : split_lines(text)) {
        XftDrawStringUtf8(static_cast<XftDraw *>(m_draw), &xftColor, xftFont, left, baseline,
                          reinterpret_cast<const FcChar8 *>(line.data()), static_cast<int>(line.size()));
        baseline += line_height(xftFont);
    }
    // Must name the same visual and colormap as the allocation.
    XftColorFree(display, DefaultVisual(display, screen), DefaultColormap(display, screen), &xftColor);
    return true;
}

// Gives three bytes per pixel, rows from the top without padding, so pixel (x, y) starts at (y *
// m_width + x) * 3: in a surface 4 wide, (1, 2) is at 27. The result is empty both for an empty
// surface and for a failed read.
std::vector<uint8_t> OverlaySurface::read_bgr() const
{
    std::vector<uint8_t> pixels;
    Lock lock(drawing_lock());
    if (!m_pixmap) return pixels;
    Display *display = drawing_display();
    XImage *image = XGetImage(display, m_pixmap, 0, 0, static_cast<unsigned>(m_width),
                              static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    // The channel masks must come from the visual that create() made the pixmap for.
    const Visual *visual = DefaultVisual(display, DefaultScreen(display));
    const PixelChannel red(visual->red_mask), green(visual->green_mask), blue(visual->blue_mask);
    const PixelReader pixel(image);
    // Casting first makes the product a size_t; at the largest sides, times 3, it would overflow
    // an int.
    pixels.reserve(static_cast<size_t>(m_width) * m_height * 3);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            const unsigned long value = pixel(x, y);
            pixels.push_back(blue.value(value));
            pixels.push_back(green.value(value));
            pixels.push_back(red.value(value));
        }
    }
    XDestroyImage(image);
    return pixels;
}
