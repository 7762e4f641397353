#include "runtime/system.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/codes.h"
#include "runtime/harness.h"
#include "runtime/host.h"
#include "runtime/textio.h"

ExitRoutine TerminationHandler = nullptr;
int ExitStatus = 0;
bool ErrorLocationSet = false;
uint32_t ErrorLocation = 0;
int PendingIoStatus = 0;
void (*HostExit)(int status) = std::exit;

namespace {

int g_argc = 0;
char** g_argv = nullptr;
// Raised by the host's break handler: a signal handler, or a thread of its own.
std::atomic<bool> g_break{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The location of a code address: its distance from the start of the program's image, so that it
// stays the same from run to run whatever address the image is loaded at.
uint32_t CodeLocation(const void* addr) {
  auto a = reinterpret_cast<uintptr_t>(addr);
  return static_cast<uint32_t>(a - HostImageBase());
}

// The status the process ends with: as much of the code as the host's exit passes on. The default
// report writes this same number, so that the report and the status agree.
uint32_t ProcessStatus() {
  return static_cast<uint32_t>(ExitStatus) & HostStatusMask();
}

void WriteDefaultReport(uint32_t status) {
  static const char hex[] = "0123456789ABCDEF";
  char line[48];
  std::memcpy(line, "Runtime error ", 14);
  int n = 14;
  // In decimal, at least three digits (code 6 is 006).
  char digits[10];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + status % 10);
    status /= 10;
  } while (status != 0 || k < 3);
  while (k > 0) line[n++] = digits[--k];
  std::memcpy(line + n, " at ", 4);
  n += 4;
  for (int shift = 28; shift >= 0; shift -= 4) {
    line[n++] = hex[(ErrorLocation >> shift) & 0xF];
    if (shift == 16) line[n++] = ':';
  }
  std::memcpy(line + n, ".\r\n", 3);
  n += 3;
  // Written straight to the handle; a failure here has nowhere to be reported.
  size_t done;
  HostCalls.Write(1, line, static_cast<size_t>(n), done);
}

[[noreturn]] void Terminate() {
  while (TerminationHandler != nullptr) {
    ExitRoutine p = TerminationHandler;
    TerminationHandler = nullptr;
    PendingIoStatus = 0;
    p();
  }
  // Standard input is never opened as a text by this program, so there is nothing to close there.
  int r = CloseStdOutput();
  // A listing whose last block could not be written is incomplete: never report it as a success.
  // The failure ends the run as it would have earlier, with its own code and the default report,
  // except that "Disk full" can't be written any more and a closed pipe ends quietly.
  if (r != 0 && ExitStatus == 0) {
    bool gone = HostReaderGone(r);
    ExitStatus = gone ? kBrokenPipeStatus : r;
    if (!gone && r != kDiskFull) {
      ErrorLocationSet = true;
      ErrorLocation = CodeLocation(reinterpret_cast<const void*>(&CloseStdOutput));
    }
  }
  uint32_t status = ProcessStatus();
  if (ErrorLocationSet) WriteDefaultReport(status);
  // A break that lands while the run ends (in a termination handler, in the last block's write-out,
  // in the default report) ends it with 255 all the same.
  CheckBreak();
  HostExit(static_cast<int>(status));
  std::abort();  // HostExit does not return
}

}  // namespace

void RunInit(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
  HostArgs(g_argc, g_argv);
  HostInit();
  AssignStd(Output);
  OpenForOutput(Output);
  PendingIoStatus = 0;
}

int ArgumentCount() {
  return g_argc > 0 ? g_argc - 1 : 0;
}

ShortString Argument(int i) {
  if (i < 1 || i >= g_argc) return ShortString{};
  return Str(g_argv[i]);
}

void EndRun(int status) {
  ExitStatus = status;
  ErrorLocationSet = false;
  ErrorLocation = 0;
  Terminate();
}

void RaiseFatalErrorAt(int code, const void* addr) {
  ExitStatus = code;
  ErrorLocationSet = true;
  ErrorLocation = CodeLocation(addr);
  Terminate();
}

__attribute__((noinline)) void RaiseFatalError(int code) {
  RaiseFatalErrorAt(code, __builtin_return_address(0));
}

int TakeIoStatus() {
  int r = PendingIoStatus;
  PendingIoStatus = 0;
  return r;
}

__attribute__((noinline)) void CheckIoStatus() {
  if (PendingIoStatus != 0) {
    int r = PendingIoStatus;
    PendingIoStatus = 0;
    RaiseFatalErrorAt(r, __builtin_return_address(0));
  }
}

void RunReset() {
  TerminationHandler = nullptr;
  ExitStatus = 0;
  ErrorLocationSet = false;
  ErrorLocation = 0;
  PendingIoStatus = 0;
  g_break = false;
  AssignStd(Output);
}

void RaiseBreak() {
  g_break.store(true, std::memory_order_relaxed);
}

bool BreakPending() {
  return g_break.load(std::memory_order_relaxed);
}

void CheckBreak() {
  if (!g_break.load(std::memory_order_relaxed)) return;
  // Each break is acted on once. One that comes while the run ends, most often while the last
  // block waits on a reader that has stalled, ends it afresh. What standard output still holds is
  // written as it is closed, as on DOS, where no write can wait (a regular file, the null device).
  // Elsewhere it is dropped, so that nothing is left to wait on: writing it out could wait on the
  // very reader that made the user break the run.
  g_break.store(false, std::memory_order_relaxed);
  if (HostMayWait(Output.Handle)) Output.Pos = 0;
  EndRun(kBreakStatus);
}
