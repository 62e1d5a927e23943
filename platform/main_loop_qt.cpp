// The picture windows are Qt windows, and Qt wants its event loop on the
// main thread: the driver runs on a second thread, the main thread serves
// Qt until the driver returns. Without a display, Qt would abort, so the
// main thread then only waits for the driver.

#include "main_loop.h"

#include "display.h"
#include "window_keys_qt.h"

#include <QApplication>
#include <QMetaObject>

#include <atomic>
#include <clocale>
#include <exception>
#include <thread>

namespace {

std::atomic<bool> guiLoopRunning{false};

// Runs the driver on a thread and calls `done` when it has returned.
std::thread start_driver(const std::function<void()> &driver, std::exception_ptr &failure,
                         const std::function<void()> &done)
{
    return std::thread([&driver, &failure, done] {
        try {
            driver();
        } catch (...) {
            failure = std::current_exception();
        }
        done();
    });
}

} // namespace

bool gui_loop_running() { return guiLoopRunning; }

void run_driver_thread(const std::function<void()> &driver)
{
    std::exception_ptr failure;
    if (!display_available()) {
        start_driver(driver, failure, [] {}).join();
    } else {
        static int argc = 1;
        static char name[] = "zentaro";
        static char *argv[] = {name, nullptr};
        QApplication application(argc, argv);
        // Windows come and go with every call; the loop lasts the program.
        application.setQuitOnLastWindowClosed(false);
        catch_window_keys(application);
        // Qt takes the user's numeric locale; our texts want the C one.
        std::setlocale(LC_NUMERIC, "C");
        guiLoopRunning = true;
        std::thread thread = start_driver(driver, failure, [&application] {
            QMetaObject::invokeMethod(&application, "quit", Qt::QueuedConnection);
        });
        application.exec();
        guiLoopRunning = false;
        thread.join();
    }
    if (failure) std::rethrow_exception(failure);
}
