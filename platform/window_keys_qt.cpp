#include "window_keys.h"
#include "window_keys_qt.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include <array>
#include <atomic>

namespace {

// One flag per character key: a key pressed twice is still one press to
// hear, and the flags are read and set from any thread.
std::array<std::atomic<bool>, 128> pressed{};

class KeyCatcher : public QObject {
public:
    explicit KeyCatcher(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            if (text.size() == 1 && text[0].unicode() < pressed.size()) pressed[text[0].unicode()] = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void catch_window_keys(QCoreApplication &application)
{
    // Owned by the application, and gone with it.
    application.installEventFilter(new KeyCatcher(&application));
}

void forget_window_keys()
{
    for (auto &key : pressed) key = false;
}

bool window_key_pressed(char key)
{
    const auto index = static_cast<unsigned char>(key);
    return index < pressed.size() && pressed[index];
}
