// The host calls on POSIX systems: Linux, the BSDs and macOS. Only POSIX.1-2008 is used, except
// where a guard says otherwise (the build's "posix" preset compiles this file with nothing else).
#include "runtime/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstring>
#include <string_view>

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

// ---- DOS-style names ----------------------------------------------------------------------------
//
// The lookup works on fixed buffers, so that the program needs nothing of the C++ library at run
// time. A name is at most 255 bytes, and no path made from it is longer: a component found is as
// long as it was spelled (one shorter when found without its final dot), and a run of slashes
// becomes one. So kPathRoom bytes hold any of them with a terminating null.

constexpr size_t kPathRoom = 256;

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// dir and comp joined by a slash (comp alone when dir is empty; no second slash when dir ends in
// one) into buf, with a terminating null; false when that does not fit.
bool JoinPath(std::string_view dir, std::string_view comp, char (&buf)[kPathRoom]) {
  bool slash = !dir.empty() && !comp.empty() && dir.back() != '/';
  size_t n = dir.size() + (slash ? 1 : 0) + comp.size();
  if (n >= kPathRoom) return false;
  std::memcpy(buf, dir.data(), dir.size());
  if (slash) buf[dir.size()] = '/';
  std::memcpy(buf + n - comp.size(), comp.data(), comp.size());
  buf[n] = '\0';
  return true;
}

bool EntryExists(std::string_view dir, std::string_view comp) {
  char path[kPathRoom];
  struct stat st;
  return JoinPath(dir, comp, path) && lstat(path, &st) == 0;
}

// The entry of dir that comp names, written to got (as long as comp): comp itself when it exists
// as spelled, else the first entry in byte order that equals it apart from the case of A-Z. A
// directory that may be searched but not listed (mode 0711 or 0333) gives no entries to match:
// there comp is tried in lower case, the usual spelling of files here. False when none is found.
bool FindEntry(std::string_view dir, std::string_view comp, char* got) {
  if (EntryExists(dir, comp)) {
    std::memcpy(got, comp.data(), comp.size());
    return true;
  }
  char at[kPathRoom];
  DIR* d = JoinPath(dir.empty() ? "." : dir, "", at) ? opendir(at) : nullptr;
  if (d == nullptr) {
    char lower[kPathRoom];
    bool changed = false;
    for (size_t i = 0; i < comp.size(); ++i) {
      char c = comp[i];
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c + 32);
        changed = true;
      }
      lower[i] = c;
    }
    if (!changed || !EntryExists(dir, {lower, comp.size()})) return false;
    std::memcpy(got, lower, comp.size());
    return true;
  }
  bool found = false;
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (SameNoCase(n, comp) && (!found || n < std::string_view(got, comp.size()))) {
      std::memcpy(got, n.data(), n.size());
      found = true;
    }
  }
  closedir(d);
  return found;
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

// The host path that a DOS-style name (shorter than kPathRoom) stands for, found as
// runtime/fileio.h says, written to out with a terminating null; its length is returned.
// Components that match nothing are left as spelled, so that opening the result fails.
size_t ResolveDosName(std::string_view name, char (&out)[kPathRoom]) {
  char buf[kPathRoom];
  for (size_t k = 0; k < name.size(); ++k) buf[k] = name[k] == '\\' ? '/' : name[k];
  std::string_view p(buf, name.size());
  bool absolute = !p.empty() && p[0] == '/';
  size_t n = 0;
  if (absolute) out[n++] = '/';
  size_t i = absolute ? 1 : 0;
  for (bool first = true;; first = false) {
    size_t j = p.find('/', i);
    bool last = j == std::string_view::npos;
    std::string_view comp(p.data() + i, (last ? p.size() : j) - i);
    std::string_view dir(out, n);
    char got[kPathRoom];
    size_t len = comp.size();
    std::memcpy(got, comp.data(), len);
    if (!comp.empty() && comp != "." && comp != "..") {
      if (!FindEntry(dir, comp, got) && last && len > 1 && comp.back() == '.' &&
          FindEntry(dir, {comp.data(), len - 1}, got)) {
        --len;
      }
    }
    if (!first && n > 0 && out[n - 1] != '/') out[n++] = '/';
    std::memcpy(out + n, got, len);
    n += len;
    if (last) {
      out[n] = '\0';
      return n;
    }
    i = j + 1;
  }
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

int HostWrite(int handle, const void* src, size_t count, size_t& done) {
  done = 0;
  ssize_t r = 0;
  int err = Wait([&] { return r = write(handle, src, count); });
  if (err == 0) done = static_cast<size_t>(r);
  return err;
}

int HostOpenRead(std::string_view name, int& file, bool& sized, uint64_t& pos) {
  char path[kPathRoom];
  if (name.size() >= kPathRoom) return ENAMETOOLONG;
  size_t len = ResolveDosName(name, path);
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
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return EISDIR;
  }
  // Keep descriptors 0 to 2 for the standard handles, even when the caller left them closed.
  if (fd < 3) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    close(fd);
    if (moved < 0) return err;
    fd = moved;
  }
  // A regular file that reports a size of 0 may still yield bytes (those of /proc and /sys, some
  // FUSE and network files): its end is found by reading ahead, as for a pipe. A file that is
  // truly empty then meets its end at once all the same.
  sized = S_ISREG(st.st_mode) && st.st_size > 0;
  pos = 0;
  if (sized) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    pos = at > 0 ? static_cast<uint64_t>(at) : 0;
  }
  file = fd;
  return 0;
}

int HostRead(int file, void* dst, size_t count, size_t& got) {
  got = 0;
  ssize_t r = 0;
  int err = Wait([&] { return r = read(file, dst, count); });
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

bool HostReaderGone(int err) {
  return err == EPIPE;
}

bool HostDiskFull(int err) {
  return err == ENOSPC || err == EFBIG;
}
