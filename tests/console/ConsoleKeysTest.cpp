// Single-key answers read from standard input, as a child process sees them
// when its input is a pipe.
#include "console/Console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status;         // the child's exit status
    std::string output; // what it wrote to standard output
};

// Runs `body` in a child whose standard input holds `input` and then ends;
// the child exits with the status body returns.
Outcome run_child(const std::string &input, const std::function<int()> &body)
{
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        const int status = body();
        std::cout.flush();
        ::_exit(status);
    }
    ::close(in[0]);
    ::close(out[1]);
    Outcome outcome{-1, {}};
    char buf[256];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof(buf))) > 0) outcome.output.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

} // namespace

TEST(GetKey, ReturnsOnlyAcceptedKeysExactly)
{
    struct Case {
        const char *accepted;
        std::string input;
        int status; // the key returned, or 0 when the process was ended
    };
    const Case cases[] = {
        {"sc", "SCxs", 's'},
        {"sc", std::string("\0\xe0Hc", 4), 'c'},  // extended-key prefixes are dropped
        {"sc", "\x1b[Cs", 's'},                   // so are the bytes of an arrow key
        {"yn", "YNyn", 'y'},
        {nullptr, "Q", 'Q'},
        {"sc", "x\x03s", 0},                       // Ctrl+C ends the process
        {nullptr, "\x03", 0},
        {"sc", "SC", 0},                           // end of input ends it too
    };
    for (const Case &c : cases) {
        const Outcome outcome = run_child(c.input, [&] { return get_key(c.accepted); });
        EXPECT_EQ(outcome.status, c.status) << "input " << c.input;
        EXPECT_EQ(outcome.output, "") << "keys are never echoed";
    }
}

TEST(AskYesNo, EchoesTheAnswerAfterTheQuestion)
{
    const int YES = 11, NO = 10, ENDED = 0;
    struct Case {
        std::string input;
        int status;
        const char *output;
    };
    const Case cases[] = {
        {"YNxy", YES, "Send    Audio   ? : Yes\n"},
        {"n", NO, "Send    Audio   ? : No\n"},
        {"\x03y", ENDED, "Send    Audio   ? : "},
    };
    for (const Case &c : cases) {
        const Outcome outcome =
            run_child(c.input, [&] { return ask_yes_no("Send    Audio   ? : ") ? YES : NO; });
        EXPECT_EQ(outcome.status, c.status) << "input " << c.input;
        EXPECT_EQ(outcome.output, c.output);
    }
}

TEST(KeyboardPoll, OnlyLowerCaseQEndsTheCallAndEndedInputIsNoKey)
{
    const Outcome outcome = run_child("aQq", [] {
        int bits = 0;
        for (int i = 0; i < 5; ++i) bits = bits << 1 | (poll_quit_key() ? 1 : 0);
        return bits;
    });
    // a, Q: no; q: yes; then the input has ended: no, and the process lives on.
    EXPECT_EQ(outcome.status, 0b00100);
}
