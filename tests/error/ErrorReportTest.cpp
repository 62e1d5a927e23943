// The one report line of every error class of error/, as it reaches standard
// error (the OpenAL ones: tests/audio/ALErrorsTest.cpp).
#include "error/Errors.h"
#include "platform/socket.h"
#include "tests/support/CerrCapture.h"
#include "tests/support/ReportOf.h"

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

// Each test builds an error by hand or lets CHECK throw one, has it reported and compares the
// resulting text as a whole, so a single stray byte fails it. Errors built by hand are given their
// file and line as arguments, which fixes the numbers expected. The classes that carry a code read
// it while they are constructed, so errno or the resolver's code is set just before.
TEST(ErrorReport, LineOfEachSystemCodeClass)
{
    struct Case {
        const char *name;
        // A function, not a finished string: the errno each case needs is set when the loop
        // reaches it.
        std::function<std::string()> report;
        std::string ending;
    };
    // The directory and ".cpp" of the path are dropped. The closing parenthesis is left to the
    // endings, as CBoolError stops right after it.
    const std::string head = REPORT_CLEAR + "ERROR: Zentaro++:598: cond (catched at Catcher:644";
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
             // EAI_NONAME is -2 in glibc, so the 32 bits read 0xFFFFFFFE.
             set_resolver_error(EAI_NONAME);
             return report_of(CWSAError("cond", true, "/src/Zentaro++.cpp", 598));
         },
         ") 0xFFFFFFFE Name or service not known\n"},
        {"a code without system text ends after the digits",
         [] {
             // 0xABCDE lies above the system's error numbers. A resolver code left over from the
             // case before would show up here too.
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
        // The condition is kept as it was written in the source.
        EXPECT_EQ(error.m_text, "::getpid() > 0");
        EXPECT_EQ(error.m_file, "ErrorReportTest");
    }
}

namespace {
int32_t checkLine = 0;
void failing_check()
{
    // The next line must stay the CHECK, or the expected number is off. The assignment also makes
    // the condition true.
    checkLine = __LINE__ + 1;
    CHECK(CBoolError, checkLine > 0);
}
// One more frame between throw and handler, which must not appear in the report.
void two_levels_down() { failing_check(); }
} // namespace

TEST(ErrorReport, NamesTheHandlerThatCaughtIt)
{
    CerrCapture capture;
    int32_t catchLine = 0;
    try {
        two_levels_down();
    } catch (const IError &error) {
        // Must stay directly above REPORT_ERROR, for the same reason as in failing_check.
        catchLine = __LINE__ + 1;
        REPORT_ERROR(error);
    }
    EXPECT_EQ(capture.text(), REPORT_CLEAR + "ERROR: ErrorReportTest:" + std::to_string(checkLine) +
                                  ": checkLine > 0 (catched at ErrorReportTest:" +
                                  std::to_string(catchLine) + ")\n");
}

TEST(ErrorReport, ReportsOfTwoThreadsNeverInterleave)
{
    CerrCapture capture;
    auto reporter = [](const char *text) {
        for (int i = 0; i < 300; ++i) {
            // Set anew on each turn, as writing the report may change it; errno belongs to the
            // thread, so the two don't disturb each other.
            errno = ECONNRESET;
            report_error(CWSAError(text, true, "A.cpp", 1), "B.cpp", 2);
        }
    };
    std::thread first(reporter, "first condition");
    std::thread second(reporter, "second condition");
    first.join();
    second.join();
    // Equal lines collapse: 600 whole lines leave two members, and a mixed line would add a third.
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
                         REPORT_CLEAR + "ERROR: A:1: first condition (catched at B:2) 0x00000068 Connection reset by peer",
                         REPORT_CLEAR + "ERROR: A:1: second condition (catched at B:2) 0x00000068 Connection reset by peer"}));
}
