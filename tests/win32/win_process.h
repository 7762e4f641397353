// What the Windows tests need of the process runner besides tests/process.h.
#pragma once

#include <string>

#include "process.h"

// Runs opt.exe with this command line after the program's name, as typed (opt.args unused), so
// that the program's own splitting of it is what a test sees.
RunResult RunCommandLine(const std::string& tail, RunOptions opt = {});

// The command line's form of one argument, as the C run-time will split it back.
std::string QuoteArgument(const std::string& arg);

// Whether the tests run under Wine, whose Z: drive is the Unix file system.
bool UnderWine();
