// Running the built program as a process, the way a user or a script does, and collecting what it
// leaves: its standard output and error, and its exit status.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef NAMLST_BIN
#error "NAMLST_BIN must name the built program"
#endif

// Whether the tests, and so the program they run, are built with AddressSanitizer, which can't run
// under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Whether the program runs under an emulator (a cross build's, qemu-user for another architecture):
// the process runner then starts it under the emulator, NAMLST_EMULATOR, a list of C strings, the
// emulator's program and its arguments. An address-space limit would then cap the emulator's own,
// which takes far more than the program.
#ifdef NAMLST_EMULATOR
constexpr bool kUnderEmulator = true;
#else
constexpr bool kUnderEmulator = false;
#endif

struct RunOptions {
  std::vector<std::string> args;  // after the program's name
  std::string exe = NAMLST_BIN;   // the program to run
  std::string argv0;              // the program's argv[0]; empty: exe
  std::string cwd;                // working directory; empty: the test's
  std::string stdoutPath;         // standard output to this file instead of a pipe
  std::string stderrPath;         // standard error to this file instead of a pipe
  bool closeStdout = false;       // standard output closed (>&-)
  long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes, or -1
  long addressSpaceLimit = -1;    // RLIMIT_AS in bytes, or -1
  int timeoutMs = 30000;          // killed (and reported as signal 9) after this
  int killAfterSigintMs = -1;     // killed (signal 9) this long after the SIGINT, or -1
  bool sigintIgnored = false;     // started with SIGINT ignored, as a shell starts a background job
  bool asNobody = false;          // when run by root, run as the unprivileged user 65534
  // exe is a program of the machine that runs the tests (cmake, groff), not one of this build's:
  // it is run as it is, not under the emulator.
  bool hostProgram = false;
  // Standard output a pipe whose read end is closed before the start.
  bool stdoutReaderGone = false;
  // Send SIGINT once this returns true; polled about every 10 ms with the standard output so far.
  std::function<bool(const std::string& out)> sigintWhen;
  // Send SIGINT only once the program waits in a call (on Linux, /proc shows it sleeping after its
  // start), and sigintWhen, when given, returns true.
  bool sigintWhenWaiting = false;
  // Called once the SIGINT has been sent: on POSIX once kill() has returned, by when a program
  // that ignores the signal has dropped it; on Windows once the Ctrl-C has reached the test itself.
  std::function<void()> afterSigint;
  // With sigintWhen: leave standard output unread from the moment it holds until the SIGINT, which
  // is sent once the program waits, blocked writing into the full pipe.
  bool stallStdoutForSigint = false;
  // Standard output a pipe of 64 KiB that is not read until the program has ended; SIGINT is sent
  // once the pipe is full and the program sleeps, waiting to write more.
  bool sigintWhenStdoutFull = false;
  // Standard output a pipe of 64 KiB, filled beforehand so that it takes only this many bytes more,
  // and not read until the program has ended (out then holds what the program wrote), or -1.
  long stdoutRoom = -1;
  // Standard output a pseudo-terminal with output processing off, so that the program's bytes
  // reach the reader as written; read like the pipe.
  bool stdoutPty = false;
  // With stdoutPty: this many times, the reader pauses until the program waits in a write, and the
  // program is stopped (SIGTSTP, as Ctrl-Z stops it) and 200 ms later continued (SIGCONT, as fg
  // continues it); then the reader reads on for a while.
  int stopsWhileWriting = 0;
  // The program raises a break itself (namlst_seamed's break-before and break-after): on Windows it
  // then runs on a console that it shares with the test alone, as when the test sends the break.
  bool raisesBreak = false;
  // Standard input one end of a socket pair instead of /dev/null; the other end sends these bytes
  // (a few KiB at most: they are sent before anything is read) and then shuts down.
  std::optional<std::string> stdinSocket;
  // With stdinSocket: the program's end left non-blocking (O_NONBLOCK), as a parent that shares it
  // may leave it (Node leaves its own so).
  bool stdinNonBlocking = false;
  // With stdinSocket: the bytes are sent only once the program waits in a call (to read them), or
  // has ended.
  bool stdinSentWhenWaiting = false;
  // With stdinSocket: after the bytes, the socket is held open and silent until the program has
  // ended, instead of being shut down.
  bool stdinHeldOpen = false;
  // Standard output one end of a socket pair instead of a pipe, read like the pipe.
  bool stdoutSocket = false;
  // Standard output's reader reads nothing and, once the program has written some and waits to
  // write more, goes: it closes its end with the program's bytes unread (a socket's writer then
  // meets ECONNRESET, a pipe's EPIPE).
  bool stdoutReaderGoesWhenFull = false;
  // Standard output (the pipe, or with stdoutPty the terminal) left non-blocking (O_NONBLOCK), as
  // another program that shares it may leave it.
  bool stdoutNonBlocking = false;
  // This many times, the reader of standard output pauses, once it has read a few KiB more, until
  // the program waits to write more (it sleeps: in the listing that is the only wait) or has
  // ended; then it reads on.
  int readerPauses = 0;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // standard output, when it went to a pipe
  std::string err;
};

RunResult RunProgram(const RunOptions& opt);

// A fresh directory for one test, removed with its contents by the destructor.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  std::string File(const std::string& name) const { return path + "/" + name; }
};

#ifndef _WIN32
// A folder's descriptor, opened before a test starts a thread of its own, through which that
// thread opens its files: by names relative to the folder, never by a whole path. Under qemu-user
// a child that the runner forks while another thread is in a call with an absolute path may never
// reach its exec: qemu looks such a path up holding a lock of its own, and the child inherits the
// lock held (tests/qemu/forks_while_a_thread_opens.c shows it).
struct Folder {
  int fd;
  explicit Folder(const TempDir& dir)
      : fd(open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() {
    if (fd >= 0) close(fd);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  int Open(const std::string& name, int flags) const { return openat(fd, name.c_str(), flags); }
};
#endif

void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);
