// The report lines of the OpenAL error classes and their checks, on OpenAL
// Soft's silent "null" output.
#include "audio/ALErrors.h"
#include "audio/ALHandles.h"
#include "tests/support/ReportOf.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A device and its context on the null output, so that the library's texts
// for its error codes are available.
class NullAudio {
public:
    NullAudio()
    {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        ::setenv("ALSOFT_LOGLEVEL", "0", 1);
        m_device.reset(alcOpenDevice(nullptr));
        if (m_device) m_context.reset(alcCreateContext(m_device, nullptr));
        if (m_context) alcMakeContextCurrent(m_context);
    }
    PlaybackDevice m_device;
    ALContext m_context;
};

} // namespace

TEST(ALErrors, OpenALNamesAndTexts)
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
    const std::string head = REPORT_CLEAR + "ERROR: CAudio:12: alCall() (catched at Catcher:644) ";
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

TEST(ALErrors, OpenALChecksReadTheRealErrorState)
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
