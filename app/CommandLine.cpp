/*
 * Answers a lone help or version request on standard output with status 0 and refuses other
 * arguments on standard error with status 2, while an empty command line passes through untouched.
 */
#include "CommandLine.h"

#include "Version.h"
#include "console/Console.h"

#include <iomanip>
#include <iostream>
#include <string>

namespace {

const char USAGE[] =
    "Usage: zentaro [--help | --version]\n"
    "A two-party video call from the terminal. Run it with no arguments on both\n"
    "computers: it asks whether this side is the server or the client.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "\n"
    "See zentaro(1) for the dialogue, the ports and the devices.\n";

} // namespace

std::optional<int> run_command_line(int argc, const char *const argv[])
{
    // Also covers an argc of 0, where argv[1] must not be read.
    if (argc < 2) return std::nullopt;
    const std::string argument = argv[1];
    ConsoleGuard lock(console_lock());
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
        std::cout << USAGE << std::flush;
        return 0;
    }
    if (argc == 2 && (argument == "--version" || argument == "-V")) {
        // Fixed notation with one decimal prints 3.0 as "3.0"; the stream's default would print
        // "3".
        std::cout << "Zentaro++ " << std::fixed << std::setprecision(1) << VERSION << std::endl;
        return 0;
    }
    // Only one argument is read; an unknown one is named, with a hint.
    std::cerr << "zentaro: ";
    // Tested first, so "--help extra" is reported by its count, not as an unknown option.
    if (argc > 2)
        std::cerr << "too many arguments";
    else if (argument.size() > 1 && argument[0] == '-')
        std::cerr << "unrecognized option '" << argument << "'";
    else
        std::cerr << "unexpected argument '" << argument << "'";
    std::cerr << "\nTry 'zentaro --help' for more information." << std::endl;
    return 2;
}
