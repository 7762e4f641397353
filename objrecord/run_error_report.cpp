/*
 * Hooks into the termination chain to word two fatal errors in the program's own terms, first
 * restoring the handler it displaced.
 */
#include "objrecord/run_error_report.h"

#include "runtime/codes.h"
#include "runtime/system.h"
#include "runtime/textio.h"

namespace {

ExitRoutine g_savedExit = nullptr;

void Report(const char* msg) {
  TextWrite(Output, msg);
  TextWriteLn(Output);
  CheckIoStatus();
  // Clearing the location marks the error as reported and makes the caller's later test fail.
  ErrorLocationSet = false;
  ErrorLocation = 0;
}

}  // namespace

void ReportRunError() {
  TerminationHandler = g_savedExit;
  if (ExitStatus == kDiskFull && ErrorLocationSet) Report("Disk full");
  if (ExitStatus == kRangeError && ErrorLocationSet) Report("Record size too large to process");
}

void ObjRecordInit() {
  g_savedExit = TerminationHandler;
  TerminationHandler = ReportRunError;
}
