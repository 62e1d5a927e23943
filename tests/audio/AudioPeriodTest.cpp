// The mixer period the program hands OpenAL Soft, and a user's own choice
// of it kept: each case in a process of its own (the library reads its
// configuration once), on its silent "null" output, whose period reads back
// as the refresh rate.
#include "audio/ALHandles.h"
#include "platform/audio_period.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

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

} // namespace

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
        ::setenv("HOME", home.path.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("XDG_CONFIG_DIRS", home.path.c_str(), 1);
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        ::setenv("ALSOFT_LOGLEVEL", "0", 1);
        if (c.ownConf)
            ::setenv("ALSOFT_CONF", (home.path + "/" + c.file).c_str(), 1);
        else
            ::unsetenv("ALSOFT_CONF");
        EXPECT_EXIT(choose_and_exit(), ::testing::ExitedWithCode(c.refresh * 2 + (c.chosen ? 1 : 0)), "");
    }
}
