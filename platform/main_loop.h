// Runs the call driver on a thread of its own while the main thread serves
// the windowing system, and returns when the driver has returned.
#pragma once

#include <functional>

void run_driver_thread(const std::function<void()> &driver);
// True while the main thread serves picture windows. Without a display the
// driver runs all the same, but no picture window can be shown.
bool gui_loop_running();
