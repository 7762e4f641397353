// The host calls on Windows, through the Win32 API. A file is a handle kept in an int: Windows
// keeps handles within 32 bits, so that they pass between 32-bit and 64-bit processes.
#include "runtime/host.h"

#include <windows.h>
#include <winternl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/codes.h"
#include "runtime/shortstr.h"

// The C run-time splits the command line into the argument vector before main, as every Windows
// program's is split: blanks separate the arguments, quotes group them. It is told to expand no
// wildcards, so that a name is taken as typed. Its split of the wide command line, the arguments as
// typed, is had from it the same way.
extern "C" {
int _dowildcard = 0;
struct StartupInfo {
  int newMode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int wildcards, StartupInfo* info);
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

// ---- The arguments, and the names made from them ----------------------------------------------
//
// main gets the arguments in the ANSI code page by best fit: a character the code page lacks
// becomes a look-alike ("ａ" and "ŝ" become "a" and "s"), and the name would open another file. So
// the program is given each argument in the code page with "?" for what it can't hold, as Windows
// shows such names to ANSI programs (a name that the code page holds exactly keeps its bytes), and
// the host keeps the characters as typed, to open the file that a name made from an argument stands
// for by its wide name.

// One character of an argument: a UTF-16 unit, or a surrogate pair, and its form in the code page.
struct Piece {
  std::wstring wide;
  std::string ansi;
};
std::vector<std::vector<Piece>> g_args;
std::vector<std::string> g_ansi;
std::vector<char*> g_argv;

std::string InCodePage(const wchar_t* w, int n) {
  UINT cp = GetACP();
  bool utf8 = cp == CP_UTF8;  // holds every character, and takes no flags
  char buf[16];
  int k = WideCharToMultiByte(cp, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, w, n, buf, sizeof buf,
                              utf8 ? nullptr : "?", nullptr);
  return k > 0 ? std::string(buf, static_cast<size_t>(k)) : std::string("?");
}

// Bytes in the code page, read as an ANSI call reads them.
std::wstring FromCodePage(std::string_view s) {
  if (s.empty()) return {};
  std::wstring w(s.size(), L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(),
                              static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return w;
}

// Whether held is a character's form in the code page as the program's rule leaves it: its a-z
// made A-Z byte by byte, as the rule changes every byte, the second of a double-byte character too
// (ビ, 0x83 0x72 in code page 932, becomes 0x83 0x52, コ).
bool FoldedForm(std::string_view held, std::string_view ansi) {
  if (held.size() != ansi.size()) return false;
  for (size_t i = 0; i < held.size(); ++i) {
    if (static_cast<uint8_t>(held[i]) != FoldByte(static_cast<uint8_t>(ansi[i]))) return false;
  }
  return true;
}

// The wide name to open for name, made from argument arg (1-based), or from none (0). The
// program's own rule made the name, byte by byte; here each character of the argument whose form in
// the code page the name holds, in its place, as the rule changes it, is put back as typed, and
// every other byte of the name (added after the argument, left of a character cut short, or not
// the argument's as the rule makes it) is read in the code page, as an ANSI call would read it.
std::wstring WideName(std::string_view name, int arg) {
  std::wstring wide;
  size_t at = 0;
  if (arg >= 1 && static_cast<size_t>(arg) <= g_args.size()) {
    for (const Piece& p : g_args[static_cast<size_t>(arg) - 1]) {
      if (p.ansi.size() > name.size() - at) break;
      std::string_view held = name.substr(at, p.ansi.size());
      wide += FoldedForm(held, p.ansi) ? p.wide : FromCodePage(held);
      at += p.ansi.size();
    }
  }
  return wide + FromCodePage(name.substr(at));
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

void HostArgs(int& argc, char**& argv) {
  int n = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  StartupInfo info{0};
  if (__wgetmainargs(&n, &wide, &env, 0, &info) != 0 || wide == nullptr || n != __argc) return;
  // main's are the last of the command line's (a test program may take the first for itself), or
  // some of a harness's own, which are kept as they are.
  int skip = n - argc;
  if (argc < 1 || skip < 0) return;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], __argv[skip + i]) != 0) return;
  }
  g_args.assign(static_cast<size_t>(argc - 1), {});
  g_ansi.assign(static_cast<size_t>(argc - 1), {});
  g_argv.assign(1, argv[0]);
  for (size_t i = 0; i + 1 < static_cast<size_t>(argc); ++i) {
    for (const wchar_t* w = wide[static_cast<size_t>(skip) + i + 1]; *w != 0;) {
      int k = IS_HIGH_SURROGATE(w[0]) && IS_LOW_SURROGATE(w[1]) ? 2 : 1;
      g_args[i].push_back({std::wstring(w, static_cast<size_t>(k)), InCodePage(w, k)});
      g_ansi[i] += g_args[i].back().ansi;
      w += k;
    }
    g_argv.push_back(g_ansi[i].data());
  }
  g_argv.push_back(nullptr);
  argv = g_argv.data();
}

void HostInit() {
  g_mainThread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
}

// A process's exit code is a DWORD, passed on whole.
uint32_t HostStatusMask() {
  return 0xFFFFFFFF;
}

uintptr_t HostImageBase() {
  return reinterpret_cast<uintptr_t>(&__ImageBase);
}

bool HostIsDevice(int handle) {
  return GetFileType(StdHandle(handle)) == FILE_TYPE_CHAR;
}

// A disk file, or NUL by the device type that the system gives it (and, under Wine, /dev/null). The
// type is asked of ntdll, which every process has loaded, as no call of kernel32 tells NUL from
// another character device, such as a serial port, on which a write may wait.
bool HostMayWait(int handle) {
  HANDLE h = StdHandle(handle);
  DWORD type = GetFileType(h);
  if (type == FILE_TYPE_DISK) return false;
  if (type != FILE_TYPE_CHAR) return true;
  using Query = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FS_INFORMATION_CLASS);
  auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryVolumeInformationFile")));
  IO_STATUS_BLOCK io;
  FILE_FS_DEVICE_INFORMATION device{};
  return query == nullptr || query(h, &io, &device, sizeof device, FileFsDeviceInformation) < 0 ||
         device.DeviceType != FILE_DEVICE_NULL;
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

int HostOpenRead(std::string_view name, int arg, int& file, FileFacts& facts) {
  if (BreakPending()) return ERROR_OPERATION_ABORTED;
  const std::wstring wide = WideName(name, arg);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  facts = {};
  if (h == INVALID_HANDLE_VALUE) {
    // The system opens a directory only when asked for one, and else refuses it as access denied:
    // then it is opened so, to say what it is. Nothing else is opened that way, which would pass
    // over a file's security for a process that holds the backup privilege.
    int err = LastError();
    if (err != ERROR_ACCESS_DENIED) return err;
    h = CreateFileW(wide.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return err;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      CloseHandle(h);
      return err;
    }
    facts.Kind = FileDirectory;
    file = FromHandle(h);
    return 0;
  }
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      LARGE_INTEGER size;
      if (!GetFileSizeEx(h, &size)) {
        int err = LastError();
        CloseHandle(h);
        return err;
      }
      facts.Kind = FileRegular;
      facts.SizeKnown = true;
      facts.Size = static_cast<uint64_t>(size.QuadPart);
      break;
    }
    case FILE_TYPE_CHAR:
    case FILE_TYPE_PIPE:
      facts.Kind = FileStream;
      break;
    default:  // a device of no known type
      facts.Kind = FileNoStream;
      break;
  }
  file = FromHandle(h);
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
