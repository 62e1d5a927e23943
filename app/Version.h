// The program's version, as the banner and --version print it.
#pragma once

constexpr double VERSION = 3.0;
