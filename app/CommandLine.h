// The command line: with no arguments the dialogue runs; --help and
// --version print and end the program; anything else is refused.
#pragma once

#include <optional>

// Returns the exit status when the command line alone decides the run (0
// after the usage or the version, 2 after a refused argument), or nothing
// when the dialogue runs.
std::optional<int> run_command_line(int argc, const char *const argv[]);
