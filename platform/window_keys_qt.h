// How the main loop starts catching the keys of picture windows.
#pragma once

class QCoreApplication;

// Watches every key pressed in the application's windows, without taking
// it from the window it was meant for.
void catch_window_keys(QCoreApplication &application);
