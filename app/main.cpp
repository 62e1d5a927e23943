// Zentaro++: a two-party video call from the console. The same program is
// the server (serves one caller after another) or the client (one call).

#include "CommandLine.h"
#include "Version.h"
#include "audio/AudioStreamFormat.h"
#include "audio/CAudioReceiver.h"
#include "call/CZentaroClient.h"
#include "call/CZentaroServer.h"
#include "console/Console.h"
#include "error/IError.h"
#include "net/CSocketLibrary.h"
#include "platform/audio_logs.h"
#include "platform/audio_period.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/main_loop.h"
#include "platform/memory.h"
#include "platform/realtime_threads.h"

#include <iomanip>
#include <iostream>
#include <optional>

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = run_command_line(argc, argv)) return *status;
    // Before any thread talks to the display: runners each open their own.
    display_init_threads();
    console_init();
    silence_audio_logs();
    const bool realtime = realtime_threads_allowed();
    choose_audio_period(FREQ / CAudioReceiver::REFRESH_HZ,
                        realtime ? CAudioReceiver::DEVICE_PERIODS_REALTIME : CAudioReceiver::DEVICE_PERIODS, realtime);
    try {
        CSocketLibrary socketLibrary;
        {
            ConsoleGuard lock(console_lock());
            std::cout << "*** Zentaro++ Ver." << std::fixed << std::setprecision(1) << VERSION
                      << " ***" << std::endl
                      << std::endl;
        }
        {
            ConsoleGuard lock(console_lock());
            std::cout << "Please Input [S]erver or [C]lient : " << std::flush;
        }
        const char role = get_key("sc");
        {
            ConsoleGuard lock(console_lock());
            std::cout << CLEAR_LINE_40 << std::flush;
        }
        if (role == 's') {
            {
                ConsoleGuard lock(console_lock());
                std::cout << "Server Program Start!" << std::endl;
            }
            // Serving call after call, the server's memory stays what it
            // was; set before any of its threads allocates.
            map_large_blocks_apart();
            share_one_heap();
            CZentaroServer server;
            run_driver_thread([&server] { server.serve_calls(); });
        } else {
            {
                ConsoleGuard lock(console_lock());
                std::cout << "Client Program Start!" << std::endl;
            }
            CZentaroClient client;
            run_driver_thread([&client] { client.make_call(); });
        }
    } catch (const IError &error) {
        REPORT_ERROR(error);
        return 1;
    }
    return 0;
}
