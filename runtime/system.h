// The run's life: command line, input/output status, fatal run-time errors, ordinary stops, the
// termination-handler chain and the user break.
//
// A run ends only through EndRun or RaiseFatalError. Both run the termination chain: while a
// current handler is set, it is taken (the current handler becomes none and the pending
// input/output status is cleared) and called; a handler that wants its predecessor to run puts it
// back as the current one. After the chain, standard output is closed (its last block written out
// and checked: when that fails, a run that would end with status 0 ends as the same failure earlier
// would have, with 101 for a short count or a full disk or file-size limit but no "Disk full", 141
// for a pipe whose reader has gone, and otherwise the failure's code with the default report), the
// default report "Runtime error NNN at SSSS:OOOO." is written straight to standard output when an
// error location is set, and the process exits. Its status is as much of ExitStatus as the host's
// exit status holds (the low byte on POSIX, all of it on Windows), and the report's NNN is that
// same number, in as many decimal digits as it needs and at least three.
#pragma once

#include <cstdint>

#include "runtime/shortstr.h"

using ExitRoutine = void (*)();

// The current termination handler, or null.
extern ExitRoutine TerminationHandler;
// The status the run will end with.
extern int ExitStatus;
// Whether the stop is a fatal run-time error; the default report is written only when it is.
extern bool ErrorLocationSet;
// The error location: segment in the high 16 bits, offset in the low 16 bits.
extern uint32_t ErrorLocation;

// The input/output status of the last operation: 0 or a code. The next checked statement turns a
// nonzero status into a fatal run-time error.
extern int PendingIoStatus;

// Prepares the run: keeps the arguments as the host gives them (on Windows the C run-time's split
// of the wide command line, in the ANSI code page with "?" for what it can't hold), opens standard
// output, takes the user's break (SIGINT; Ctrl-C and Ctrl-Break) unless it was ignored at start,
// and has a full disk, a file-size limit or a closed pipe met as a failing write rather than a
// signal.
void RunInit(int argc, char** argv);

// Number of command-line arguments after the program's name.
int ArgumentCount();
// Argument i (1-based), cut at 255 characters; the empty string when there is none.
ShortString Argument(int i);

// Ordinary stop with a status: no error location, so no default report.
[[noreturn]] void EndRun(int status);
// Fatal run-time error with a code, located at the code address of the call.
[[noreturn]] void RaiseFatalError(int code);
// The same, with the location given.
[[noreturn]] void RaiseFatalErrorAt(int code, const void* addr);

// Returns the pending input/output status and clears it.
int TakeIoStatus();
// The check after a statement: a pending input/output status becomes a fatal run-time error,
// located at the check's caller.
void CheckIoStatus();

// Acts on a pending user break (SIGINT, Ctrl-C, Ctrl-Break): drops what standard output still
// buffers and ends the run with status 255 and no message. Called by the layer before each read and
// write, when a waiting call is interrupted, and as the run ends: a break while the last block
// waits on a stalled reader drops that block.
void CheckBreak();
