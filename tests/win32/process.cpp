// Running the built program as a process on Windows: tests/process.h for what Windows has. The
// options that stand for POSIX alone (file-size and address-space limits, another user, a socket on
// standard input or output, a pipe watched until it is full or filled beforehand, a reader that
// goes once it is full, a pseudo-terminal and its stops) are refused. A break is a Ctrl-C on a
// console that the test shares with the program alone.
#include "process.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "win_process.h"

namespace {

std::atomic<int> g_ctrlCs{0};  // the Ctrl-C events that have reached the test

BOOL WINAPI SpareTheRunner(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  ++g_ctrlCs;
  return TRUE;
}

// A console of the test's own, which the programs it starts inherit, so that a Ctrl-C sent to it
// reaches them and the test (which lets it pass) and nothing else.
void OwnConsole() {
  static bool done = false;
  if (done) return;
  done = true;
  FreeConsole();
  if (!AllocConsole()) throw std::runtime_error("AllocConsole");
  SetConsoleCtrlHandler(SpareTheRunner, TRUE);
}

HANDLE Inheritable(HANDLE h) {
  SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return h;
}

// A pipe whose write end the program inherits.
void ChildPipe(HANDLE& read, HANDLE& write) {
  if (!CreatePipe(&read, &write, nullptr, 0)) throw std::runtime_error("CreatePipe");
  Inheritable(write);
}

// A file, a device or a pipe's client end, emptied when it is a file.
HANDLE OutputFile(const std::string& path) {
  HANDLE h = INVALID_HANDLE_VALUE;
  for (DWORD how : {OPEN_EXISTING, CREATE_NEW}) {
    h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, how,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_NOT_FOUND) break;
  }
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + path);
  if (GetFileType(h) == FILE_TYPE_DISK) SetEndOfFile(h);
  return Inheritable(h);
}

// Collects what a pipe's reader gets, until the writer has gone.
struct Drain {
  HANDLE pipe = nullptr;
  std::mutex m;
  std::string got;
  std::thread t;

  void Start(HANDLE h) {
    pipe = h;
    t = std::thread([this] {
      char buf[65536];
      DWORD n;
      while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) {
        std::lock_guard<std::mutex> lock(m);
        got.append(buf, n);
      }
    });
  }
  std::string SoFar() {
    std::lock_guard<std::mutex> lock(m);
    return got;
  }
  std::string Finish() {
    if (t.joinable()) t.join();
    if (pipe != nullptr) CloseHandle(pipe);
    pipe = nullptr;
    return got;
  }
};

RunResult Run(const RunOptions& opt, const std::wstring& commandLine) {
  if (opt.fileSizeLimit >= 0 || opt.addressSpaceLimit >= 0 || opt.asNobody || opt.stdinSocket ||
      opt.sigintWhenStdoutFull || opt.stallStdoutForSigint || opt.sigintWhenWaiting ||
      opt.stdoutRoom >= 0 || opt.stdoutPty || opt.stopsWhileWriting > 0 || opt.stdoutSocket ||
      opt.stdoutReaderGoesWhenFull) {
    throw std::runtime_error("an option that Windows has no equivalent of");
  }
  bool breaks = opt.sigintWhen != nullptr || opt.raisesBreak;
  if (breaks || opt.sigintIgnored) OwnConsole();

  HANDLE in = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  Inheritable(in);
  Drain out, err;
  HANDLE outWrite = nullptr, errWrite = nullptr, outRead = nullptr, errRead = nullptr;
  if (opt.closeStdout) {
    outWrite = nullptr;
  } else if (!opt.stdoutPath.empty()) {
    outWrite = OutputFile(opt.stdoutPath);
  } else {
    ChildPipe(outRead, outWrite);
    if (opt.stdoutReaderGone) {
      CloseHandle(outRead);  // no reader at all: the first write finds the pipe closing
      outRead = nullptr;
    }
  }
  if (!opt.stderrPath.empty()) {
    errWrite = OutputFile(opt.stderrPath);
  } else {
    ChildPipe(errRead, errWrite);
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine;
  const std::wstring exe = Widen(opt.exe), cwd = Widen(opt.cwd);
  if (opt.sigintIgnored) SetConsoleCtrlHandler(nullptr, TRUE);  // inherited by the program
  // Wine answers ERROR_INTERNAL_ERROR when the new process ended before it had started: its Unix
  // process died while Wine was still setting it up, before the program's first instruction and
  // with no status (a busy machine meets it now and then). The program has not run, so it is
  // started again, twice at most, and the start that failed is told on the test's standard error.
  BOOL started = FALSE;
  DWORD startError = 0;
  for (int starts = 1;; ++starts) {
    started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    startError = started ? 0 : GetLastError();
    if (started || startError != ERROR_INTERNAL_ERROR || starts == 3) break;
    std::fprintf(stderr, "CreateProcess %s: error %lu, Wine's for a process that did not start\n",
                 opt.exe.c_str(), startError);
  }
  if (opt.sigintIgnored) SetConsoleCtrlHandler(nullptr, FALSE);
  for (HANDLE h : {in, outWrite, errWrite}) {
    if (h != nullptr) CloseHandle(h);
  }
  if (outRead != nullptr) out.Start(outRead);
  if (errRead != nullptr) err.Start(errRead);
  if (!started) {
    out.Finish();
    err.Finish();
    throw std::runtime_error("CreateProcess " + opt.exe + ": error " + std::to_string(startError));
  }
  CloseHandle(pi.hThread);

  auto start = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
  };
  bool sentInt = false, told = false, killed = false;
  long long sentAt = -1;
  int ctrlCsBefore = 0;
  while (WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT) {
    long long ms = elapsedMs();
    if (!sentInt && opt.sigintWhen && opt.sigintWhen(out.SoFar())) {
      ctrlCsBefore = g_ctrlCs;
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      sentInt = true;
      sentAt = ms;
    }
    if (sentInt && !told && g_ctrlCs > ctrlCsBefore) {
      told = true;
      if (opt.afterSigint) opt.afterSigint();
    }
    bool late = sentInt && opt.killAfterSigintMs >= 0 && ms >= sentAt + opt.killAfterSigintMs;
    if (!killed && (ms >= opt.timeoutMs || late)) {
      TerminateProcess(pi.hProcess, 9);
      killed = true;
    }
  }
  RunResult res;
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (killed) {
    res.signal = 9;  // as the POSIX runner reports a program it killed
  } else {
    res.status = static_cast<int>(code);
  }
  res.out = out.Finish();
  res.err = err.Finish();
  return res;
}

std::string ProgramName(const RunOptions& opt) {
  return QuoteArgument(opt.argv0.empty() ? opt.exe : opt.argv0);
}

}  // namespace

std::wstring Widen(const std::string& s) {
  std::wstring w(s.size(), L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(),
                              static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return w;
}

std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  // Backslashes are literal except before a quote, where each pair stands for one and an odd one
  // makes the quote literal.
  std::string q = "\"";
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    q.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, '\\');
  return q + "\"";
}

RunResult RunProgram(const RunOptions& opt) {
  std::string line = ProgramName(opt);
  for (const auto& a : opt.args) line += " " + QuoteArgument(a);
  return Run(opt, Widen(line));
}

RunResult RunCommandLine(const std::string& tail, RunOptions opt) {
  return Run(opt, Widen(ProgramName(opt) + " " + tail));
}

RunResult RunCommandLineW(const std::wstring& tail, RunOptions opt) {
  return Run(opt, Widen(ProgramName(opt)) + L" " + tail);
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TempDir::TempDir() {
  static unsigned serial = 0;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int tries = 0; tries < 1000; ++tries) {
    std::filesystem::path p = base / ("namlst-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(++serial));
    std::error_code ec;
    if (std::filesystem::create_directory(p, ec)) {
      path = p.string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}
