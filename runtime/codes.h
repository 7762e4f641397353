// The values every layer shares: the three-way result of a comparison, and the codes a run ends
// with. Each is defined here once.
#pragma once

#include <cstdint>

// The result of every comparison: first operand against second.
enum CompareResult : uint8_t { Less = 0, Equal = 1, Greater = 2 };

// Fatal run-time error codes. Each becomes the exit status; ReportRunError words 101 and 201 in the
// program's own terms, the others get the default report.
constexpr int kDiskFull = 101;       // a block of output could not be written completely
constexpr int kFileNotOpen = 103;    // an operation on a file or text that is not open
constexpr int kRangeError = 201;     // a record field read past the record buffer
constexpr int kHeapExhausted = 203;  // the heap can't hand out a block

// The status of an open that finds no byte stream to read (a directory): DOS's "file not found",
// which is 2 on POSIX (ENOENT) and Windows (ERROR_FILE_NOT_FOUND) as well.
constexpr int kNotAByteStream = 2;

// Statuses of ordinary stops besides the program's own 0 and 1: standard output's reader has gone
// (what a shell shows for a filter stopped by SIGPIPE), and the user broke the run (SIGINT).
constexpr int kBrokenPipeStatus = 141;
constexpr int kBreakStatus = 255;
