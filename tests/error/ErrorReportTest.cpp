// The one report line of every error class, as it reaches standard error.
#include "error/ALErrors.h"
#include "error/Errors.h"
#include "platform/socket.h"
#include "tests/support/CerrCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <netdb.h>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

const std::string CLEAR = "\r                                        \r";

std::string report_of(const IError &error, const char *catchFile = "/src/net/Catcher.cpp",
                      int32_t catchLine = 644)
{
    CerrCapture capture;
    report_error(error, catchFile, catchLine);
    return capture.text();
}

// A device and context on OpenAL Soft's silent "null" output, so that the
// library's texts for its error codes are available.
class NullAudio {
public:
    NullAudio()
    {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        ::setenv("ALSOFT_LOGLEVEL", "0", 1);
        m_device = alcOpenDevice(nullptr);
        m_context = m_device ? alcCreateContext(m_device, nullptr) : nullptr;
        if (m_context) alcMakeContextCurrent(m_context);
    }
    ~NullAudio()
    {
        alcMakeContextCurrent(nullptr);
        if (m_context) alcDestroyContext(m_context);
        if (m_device) alcCloseDevice(m_device);
    }
    ALCdevice *m_device;
    ALCcontext *m_context;
};

} // namespace

TEST(ErrorReport, LineOfEachSystemCodeClass)
{
    struct Case {
        const char *name;
        std::function<std::string()> report;
        std::string ending;
    };
    const std::string head = CLEAR + "ERROR: Zentaro++:598: cond (catched at Catcher:644";
    const Case cases[] = {
        {"CBoolError ends the line at once",
         [] { return report_of(CBoolError("cond", true, "/src/Zentaro++.cpp", 598)); }, ")\n"},
        {"CBOOLError with errno",
         [] {
             errno = ENOENT;
             return report_of(CBOOLError("cond", true, "/src/Zentaro++.cpp", 598));
         },
         ") 0x00000002 No such file or directory\n"},
        {"CBoolExError with code 0 still prints the text for 0",
         [] {
             errno = 0;
             return report_of(CBoolExError("cond", true, "/src/Zentaro++.cpp", 598));
         },
         ") 0x00000000 Success\n"},
        {"CWSAError with a socket error",
         [] {
             errno = ECONNREFUSED;
             return report_of(CWSAError("cond", true, "/src/Zentaro++.cpp", 598));
         },
         ") 0x0000006F Connection refused\n"},
        {"CWSAError with a negative resolver code in two's complement",
         [] {
             set_resolver_error(EAI_NONAME);
             return report_of(CWSAError("cond", true, "/src/Zentaro++.cpp", 598));
         },
         ") 0xFFFFFFFE Name or service not known\n"},
        {"a code without system text ends after the digits",
         [] {
             errno = 0xABCDE;
             return report_of(CWSAError("cond", true, "/src/Zentaro++.cpp", 598));
         },
         ") 0x000ABCDE\n"},
    };
    for (const Case &c : cases) {
        const std::string line = c.report();
        EXPECT_EQ(line, head + c.ending) << c.name;
    }
}

TEST(ErrorReport, OpenALNamesAndTexts)
{
    NullAudio audio;
    ASSERT_NE(audio.m_context, nullptr) << "OpenAL's null output is not available";
    struct Case {
        int32_t code;
        const char *alName;
        const char *alcName;
    };
    const Case cases[] = {
        {0, "AL_NO_ERROR", "ALC_NO_ERROR"},
        {0xA001, "AL_INVALID_NAME", "ALC_INVALID_DEVICE"},
        {0xA002, "AL_INVALID_ENUM", "ALC_INVALID_CONTEXT"},
        {0xA003, "AL_INVALID_VALUE", "ALC_INVALID_ENUM"},
        {0xA004, "AL_INVALID_OPERATION", "ALC_INVALID_VALUE"},
        {0xA005, "AL_OUT_OF_MEMORY", "ALC_OUT_OF_MEMORY"},
        {0x1234, "NONE", "NONE"},
    };
    const std::string head = CLEAR + "ERROR: CAudio:12: alCall() (catched at Catcher:644) ";
    for (const Case &c : cases) {
        CALError al("alCall()", "CAudio.cpp", 12);
        al.m_code = c.code;
        const ALchar *alText = alGetString(c.code);
        EXPECT_EQ(report_of(al), head + c.alName + ": " + (alText ? alText : "") + "\n");

        CALCError alc("alCall()", audio.m_device, "CAudio.cpp", 12);
        alc.m_code = c.code;
        const ALCchar *alcText = alcGetString(audio.m_device, c.code);
        EXPECT_EQ(report_of(alc), head + c.alcName + ": " + (alcText ? alcText : "") + "\n");
    }
    // The library's own texts, as the two known ones read.
    CALError invalidName("alCall()", "CAudio.cpp", 12);
    invalidName.m_code = AL_INVALID_NAME;
    EXPECT_EQ(report_of(invalidName), head + "AL_INVALID_NAME: Invalid Name\n");
}

TEST(ErrorReport, OpenALChecksReadTheRealErrorState)
{
    NullAudio audio;
    ASSERT_NE(audio.m_context, nullptr);
    alGetError();
    // A call that succeeds leaves the error state clear: nothing is thrown.
    EXPECT_NO_THROW(CHECK_AL(alGetError()));
    try {
        CHECK_AL(alSourcePlay(12345));
        FAIL() << "playing a source that does not exist was not caught";
    } catch (const CALError &error) {
        EXPECT_EQ(error.m_code, AL_INVALID_NAME);
        EXPECT_EQ(error.m_text, "alSourcePlay(12345)");
    }
    alcGetError(nullptr);
    try {
        CHECK_ALC(nullptr, alcCloseDevice(nullptr));
        FAIL() << "closing no device was not caught";
    } catch (const CALCError &error) {
        EXPECT_EQ(error.m_code, ALC_INVALID_DEVICE);
    }
}

TEST(ErrorReport, ChecksThrowOnlyWhenTheConditionHolds)
{
    CerrCapture capture;
    EXPECT_NO_THROW(CHECK(CBoolError, 1 == 2));
    EXPECT_NO_THROW(CHECK(CWSAError, -1 == 0));
    EXPECT_EQ(capture.text(), "");
    try {
        CHECK(CWSAError, ::getpid() > 0);
        FAIL();
    } catch (const IError &error) {
        EXPECT_TRUE(error.m_failed);
        EXPECT_EQ(error.m_text, "::getpid() > 0");
        EXPECT_EQ(error.m_file, "ErrorReportTest");
    }
}

namespace {
int32_t checkLine = 0;
void failing_check()
{
    checkLine = __LINE__ + 1;
    CHECK(CBoolError, checkLine > 0);
}
void two_levels_down() { failing_check(); }
} // namespace

TEST(ErrorReport, NamesTheHandlerThatCaughtIt)
{
    CerrCapture capture;
    int32_t catchLine = 0;
    try {
        two_levels_down();
    } catch (const IError &error) {
        catchLine = __LINE__ + 1;
        REPORT_ERROR(error);
    }
    EXPECT_EQ(capture.text(), CLEAR + "ERROR: ErrorReportTest:" + std::to_string(checkLine) +
                                  ": checkLine > 0 (catched at ErrorReportTest:" +
                                  std::to_string(catchLine) + ")\n");
}

TEST(ErrorReport, ReportsOfTwoThreadsNeverInterleave)
{
    CerrCapture capture;
    auto reporter = [](const char *text) {
        for (int i = 0; i < 300; ++i) {
            errno = ECONNRESET;
            report_error(CWSAError(text, true, "A.cpp", 1), "B.cpp", 2);
        }
    };
    std::thread first(reporter, "first condition");
    std::thread second(reporter, "second condition");
    first.join();
    second.join();
    std::set<std::string> lines;
    std::istringstream text(capture.text());
    std::string line;
    int count = 0;
    while (std::getline(text, line)) {
        lines.insert(line);
        ++count;
    }
    EXPECT_EQ(count, 600);
    EXPECT_EQ(lines, (std::set<std::string>{
                         CLEAR + "ERROR: A:1: first condition (catched at B:2) 0x00000068 Connection reset by peer",
                         CLEAR + "ERROR: A:1: second condition (catched at B:2) 0x00000068 Connection reset by peer"}));
}
