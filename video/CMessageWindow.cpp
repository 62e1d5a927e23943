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
    if (m_isShown && m_stopWatch.finish() >= SHOW_MS) {
        clear();
        m_isShown = false;
    }
    if (!text || !text[0]) return;
    if (m_isShown) clear();
    // Centred near the bottom of a 640 x 480 picture, 10 pixels above it.
    drawText(messageFont(), text, CENTER_X | BOTTOM, 320, 470, cv::Scalar(0, 0, 255));
    m_isShown = true;
    m_stopWatch.restart();
}
