// What the Windows tests need of the process runner besides tests/process.h.
#pragma once

#include <string>

#include "process.h"

// Runs opt.exe with this command line after the program's name, as typed (opt.args unused), so
// that the program's own splitting of it is what a test sees.
RunResult RunCommandLine(const std::string& tail, RunOptions opt = {});

// The same with a wide command line, which can carry what the ANSI code page can't.
RunResult RunCommandLineW(const std::wstring& tail, RunOptions opt = {});

// The wide form of text in the ANSI code page, as the system takes an ANSI call's text.
std::wstring Widen(const std::string& s);

// The command line's form of one argument, as the C run-time will split it back.
std::string QuoteArgument(const std::string& arg);

// Whether the tests run under Wine, whose Z: drive is the Unix file system.
bool UnderWine();
