#include "runtime/fileio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "runtime/codes.h"
#include "runtime/system.h"

namespace {

constexpr size_t kBlockSize = size_t{128} << 10;
constexpr size_t kPageSize = 4096;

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

bool Refill(File& f) {
  f.BufPos = 0;
  f.BufLen = 0;
  for (;;) {
    CheckBreak();
    ssize_t r = read(f.Fd, f.Buf, kBlockSize);
    if (r >= 0) {
      f.BufLen = static_cast<size_t>(r);
      return r > 0;
    }
    if (errno != EINTR) {
      InOutRes = errno;
      return false;
    }
  }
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

// The host path that a DOS-style name stands for, found as the header says. Components that match
// nothing are left as spelled, so that opening the result fails.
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

}  // namespace

void FileReset(File& f, const ShortString& name) {
  FileClose(f);
  InOutRes = 0;
  std::string path = ResolveDosName(View(name));
  int fd;
  for (;;) {
    fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (path.empty()) errno = ENOENT;
    if (fd >= 0 || errno != EINTR) break;
    CheckBreak();
  }
  // A socket can't be opened by name (ENXIO): when the name is that of a descriptor of this
  // process, read that descriptor, through a copy, so that closing the file leaves it open.
  int own = fd < 0 && errno == ENXIO ? OwnDescriptor(path) : -1;
  if (own >= 0) fd = fcntl(own, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    InOutRes = errno;
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    InOutRes = errno;
    close(fd);
    return;
  }
  if (S_ISDIR(st.st_mode)) {
    InOutRes = EISDIR;
    close(fd);
    return;
  }
  // Keep descriptors 0 to 2 for the standard handles, even when the caller left them closed.
  if (fd < 3) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    if (moved < 0) {
      InOutRes = errno;
      return;
    }
    fd = moved;
  }
  // Page-aligned: the system copies into a misaligned buffer several times more slowly, and that
  // copy is nearly all the time of reading a file that is mostly data records.
  f.Buf = static_cast<uint8_t*>(std::aligned_alloc(kPageSize, kBlockSize));
  if (f.Buf == nullptr) {
    close(fd);
    RunError(kHeapExhausted);
  }
  f.Fd = fd;
  // A regular file that reports a size of 0 may still yield bytes (those of /proc and /sys, some
  // FUSE and network files): its end is found by reading ahead, as for a pipe. A file that is
  // truly empty then meets its end at once all the same.
  f.Sized = S_ISREG(st.st_mode) && st.st_size > 0;
  f.Pos = 0;
  if (f.Sized) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    f.Pos = at > 0 ? static_cast<uint64_t>(at) : 0;
  }
  f.BufLen = f.BufPos = 0;
}

void BlockRead(File& f, void* dst, size_t count, size_t& got) {
  got = 0;
  if (InOutRes != 0) return;
  if (f.Fd < 0) {
    InOutRes = kFileNotOpen;
    return;
  }
  CheckBreak();
  auto* out = static_cast<uint8_t*>(dst);
  while (got < count) {
    if (f.BufPos == f.BufLen && !Refill(f)) break;
    size_t k = f.BufLen - f.BufPos;
    if (k > count - got) k = count - got;
    std::memcpy(out + got, f.Buf + f.BufPos, k);
    f.BufPos += k;
    got += k;
  }
  f.Pos += got;
}

bool FileEof(File& f) {
  if (InOutRes != 0) return true;
  if (f.Fd < 0) {
    InOutRes = kFileNotOpen;
    return true;
  }
  if (f.BufPos < f.BufLen) return false;
  if (f.Sized) {
    struct stat st;
    if (fstat(f.Fd, &st) != 0) {
      InOutRes = errno;
      return true;
    }
    return f.Pos >= static_cast<uint64_t>(st.st_size);
  }
  return !Refill(f);
}

void FileClose(File& f) {
  if (f.Fd < 0) return;
  if (close(f.Fd) != 0 && errno != EINTR && InOutRes == 0) InOutRes = errno;
  f.Fd = -1;
  std::free(f.Buf);
  f.Buf = nullptr;
  f.BufLen = f.BufPos = 0;
}
