/*
 * Opens the overlay font, failing construction when none is returned.
 */
#include "CFont.h"

#include "error/Errors.h"

CFont::CFont(const char *faceName, int size)
{
    m_font = OverlayFont::open(faceName, size);
    CHECK(CBoolError, !m_font);
}
