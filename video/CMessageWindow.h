// The overlay on which the message runners show one sentence at a time: a
// sentence stays for 3000 ms or until the next one replaces it.
#pragma once

#include "CCVLayeredWindow.h"
#include "CStopWatch.h"

class CMessageWindow : public CCVLayeredWindow {
public:
    static constexpr double SHOW_MS = 3000;

    CMessageWindow();

    // Called about every 30 ms by a message runner: a non-empty text is
    // drawn, replacing what is shown; an empty one only lets an old
    // sentence expire. Without a window (the picture is not shown) nothing
    // is drawn.
    void showMessage(const char *text);

private:
    CStopWatch m_stopWatch;
    bool m_isShown = false;
};
