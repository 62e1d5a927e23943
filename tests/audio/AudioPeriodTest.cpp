// The mixer period the program hands OpenAL Soft, and a user's own choice
// of it kept, and the real-time priority of its mixer thread: each case in a
// process of its own (the library reads its configuration once), on its
// silent "null" output, whose period reads back as the refresh rate.
#include "audio/ALHandles.h"
#include "platform/audio_period.h"
#include "platform/realtime_threads.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int RATE = 44100;
// Periods are multiples of 4 samples: the library rounds others up.
constexpr int PERIOD = 480;

// Chooses a period of PERIOD samples, opens the null output and exits with
// the refresh it reads back, twice over, plus 1 if the period was chosen.
[[noreturn]] void choose_and_exit()
{
    const bool chosen = choose_audio_period(PERIOD, 5);
    PlaybackDevice device(alcOpenDevice(nullptr));
    ALContext context(device ? alcCreateContext(device, nullptr) : nullptr);
    ALCint refresh = 0;
    if (context) alcGetIntegerv(device, ALC_REFRESH, 1, &refresh);
    std::_Exit(refresh * 2 + (chosen ? 1 : 0));
}

// Whether a thread of this process runs at a round-robin real-time priority.
bool has_realtime_thread()
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream file(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The fields after the name, which is in parentheses; the policy is
        // the 41st field of all.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 41 && fields >> field; ++i) {
            if (i == 41 && field == std::to_string(SCHED_RR)) return true;
        }
    }
    return false;
}

// Chooses a period with or without a real-time mixer, opens the null
// output and exits with 1 if a thread of the process runs real-time then.
[[noreturn]] void choose_and_exit_with_priority(bool realtime)
{
    choose_audio_period(PERIOD, 3, realtime);
    PlaybackDevice device(alcOpenDevice(nullptr));
    ALContext context(device ? alcCreateContext(device, nullptr) : nullptr);
    // The mixer thread sets its priority as it starts.
    for (int i = 0; i < 100 && !has_realtime_thread(); ++i) usleep(10000);
    std::_Exit(has_realtime_thread() ? 1 : 0);
}

void without_user_configuration(const TempFolder &home)
{
    ::setenv("HOME", home.path.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_DIRS", home.path.c_str(), 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    ::setenv("ALSOFT_LOGLEVEL", "0", 1);
    ::unsetenv("ALSOFT_CONF");
}

} // namespace

TEST(AudioPeriod, MixerRunsRealTimeOnlyWhenAsked)
{
    if (!realtime_threads_allowed()) GTEST_SKIP() << "this process may not run threads real-time";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder home;
    without_user_configuration(home);
    EXPECT_EXIT(choose_and_exit_with_priority(true), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(choose_and_exit_with_priority(false), ::testing::ExitedWithCode(0), "");
}

TEST(AudioPeriod, ChosenOnlyWhenTheUserChoseNone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        const char *file;     // under the home folder; none when empty
        const char *content;
        bool ownConf;         // ALSOFT_CONF names the user's file instead
        int refresh;
        bool chosen;
    };
    const Case cases[] = {
        {"no configuration", "", "", false, RATE / PERIOD, true},
        {"a configuration without a period", ".alsoftrc", "[general]\nfrequency = 44100\n", false, RATE / PERIOD, true},
        {"a period commented out", ".config/alsoft.conf", "[general]\n# period_size = 2048\n", false, RATE / PERIOD,
         true},
        {"the user's period", ".alsoftrc", "[general]\nperiod_size = 2048\n", false, RATE / 2048, false},
        {"the user's period in the config folder", ".config/alsoft.conf", "[general]\n  period_size = 880\n",
         false, RATE / 880, false},
        {"the user's number of periods", ".alsoftrc", "[general]\nperiods = 4\n", false, RATE / 1024, false},
        {"the user's ALSOFT_CONF", "mine.conf", "[general]\nfrequency = 44100\n", true, RATE / 1024, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        std::filesystem::create_directories(home.path + "/.config");
        if (*c.file) std::ofstream(home.path + "/" + c.file) << c.content;
        without_user_configuration(home);
        if (c.ownConf) ::setenv("ALSOFT_CONF", (home.path + "/" + c.file).c_str(), 1);
        EXPECT_EXIT(choose_and_exit(), ::testing::ExitedWithCode(c.refresh * 2 + (c.chosen ? 1 : 0)), "");
    }
}
