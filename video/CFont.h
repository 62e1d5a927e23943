// A font of the overlays, made by the constructor and released by the
// destructor.
#pragma once

#include "platform/font.h"

#include <memory>

class CFont {
public:
    // faceName: a fontconfig pattern ("Noto Sans CJK JP:bold"); size: the
    // character height in pixels.
    CFont(const char *faceName, int size);

    const OverlayFont &get() const { return *m_font; }

private:
    std::unique_ptr<OverlayFont> m_font;
};
