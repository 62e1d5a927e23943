/*
 * Turns a fontconfig pattern into an open Xft font on the shared drawing connection, and closes it
 * on that same connection. Both ends hold the drawing lock while they use it.
 */
#include "font.h"

#include "x11_connection.h"

#include <X11/Xft/Xft.h>

std::unique_ptr<OverlayFont> OverlayFont::open(const char *pattern, int pixelSize)
{
    std::lock_guard<std::mutex> lock(drawing_lock());
    Display *display = drawing_display();
    if (!display) return nullptr;
    FcPattern *wanted = FcNameParse(reinterpret_cast<const FcChar8 *>(pattern));
    if (!wanted) return nullptr;
    // Adding a value appends it to those present, so a pixel size given in the name is removed
    // first, or it would come before the one asked for.
    FcPatternDel(wanted, FC_PIXEL_SIZE);
    FcPatternAddDouble(wanted, FC_PIXEL_SIZE, pixelSize);
    FcPatternAddBool(wanted, FC_ANTIALIAS, FcFalse);
    FcResult result;
    FcPattern *match = XftFontMatch(display, DefaultScreen(display), wanted, &result);
    FcPatternDestroy(wanted);
    if (!match) return nullptr;
    // An open font owns the matched pattern; a failed open leaves it to us.
    XftFont *font = XftFontOpenPattern(display, match);
    if (!font) {
        FcPatternDestroy(match);
        return nullptr;
    }
    return std::unique_ptr<OverlayFont>(new OverlayFont(font));
}

OverlayFont::~OverlayFont()
{
    std::lock_guard<std::mutex> lock(drawing_lock());
    XftFontClose(drawing_display(), static_cast<XftFont *>(m_font));
}
