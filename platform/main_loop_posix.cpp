/*
 * Runs the driver on a second thread and carries an exception from it back to the caller.
 */
#include "main_loop.h"

#include <exception>
#include <thread>

void run_driver_thread(const std::function<void()> &driver)
{
    std::exception_ptr failure;
    std::thread thread([&] {
        try {
            driver();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure) std::rethrow_exception(failure);
}
