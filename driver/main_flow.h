// The program's main flow: command line, usage screen, opening the object file, the record loop
// with its dispatch by record type, and the listing at end of file.
#pragma once

#include "runtime/shortstr.h"

// Writes the usage screen to standard error and ends the run with status 1.
[[noreturn]] void ShowUsage();
// Writes text as one line to standard error and ends the run with status 1.
[[noreturn]] void FatalMessage(const ShortString& text);
// Start-up and main flow; never returns.
[[noreturn]] void NamlstMain(int argc, char** argv);
