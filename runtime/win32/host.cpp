// The host calls on Windows, through the Win32 API with ANSI file names. A file is a handle kept
// in an int: Windows keeps handles within 32 bits, so that they pass between 32-bit and 64-bit
// processes.
#include "runtime/host.h"

#include <windows.h>

#include <string>

#include "runtime/codes.h"

// The C run-time splits the command line into the argument vector before main, as every Windows
// program's is split: blanks separate the arguments, quotes group them. It is told to expand no
// wildcards, so that a name is taken as typed.
extern "C" {
int _dowildcard = 0;
}

// The linker marks the start of the program's image.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

HANDLE g_mainThread = nullptr;

HANDLE ToHandle(int file) {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(file));
}

int FromHandle(HANDLE h) {
  return static_cast<int>(reinterpret_cast<intptr_t>(h));
}

// Windows gives a process no printer handle: writing to handle 4 fails as on a closed handle.
HANDLE StdHandle(int handle) {
  switch (handle) {
    case 0:
      return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      return INVALID_HANDLE_VALUE;
  }
}

int LastError() {
  return static_cast<int>(GetLastError());
}

// Ctrl-C and Ctrl-Break. The system calls this on a thread of its own; it does not call it for a
// Ctrl-C when the run was started with Ctrl-C ignored (as a program started in a new process group
// is), which then stays ignored. Closing the console, logging off and shutting down are left to
// the system.
//
// The main thread checks for a break just before each call that may wait, but a break may land
// between that check and the call, and a cancel that comes before the call starts finds nothing to
// cancel. So the call is cancelled again every 10 ms from the break until the run has ended (the
// main thread ends it once it meets the break, and nothing waits after that), not only until the
// break is taken. A call that can't be cancelled (under Wine, one on a Unix pipe or FIFO) would
// keep the break waiting: after three seconds the run ends from here, as the system's own handler
// would end it, with 255.
BOOL WINAPI OnConsoleCtrl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  RaiseBreak();
  for (int ms = 0;; ms += 10) {
    if (ms >= 3000) ExitProcess(kBreakStatus);
    if (g_mainThread != nullptr) CancelSynchronousIo(g_mainThread);
    Sleep(10);
  }
}

}  // namespace

void HostInit() {
  g_mainThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
}

uintptr_t HostImageBase() {
  return reinterpret_cast<uintptr_t>(&__ImageBase);
}

bool HostIsDevice(int handle) {
  return GetFileType(StdHandle(handle)) == FILE_TYPE_CHAR;
}

// A call that may wait does not start once a break is raised; the console handler's cancels end
// one that a break meets already waiting, or that starts just after its check.
int HostWrite(int handle, const void* src, size_t count, size_t& done) {
  done = 0;
  if (BreakPending()) return ERROR_OPERATION_ABORTED;
  DWORD n = 0;
  BOOL ok = WriteFile(StdHandle(handle), src, static_cast<DWORD>(count), &n, nullptr);
  done = n;
  return ok ? 0 : LastError();
}

int HostOpenRead(std::string_view name, int& file, bool& sized, uint64_t& pos) {
  if (BreakPending()) return ERROR_OPERATION_ABORTED;
  std::string path(name);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();  // a directory too: ERROR_ACCESS_DENIED
  sized = false;
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      LARGE_INTEGER size;
      if (!GetFileSizeEx(h, &size)) {
        int err = LastError();
        CloseHandle(h);
        return err;
      }
      sized = size.QuadPart > 0;  // else read ahead, as for a file of Wine's /proc
      break;
    }
    case FILE_TYPE_CHAR:
    case FILE_TYPE_PIPE:
      break;
    default:  // a device that is no byte stream
      CloseHandle(h);
      return ERROR_BAD_FILE_TYPE;
  }
  file = FromHandle(h);
  pos = 0;
  return 0;
}

int HostRead(int file, void* dst, size_t count, size_t& got) {
  got = 0;
  if (BreakPending()) return ERROR_OPERATION_ABORTED;
  DWORD n = 0;
  BOOL ok = ReadFile(ToHandle(file), dst, static_cast<DWORD>(count), &n, nullptr);
  got = n;
  if (ok) return 0;
  int err = LastError();
  // A pipe whose writer has gone (closed, or a server's end disconnected) has no more bytes: its
  // end, not a failure.
  bool end = err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_HANDLE_EOF;
  return end ? 0 : err;
}

int HostFileSize(int file, uint64_t& size) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(ToHandle(file), &s)) return LastError();
  size = static_cast<uint64_t>(s.QuadPart);
  return 0;
}

int HostClose(int file) {
  return CloseHandle(ToHandle(file)) ? 0 : LastError();
}

void* HostMapMemory(size_t bytes, size_t align, bool huge) {
  (void)huge;  // large pages need a privilege that a user's process does not hold
  size_t span = bytes + align;
  if (span < bytes) return nullptr;
  // Room for an aligned block is reserved, and the block alone committed.
  void* room = VirtualAlloc(nullptr, span, MEM_RESERVE, PAGE_NOACCESS);
  if (room == nullptr) return nullptr;
  auto at = reinterpret_cast<uintptr_t>(room);
  uintptr_t start = (at + align - 1) & ~uintptr_t{align - 1};
  void* p = VirtualAlloc(reinterpret_cast<void*>(start), bytes, MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) VirtualFree(room, 0, MEM_RELEASE);
  return p;
}

void HostUnmapMemory(void* p, size_t bytes) {
  (void)bytes;  // the whole reservation goes
  MEMORY_BASIC_INFORMATION m;
  if (VirtualQuery(p, &m, sizeof m) != 0) VirtualFree(m.AllocationBase, 0, MEM_RELEASE);
}

bool HostInterrupted(int err) {
  return err == ERROR_OPERATION_ABORTED;
}

// A pipe's writer gets ERROR_NO_DATA once the reader has closed its end, ERROR_BROKEN_PIPE when it
// has gone with it; Wine gives ERROR_PIPE_NOT_CONNECTED for a Unix pipe whose reader has gone.
bool HostReaderGone(int err) {
  return err == ERROR_NO_DATA || err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED;
}

bool HostDiskFull(int err) {
  return err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL;
}
