// The host calls on POSIX systems: Linux, the BSDs and macOS. Only POSIX.1-2008 is used, except
// where a guard says otherwise (the build's "posix" preset compiles this file with nothing else).
#include "runtime/host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstring>
#include <string_view>

#include "runtime/posix/dos_name.h"
#include "runtime/posix/file_facts.h"

#if defined(__ELF__)
// The linker (GNU ld, gold, lld) marks the start of the program's image.
extern "C" char __executable_start;
#elif defined(__APPLE__)
#include <mach-o/ldsyms.h>
#endif

namespace {

// ---- Breaks and the calls that may wait ---------------------------------------------------------
//
// A break (SIGINT) must end every wait: the open of a FIFO that waits for its writer, a read that
// waits for input, a write that waits for a reader (which may wait even after poll() has said that
// the descriptor takes more). The layer checks for a break before each such call, and a signal
// that lands after that check and before the call would leave the call waiting. So each call runs
// inside Wait, which takes the break in two halves that leave nothing between them: from its own
// check until the call has returned, the handler jumps out of the call; before that, it only raises
// the break, which the check then sees. The jump leaves only the system call itself, which the
// handler may interrupt and leave (it is safe to call from a signal handler), and no descriptor's
// flags are changed.
//
// The jump also meets a call that has returned but not yet left Wait, and a signal is met just
// there more often than not: the kernel hands it over as the call returns. Such a call is taken for
// one that the break cut short. That loses nothing where a call may wait, as the run ends at once
// and drops what a write there had left buffered; but a write to a regular file or the null device
// (which never waits) would go out again as the run ends. So such a write is not made inside Wait.
//
// Two mechanisms end a wait. A break that meets a call in Wait while it waits is ended by either,
// but each also covers a case of its own, so neither is spare:
// - The jump out of the handler alone covers a break that lands after Wait's check and before the
//   call has begun: without it the handler would return, and the call would then begin and wait,
//   with the break raised and no check left to see it.
// - The handler installed without SA_RESTART alone covers the calls outside Wait, where the
//   handler only raises the break: a call there that a break interrupts (the lookup's lstat or
//   opendir, an fstat or a close, on a file system that lets a signal interrupt them) fails with
//   EINTR instead of being restarted to wait on, and the run goes on to its next check.
// No test shows either alone: the first window is a few instructions wide, and the second case
// needs a file system that stalls.

// g_waiting is volatile: its stores keep their order with the calls around them.
sigjmp_buf g_waitJump;
volatile sig_atomic_t g_waiting = 0;

void OnBreak(int) {
  RaiseBreak();
  if (g_waiting) {
    g_waiting = 0;
    siglongjmp(g_waitJump, 1);
  }
}

// Runs call, a system call that may wait and returns -1 with errno set when it fails. Returns 0,
// the error number, or EINTR when a break is raised before or while it waits.
template <typename Call>
int Wait(Call call) {
  if (sigsetjmp(g_waitJump, 0) != 0) {
    // Out of the handler, in which SIGINT is blocked: take it again.
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    return EINTR;
  }
  g_waiting = 1;
  int err = 0;
  if (BreakPending()) {
    err = EINTR;
  } else if (call() < 0) {
    err = errno;
  }
  g_waiting = 0;
  return err;
}

// Runs call, a read or a write of fd, inside Wait. A descriptor that another program left
// non-blocking (O_NONBLOCK, on the pipe, terminal or socket that it shares) has nothing to read, or
// no room, while the other end pauses, and the call fails with EAGAIN. It then waits as a blocking
// one would: until the descriptor is ready for it (poll, for events), and then calls again, inside
// Wait again, so that a break ends that wait as it ends any other.
template <typename Call>
int WaitReady(int fd, short events, Call call) {
  int err = Wait(call);
  if (err != EAGAIN && err != EWOULDBLOCK) return err;
  return Wait([&] {
    for (;;) {
      pollfd p = {fd, events, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
      if (call() >= 0) return 0;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    }
  });
}

// Whether a write to the handle may wait, as HostMayWait says: asked once for each standard handle,
// which stays what it is for the run, and at each write for another (a harness's own).
bool WritesMayWait(int handle) {
  static uint8_t asked[5] = {};  // 0: not yet, 1: may wait, 2: takes every write at once
  if (handle < 0 || handle >= 5) return HostMayWait(handle);
  uint8_t& a = asked[handle];
  if (a == 0) a = HostMayWait(handle) ? 1 : 2;
  return a == 1;
}

// The descriptor that path names when it is a name of one of this process's own descriptors
// (/dev/stdin, /dev/fd/N, /proc/self/fd/N), or -1.
int OwnDescriptor(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    // Not starts_with: unoptimised, it calls substr, whose throw is in the C++ library.
    if (path.size() < prefix.size() || std::string_view(path.data(), prefix.size()) != prefix) {
      continue;
    }
    int n = -1;
    const char* last = path.data() + path.size();
    auto [end, ec] = std::from_chars(path.data() + prefix.size(), last, n);
    if (ec == std::errc() && end == last) return n;
  }
  return -1;
}

// A fresh private mapping of span bytes, or null.
void* MapAnonymous(size_t span) {
#if defined(MAP_ANONYMOUS)
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
#else
  // POSIX before its 2024 edition has no anonymous mappings: a private mapping of /dev/zero is one.
  int fd = open("/dev/zero", O_RDWR | O_CLOEXEC);
  if (fd < 0) return nullptr;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  close(fd);
#endif
  return m == MAP_FAILED ? nullptr : m;
}

}  // namespace

void HostArgs(int&, char**&) {}

void HostInit() {
  // A shell starts a background job with SIGINT ignored, so that a break meant for the foreground
  // leaves it running: keep it ignored then.
  struct sigaction old;
  if (sigaction(SIGINT, nullptr, &old) != 0 || old.sa_handler != SIG_IGN) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnBreak;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a read or write that waits returns at once with EINTR
    sigaction(SIGINT, &sa, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit then shows as a short write or EFBIG
  signal(SIGPIPE, SIG_IGN);  // a closed pipe is met as EPIPE
}

uint32_t HostStatusMask() {
  return 0xFF;
}

uintptr_t HostImageBase() {
#if defined(__ELF__)
  return reinterpret_cast<uintptr_t>(&__executable_start);
#elif defined(__APPLE__)
  return reinterpret_cast<uintptr_t>(&_mh_execute_header);
#else
  return 0;
#endif
}

bool HostIsDevice(int handle) {
  struct stat st;
  return fstat(handle, &st) == 0 && S_ISCHR(st.st_mode);
}

// A regular file, or the null device by its device number (whatever node it was opened through).
// A handle that can't be asked counts as one that may wait.
bool HostMayWait(int handle) {
  struct stat st, null;
  if (fstat(handle, &st) != 0) return true;
  if (S_ISREG(st.st_mode)) return false;
  if (!S_ISCHR(st.st_mode)) return true;
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  bool isNull = fd >= 0 && fstat(fd, &null) == 0 && st.st_rdev == null.st_rdev;
  if (fd >= 0) close(fd);
  return !isNull;
}

int HostWrite(int handle, const void* src, size_t count, size_t& done) {
  done = 0;
  ssize_t r = 0;
  int err = 0;
  if (!WritesMayWait(handle)) {
    // A regular file or the null device takes the write at once, so it is not made inside Wait: a
    // break there only raises the flag, as one that lands between two writes does, and the write
    // keeps its count. (Inside Wait, a break that lands as the write returns, where a signal meets
    // a write to a file nearly always, would take the written block for one not yet written, and
    // the block would go out again as the run ends.)
    if (BreakPending()) return EINTR;
    if ((r = write(handle, src, count)) < 0) err = errno;
  } else {
    err = WaitReady(handle, POLLOUT, [&] { return r = write(handle, src, count); });
  }
  if (err == 0) done = static_cast<size_t>(r);
  return err;
}

int HostOpenRead(std::string_view name, int, int& file, FileFacts& facts) {
  char path[kPathRoom];
  if (name.size() >= kPathRoom) return ENAMETOOLONG;
  size_t len = ResolveDosName(name, path, ListWithReaddir);
  if (len == 0) return ENOENT;
  int fd = -1;
  // A FIFO's open waits for its writer.
  int opened = Wait([&] { return fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (opened == EINTR) return opened;
  // A socket can't be opened by name (ENXIO): when the name is that of a descriptor of this
  // process, read that descriptor, through a copy, so that closing the file leaves it open.
  if (fd < 0 && opened == ENXIO) {
    int own = OwnDescriptor({path, len});
    if (own >= 0) fd = fcntl(own, F_DUPFD_CLOEXEC, 3);
  }
  if (fd < 0) return errno;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return err;
  }
  // Keep descriptors 0 to 2 for the standard handles, even when the caller left them closed.
  if (fd < 3) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    close(fd);
    if (moved < 0) return err;
    fd = moved;
  }
  facts = FactsOf(st);
  if (facts.Kind == FileRegular) {
    off_t at = lseek(fd, 0, SEEK_CUR);  // a descriptor of this process's may be read in part
    facts.Pos = at > 0 ? static_cast<uint64_t>(at) : 0;
  }
  file = fd;
  return 0;
}

int HostRead(int file, void* dst, size_t count, size_t& got) {
  got = 0;
  ssize_t r = 0;
  int err = WaitReady(file, POLLIN, [&] { return r = read(file, dst, count); });
  if (err == 0) got = static_cast<size_t>(r);
  return err;
}

int HostFileSize(int file, uint64_t& size) {
  struct stat st;
  if (fstat(file, &st) != 0) return errno;
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int HostClose(int file) {
  // After EINTR the descriptor is closed all the same.
  return close(file) != 0 && errno != EINTR ? errno : 0;
}

void* HostMapMemory(size_t bytes, size_t align, bool huge) {
  size_t span = bytes + align;
  if (span < bytes) return nullptr;
  void* m = MapAnonymous(span);
  if (m == nullptr) return nullptr;
  auto at = reinterpret_cast<uintptr_t>(m);
  uintptr_t start = (at + align - 1) & ~uintptr_t{align - 1};
  if (start > at) munmap(m, start - at);
  uintptr_t end = start + bytes;
  if (at + span > end) munmap(reinterpret_cast<void*>(end), at + span - end);
  auto* p = reinterpret_cast<void*>(start);
#if defined(MADV_HUGEPAGE)
  if (huge) madvise(p, bytes, MADV_HUGEPAGE);  // only advice: the memory works the same without
#else
  (void)huge;
#endif
  return p;
}

void HostUnmapMemory(void* p, size_t bytes) {
  munmap(p, bytes);
}

bool HostInterrupted(int err) {
  return err == EINTR;
}

// A socket whose reader has gone with bytes left unread resets the connection (ECONNRESET) where a
// pipe's gives EPIPE: so a Node parent that stops reading, whose pipes to a child are sockets.
bool HostReaderGone(int err) {
  return err == EPIPE || err == ECONNRESET;
}

// Over its quota (EDQUOT) the user's disk is full, as much as when no block is free.
bool HostDiskFull(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG;
}
