// What the wasm build's tests need of the process runner besides tests/process.h.
#pragma once

#include <string>

#include "process.h"

// Runs the program with standard error on the file opt.stderrPath opened for reading alone, so
// that every write to it fails (EBADF).
RunResult RunWithStderrReadOnly(RunOptions opt);

// The Node that runs the tests, and so the program.
std::string NodeProgram();
