// Tests of picture windows run as the program runs: on a display of their
// own (a private Xvfb), with the windowing loop on the main thread and the
// tests on a second thread, as the call driver.

#include "XvfbDisplay.h"
#include "platform/display.h"
#include "platform/main_loop.h"

#include <gtest/gtest.h>

// Sanitizer builds: what Qt's libraries keep to the end is not a leak of
// ours, and the camera stand-in is preloaded ahead of the sanitizer runtime.
extern "C" const char *__lsan_default_options() { return "suppressions=" LSAN_SUPPRESSIONS; }
extern "C" const char *__asan_default_options() { return "verify_asan_link_order=0"; }

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Static, so that it is stopped after the fonts kept to the end of the
    // process have been closed on it.
    static XvfbDisplay display;
    display_init_threads();
    int result = 1;
    run_driver_thread([&result] { result = RUN_ALL_TESTS(); });
    return result;
}
