// A font for the overlays: looked up by a fontconfig pattern, drawn without
// antialiasing so that every text pixel has exactly the text colour.
#pragma once

#include <memory>

class OverlayFont {
public:
    // pattern: a fontconfig name such as "Noto Sans CJK JP:bold"; size in
    // pixels. Null when there is no display or no such font.
    static std::unique_ptr<OverlayFont> open(const char *pattern, int pixelSize);
    ~OverlayFont();
    OverlayFont(const OverlayFont &) = delete;
    OverlayFont &operator=(const OverlayFont &) = delete;

    // The native font (an XftFont), for the overlay surfaces.
    void *native() const { return m_font; }

private:
    explicit OverlayFont(void *font) : m_font(font) {}
    void *m_font;
};
