// The program with stand-ins for some of its host calls, for tests of what no real file or device
// does on demand: `namlst_seamed SEAMS args...` runs namlst args... with the stand-ins that SEAMS
// names, a comma-separated list (or "-" for none) of:
//
//   read-fails=N:ERR   reads of the object file give its bytes up to N in all, then fail with the
//                      host's error number ERR
//   size-fails=ERR     the query of the object file's size fails with ERR
//   write-fails=N:ERR  every write to standard output from the Nth on (counted from 1) fails with
//                      the host's error number ERR and writes nothing, as a full or broken device
//                      does; write-fails=N:ERR:K fails the K writes from the Nth on alone, and
//                      passes on the later ones, as a device whose fault has passed does
//   error-fails=K:ERR  the first K writes to standard error fail with the host's error number ERR
//                      and write nothing, and the later ones are passed on, as on a device whose
//                      fault has passed; standard output counts as a character device, as a
//                      terminal does (a text on standard error takes its write-out policy from
//                      it), and its writes are passed on to the real handle
//   unsized=1          the object file, a regular one, reports a size of 0, when it is opened and
//                      when its size is asked, as a file of /proc does: its end is found by reading
//                      ahead
//   no-stream=1        the object file is said to be no byte stream (what Windows says of a device
//                      of no known type)
//   device-writes=N,...
//                      standard output is a character device whose writes take, in turn and over
//                      again, N bytes at most each (-N: all but N; 0: none), passed on to the real
//                      handle: device-writes=1,-1 takes 1 byte, then all but 1, then the rest
//   break-before=CALL  a real break (SIGINT; on Windows a Ctrl-C, waited for until it has landed)
//                      is raised just before the first such call, after the layer's check: open,
//                      the open of the object file; read, a read of it; write, a write to standard
//                      output; last, standard output's last block (its first write of fewer than
//                      128 bytes, which on a pipe or a file is the block written as the run ends);
//                      report, the first write to standard output once the run ends with another
//                      status than 0 (the write of "Disk full", "Record size too large to process"
//                      or the default report, or of the block that holds it)
//   break-after=CALL   the same, just after the first such write has returned: write or report
//   map-fails=BYTES    the first request for BYTES bytes of memory from the host is refused, as by
//                      a host that has none left, and every other is granted: 131072 is the object
//                      file's read block, 2097152 the heap's first chunk
//
// A stand-in goes on to the call it replaced wherever it has nothing to change: the host's own, or
// the stand-in of a seam named before it, so that seams combine (write-fails=1:28:1,
// break-before=report: a break just before the report of the failing write).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

#include "driver/harness.h"
#include "driver/main_flow.h"
#include "runtime/system.h"
#include "runtime/textio.h"

namespace {

// For each seam, the calls as they were before it was put in, on which its stand-ins go.
HostCallTable g_readFailsNext, g_writeFailsNext, g_errorFailsNext, g_unsizedNext, g_noStreamNext,
    g_deviceNext, g_mapFailsNext, g_breakNext;

uint64_t g_readLimit = 0;
int g_readError = 0;
uint64_t g_readSoFar = 0;

int ReadThenFail(int file, void* dst, size_t count, size_t& got) {
  got = 0;
  if (g_readSoFar >= g_readLimit) return g_readError;
  uint64_t left = g_readLimit - g_readSoFar;
  int err = g_readFailsNext.Read(file, dst, count < left ? count : static_cast<size_t>(left), got);
  g_readSoFar += got;
  return err;
}

uint64_t g_writeFrom = 0;
uint64_t g_writeFailures = 0;  // 0: every write from g_writeFrom on
int g_writeError = 0;
uint64_t g_writes = 0;

int WriteThenFail(int handle, const void* src, size_t count, size_t& done) {
  done = 0;
  if (handle != 1) return g_writeFailsNext.Write(handle, src, count, done);
  uint64_t n = ++g_writes;
  if (n >= g_writeFrom && (g_writeFailures == 0 || n - g_writeFrom < g_writeFailures)) {
    return g_writeError;
  }
  return g_writeFailsNext.Write(handle, src, count, done);
}

uint64_t g_errorFailures = 0;
int g_errorError = 0;

int ErrorWriteThenPass(int handle, const void* src, size_t count, size_t& done) {
  done = 0;
  if (handle == 2 && g_errorFailures > 0) {
    --g_errorFailures;
    return g_errorError;
  }
  return g_errorFailsNext.Write(handle, src, count, done);
}

// Standard output counts as a character device, so that a text on standard error, which takes its
// write-out policy from standard output, writes out at the end of each write statement.
bool ErrorIsDevice(int handle) {
  return handle == 1 || g_errorFailsNext.IsDevice(handle);
}

int g_sizeError = 0;

int SizeFails(int, uint64_t&) {
  return g_sizeError;
}

int OpenUnsized(std::string_view name, int arg, int& file, FileFacts& facts) {
  int err = g_unsizedNext.OpenRead(name, arg, file, facts);
  if (facts.Kind == FileRegular) facts.Size = 0;
  return err;
}

int OpenNoStream(std::string_view name, int arg, int& file, FileFacts& facts) {
  int err = g_noStreamNext.OpenRead(name, arg, file, facts);
  facts.Kind = FileNoStream;
  return err;
}

int SizeZero(int, uint64_t& size) {
  size = 0;
  return 0;
}

long g_deviceTakes[16];
size_t g_deviceTurns = 0;
size_t g_deviceTurn = 0;

// Standard output counts as a character device.
bool DeviceIsDevice(int handle) {
  return handle == 1 || g_deviceNext.IsDevice(handle);
}

int DeviceWrite(int handle, const void* src, size_t count, size_t& done) {
  done = 0;
  if (handle != 1) return g_deviceNext.Write(handle, src, count, done);
  long take = g_deviceTakes[g_deviceTurn++ % g_deviceTurns];
  size_t most = static_cast<size_t>(take < 0 ? -take : take);
  size_t n = take >= 0 ? (most < count ? most : count) : (count > most ? count - most : 0);
  return n == 0 ? 0 : g_deviceNext.Write(handle, src, n, done);
}

uint64_t g_mapRefused = 0;  // the size of the request to refuse, until it has been refused

void* MapThenRefuse(size_t bytes, size_t align, bool huge) {
  if (bytes == g_mapRefused) {
    g_mapRefused = 0;
    return nullptr;
  }
  return g_mapFailsNext.MapMemory(bytes, align, huge);
}

enum BreakAt {
  kNoBreak,
  kBeforeOpen,
  kBeforeRead,
  kBeforeWrite,
  kBeforeLast,
  kBeforeReport,
  kAfterWrite,
  kAfterReport
};
BreakAt g_breakAt = kNoBreak;

// Raises the break once, and returns when it has landed.
void RaiseHostBreak() {
  if (g_breakAt == kNoBreak) return;
  g_breakAt = kNoBreak;
#if defined(_WIN32)
  // The console's handler runs on a thread of its own: wait for it to have raised the break, so
  // that it lands before the call, as a signal raised here does.
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  for (int ms = 0; !BreakPending() && ms < 10000; ++ms) Sleep(1);
#else
  raise(SIGINT);
#endif
}

int BreakOpen(std::string_view name, int arg, int& file, FileFacts& facts) {
  if (g_breakAt == kBeforeOpen) RaiseHostBreak();
  return g_breakNext.OpenRead(name, arg, file, facts);
}

int BreakRead(int file, void* dst, size_t count, size_t& got) {
  if (g_breakAt == kBeforeRead) RaiseHostBreak();
  return g_breakNext.Read(file, dst, count, got);
}

int BreakWrite(int handle, const void* src, size_t count, size_t& done) {
  const bool report = ExitStatus != 0;  // the run ends, with another status than 0
  if (handle == 1 &&
      (g_breakAt == kBeforeWrite || (g_breakAt == kBeforeLast && count < kTextBufSize) ||
       (g_breakAt == kBeforeReport && report))) {
    RaiseHostBreak();
  }
  bool after = handle == 1 && (g_breakAt == kAfterWrite || (g_breakAt == kAfterReport && report));
  int err = g_breakNext.Write(handle, src, count, done);
  if (after) RaiseHostBreak();
  return err;
}

// Turns one "name=value" on; false when it names no stand-in or its value is malformed.
bool Seam(std::string_view s) {
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view name = s.substr(0, eq);
  const char* value = s.data() + eq + 1;
  char* end = nullptr;
  if (name == "read-fails") {
    g_readLimit = std::strtoull(value, &end, 10);
    if (*end != ':') return false;
    g_readError = static_cast<int>(std::strtol(end + 1, &end, 10));
    g_readFailsNext = HostCalls;
    HostCalls.Read = ReadThenFail;
  } else if (name == "write-fails") {
    g_writeFrom = std::strtoull(value, &end, 10);
    if (*end != ':' || g_writeFrom == 0) return false;
    g_writeError = static_cast<int>(std::strtol(end + 1, &end, 10));
    if (*end == ':') {
      g_writeFailures = std::strtoull(end + 1, &end, 10);
      if (g_writeFailures == 0) return false;
    }
    g_writeFailsNext = HostCalls;
    HostCalls.Write = WriteThenFail;
  } else if (name == "error-fails") {
    g_errorFailures = std::strtoull(value, &end, 10);
    if (*end != ':' || g_errorFailures == 0) return false;
    g_errorError = static_cast<int>(std::strtol(end + 1, &end, 10));
    g_errorFailsNext = HostCalls;
    HostCalls.IsDevice = ErrorIsDevice;
    HostCalls.Write = ErrorWriteThenPass;
  } else if (name == "size-fails") {
    g_sizeError = static_cast<int>(std::strtol(value, &end, 10));
    HostCalls.FileSize = SizeFails;
  } else if (name == "unsized") {
    if (std::strtol(value, &end, 10) != 1) return false;
    g_unsizedNext = HostCalls;
    HostCalls.OpenRead = OpenUnsized;
    HostCalls.FileSize = SizeZero;
  } else if (name == "no-stream") {
    if (std::strtol(value, &end, 10) != 1) return false;
    g_noStreamNext = HostCalls;
    HostCalls.OpenRead = OpenNoStream;
  } else if (name == "device-writes") {
    const char* at = value;
    for (;; at = end + 1) {
      if (g_deviceTurns == sizeof g_deviceTakes / sizeof g_deviceTakes[0]) return false;
      g_deviceTakes[g_deviceTurns++] = std::strtol(at, &end, 10);
      if (end == at || *end != ',') break;
    }
    g_deviceNext = HostCalls;
    HostCalls.IsDevice = DeviceIsDevice;
    HostCalls.Write = DeviceWrite;
  } else if (name == "map-fails") {
    g_mapRefused = std::strtoull(value, &end, 10);
    if (g_mapRefused == 0) return false;
    g_mapFailsNext = HostCalls;
    HostCalls.MapMemory = MapThenRefuse;
  } else if (name == "break-before" || name == "break-after") {
    std::string_view at = value;
    bool before = name == "break-before";
    g_breakAt = !before          ? (at == "write"    ? kAfterWrite
                                    : at == "report" ? kAfterReport
                                                     : kNoBreak)
                : at == "open"   ? kBeforeOpen
                : at == "read"   ? kBeforeRead
                : at == "write"  ? kBeforeWrite
                : at == "last"   ? kBeforeLast
                : at == "report" ? kBeforeReport
                                 : kNoBreak;
    if (g_breakAt == kNoBreak) return false;
    g_breakNext = HostCalls;
    HostCalls.OpenRead = BreakOpen;
    HostCalls.Read = BreakRead;
    HostCalls.Write = BreakWrite;
    return true;
  } else {
    return false;
  }
  return end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 120;
  std::string_view seams = argv[1];
  while (seams != "-" && !seams.empty()) {
    // A seam runs up to the comma before the next "name=": device-writes=1,-1 is one.
    size_t comma = seams.find(',');
    while (comma != std::string_view::npos &&
           seams.substr(comma + 1, seams.find(',', comma + 1) - comma - 1).find('=') ==
               std::string_view::npos) {
      comma = seams.find(',', comma + 1);
    }
    std::string_view one = seams.substr(0, comma);
    // Each seam is parsed from a copy ended by a NUL, as strtol wants.
    char buf[128];
    if (one.size() >= sizeof buf) return 120;
    std::memcpy(buf, one.data(), one.size());
    buf[one.size()] = '\0';
    if (!Seam({buf, one.size()})) return 120;
    seams = comma == std::string_view::npos ? std::string_view{} : seams.substr(comma + 1);
  }
  argv[1] = argv[0];
  NamlstMain(argc - 1, argv + 1);
}
