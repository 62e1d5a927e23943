#include "CMessageWindow.h"

namespace {

const CFont &messageFont()
{
    // Made by whichever thread shows the first sentence; kept to the end.
    static const CFont font("Noto Sans CJK JP:bold", 30);
    return font;
}

} // namespace

CMessageWindow::CMessageWindow() = default;

void CMessageWindow::showMessage(const char *text)
{
    // Held throughout: the image runner may take the window away meanwhile.
    std::lock_guard<std::recursive_mutex> lock(m_cs);
    // While the picture is not shown (its window not made yet, or closed
    // already at the end of the call) there is nothing to draw on, and the
    // message runner must not fail for that; the timing goes on.
    const bool placed = getWindow() != 0;
    if (m_isShown && m_stopWatch.finish() >= SHOW_MS) {
        if (placed) clear();
        m_isShown = false;
    }
    if (!text || !text[0] || !placed) return;
    if (m_isShown) clear();
    // Centred near the bottom of a 640 x 480 picture, 10 pixels above it.
    drawText(messageFont(), text, CENTER_X | BOTTOM, 320, 470, cv::Scalar(0, 0, 255));
    m_isShown = true;
    m_stopWatch.restart();
}
