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
#include <optional>
#include <string>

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

std::string LowerAZ(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

bool EntryExists(const std::string& dir, const std::string& comp) {
  std::string path = dir.empty() ? comp : dir.back() == '/' ? dir + comp : dir + "/" + comp;
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that comp names: comp itself when it exists as spelled, else the first entry in
// byte order that equals it apart from the case of A-Z. A directory that may be searched but not
// listed (mode 0711 or 0333) gives no entries to match: there comp is tried in lower case, the
// usual spelling of files here.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& comp) {
  if (EntryExists(dir, comp)) return comp;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    std::string lower = LowerAZ(comp);
    if (lower != comp && EntryExists(dir, lower)) return lower;
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (SameNoCase(n, comp) && (!best || n < *best)) best = std::string(n);
  }
  closedir(d);
  return best;
}

// The descriptor that path names when it is a name of one of this process's own descriptors
// (/dev/stdin, /dev/fd/N, /proc/self/fd/N), or -1.
int OwnDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    std::string_view p = path;
    if (!p.starts_with(prefix)) continue;
    p.remove_prefix(prefix.size());
    int n = -1;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
    if (ec == std::errc() && end == p.data() + p.size()) return n;
  }
  return -1;
}

// The host path that a DOS-style name stands for, found as runtime/fileio.h says. Components that
// match nothing are left as spelled, so that opening the result fails.
std::string ResolveDosName(std::string_view name) {
  std::string p(name);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  bool absolute = !p.empty() && p[0] == '/';
  std::string out(absolute ? 1 : 0, '/');
  size_t i = absolute ? 1 : 0;
  for (bool first = true;; first = false) {
    size_t j = p.find('/', i);
    bool last = j == std::string::npos;
    std::string comp = p.substr(i, last ? std::string::npos : j - i);
    std::string got = comp;
    if (!comp.empty() && comp != "." && comp != "..") {
      std::optional<std::string> e = FindEntry(out, comp);
      if (!e && last && comp.size() > 1 && comp.back() == '.') {
        e = FindEntry(out, comp.substr(0, comp.size() - 1));
      }
      if (e) got = *e;
    }
    if (!first && !out.empty() && out.back() != '/') out += '/';
    out += got;
    if (last) return out;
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
  std::string path = ResolveDosName(name);
  if (path.empty()) return ENOENT;
  int fd = -1;
  // A FIFO's open waits for its writer.
  int opened = Wait([&] { return fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); });
  if (opened == EINTR) return opened;
  // A socket can't be opened by name (ENXIO): when the name is that of a descriptor of this
  // process, read that descriptor, through a copy, so that closing the file leaves it open.
  if (fd < 0 && opened == ENXIO) {
    int own = OwnDescriptor(path);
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
