/*
 * Replaces the default report of two fatal codes with a plain message, as a link in the exit
 * chain.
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
  IoCheck();
  // Cleared so that the default report is not printed as well.
  ErrorAddrSet = false;
  ErrorAddr = 0;
}

}  // namespace

void ReportRunError() {
  ExitProc = g_savedExit;
  if (ExitCode == kDiskFull && ErrorAddrSet) Report("Disk full");
  if (ExitCode == kRangeError && ErrorAddrSet) Report("Record size too large to process");
}

void ObjRecordInit() {
  g_savedExit = ExitProc;
  ExitProc = ReportRunError;
}
