/*
 * Draws into an off-screen surface and presents it on the overlay window, with the key colour
 * passed as the transparent one. create() has to come first: drawing fails without a surface, and
 * update() needs the window as well. The public methods take one recursive mutex, so they can call
 * each other while holding it.
 */
#include "CCVLayeredWindow.h"

#include "console/ValidUtf8.h"
#include "error/Errors.h"

#include <cmath>
#include <cstring>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// A colour value as GDI's RGB() takes it: truncated toward zero, low 8 bits.
uint8_t colour_channel(double value)
{
    // Converting NaN or infinity to an integer would be undefined, so both become 0.
    if (!std::isfinite(value)) return 0;
    // fmod keeps the sign of its dividend: 300.7 gives 44, while -1.5 gives -1 and needs the added
    // 256 to become 255.
    double low = std::fmod(std::trunc(value), 256.0);
    if (low < 0) low += 256.0;
    return static_cast<uint8_t>(low);
}

} // namespace

CCVLayeredWindow::CCVLayeredWindow() = default;

CCVLayeredWindow::~CCVLayeredWindow() = default;

unsigned long CCVLayeredWindow::getWindow()
{
    Guard lock(m_cs);
    return m_hWndLayered ? m_hWndLayered->id() : 0;
}

void CCVLayeredWindow::create(unsigned long frameWindow, const OverlayRect &picture)
{
    Guard lock(m_cs);
    destroy();
    CHECK(CBoolError, !frameWindow);
    CHECK(CBoolError, !(m_hWndLayered = OverlayWindow::create(frameWindow, picture)));
    // The surface starts at 0 x 0, so the first picture CCVWindow::show() handles differs in size
    // and triggers resizeImage().
    CHECK(CBoolError, !(m_hDCMem = OverlaySurface::create(0, 0)));
}

void CCVLayeredWindow::destroy()
{
    Guard lock(m_cs);
    m_hDCMem.reset();
    m_hWndLayered.reset();
}

void CCVLayeredWindow::place(const OverlayRect &picture)
{
    Guard lock(m_cs);
    CHECK(CBoolError, !m_hWndLayered);
    CHECK(CBoolError, !m_hWndLayered->move_resize(picture));
}

int CCVLayeredWindow::getImageWidth()
{
    Guard lock(m_cs);
    CHECK(CBoolError, !m_hDCMem);
    return m_hDCMem->width();
}

int CCVLayeredWindow::getImageHeight()
{
    Guard lock(m_cs);
    CHECK(CBoolError, !m_hDCMem);
    return m_hDCMem->height();
}

void CCVLayeredWindow::update()
{
    Guard lock(m_cs);
    CHECK(CBoolError, !m_hWndLayered || !m_hDCMem);
    CHECK(CBoolError, !m_hWndLayered->present(*m_hDCMem, constTransparentColor()));
}

void CCVLayeredWindow::clear()
{
    Guard lock(m_cs);
    CHECK(CBoolError, !m_hDCMem);
    CHECK(CBoolError, !m_hDCMem->fill(0, 0, getImageWidth(), getImageHeight(), constTransparentColor()));
    update();
}

void CCVLayeredWindow::resizeImage(int width, int height)
{
    std::unique_ptr<OverlaySurface> surface;
    // Made before the old surface is replaced, so a failed creation leaves the current one in
    // place.
    CHECK(CBoolError, !(surface = OverlaySurface::create(width, height)));
    Guard lock(m_cs);
    CHECK(CBoolError, !m_hDCMem);
    m_hDCMem = std::move(surface);
    clear();
}

void CCVLayeredWindow::drawText(const CFont &font, const char *line, int flags, int x, int y,
                                const cv::Scalar &color)
{
    // A text cut at a fixed length may end inside a character, where the
    // font would stop drawing.
    const std::string text = valid_utf8(line, std::strlen(line));
    Guard lock(m_cs);
    CHECK(CBoolError, !m_hDCMem);
    // cv::Scalar holds blue first and OverlayColor red first: Scalar(0, 0, 255) becomes {255, 0,
    // 0}.
    const OverlayColor textColor{colour_channel(color.val[2]), colour_channel(color.val[1]),
                                 colour_channel(color.val[0])};
    int width = 0;
    int height = 0;
    CHECK(CBoolError, !m_hDCMem->measure_text(font.get(), text, width, height));
    int left = x;
    int top = y;
    // With x = 320 and a measured width of 101, CENTER_X gives 320 - 50 = 270 and RIGHT gives 219.
    if (flags & CENTER_X) left -= width / 2;
    if (flags & RIGHT) left -= width;
    if (flags & CENTER_Y) top -= height / 2;
    if (flags & BOTTOM) top -= height;
    CHECK(CBoolError, !m_hDCMem->draw_text(font.get(), text, left, top, textColor, constTransparentColor()));
    update();
}

cv::Mat CCVLayeredWindow::getImage()
{
    Guard lock(m_cs);
    CHECK(CBoolError, !m_hDCMem);
    cv::Mat image(m_hDCMem->height(), m_hDCMem->width(), CV_8UC3);
    const std::vector<uint8_t> pixels = m_hDCMem->read_bgr();
    // The new matrix is continuous, so one flat copy fills it, provided the byte counts match
    // exactly.
    CHECK(CBoolError, pixels.size() != image.total() * image.elemSize());
    if (!pixels.empty()) std::copy(pixels.begin(), pixels.end(), image.data);
    return image;
}
