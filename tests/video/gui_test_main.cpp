// Tests of picture windows run as the program runs: on a display of their
// own (a private Xvfb), with the windowing loop on the main thread and the
// tests on a second thread, as the call driver.

#include "XvfbDisplay.h"
#include "platform/display.h"
#include "platform/main_loop.h"

#include <gtest/gtest.h>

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
