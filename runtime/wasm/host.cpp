// The host calls in WebAssembly, built with Emscripten: under Node, where the program runs as a
// command on the real file system, and in the page's worker, where it lists a file held in memory.
// Emscripten gives both a POSIX-like C library, so names are found by the POSIX host's lookup,
// what stat says of a file is read as the POSIX host reads it, and files are read through open and
// read; what differs from POSIX is here.
//
// - Error numbers: Emscripten's are not Linux's (EIO is 29, EBADF 8, ENOSPC 51), and they become
//   exit statuses and reports. Every call returns Linux's number for the error it met, so a status
//   or a report reads as the Linux program's would.
// - A break: none reaches the program. Node is ended by SIGINT itself, and the page stops a run by
//   ending its worker.
// - Memory: as much as the engine grants the module's memory, which grows on demand.
// - The location of an error: see runtime/wasm/host.js.
#include "runtime/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "runtime/posix/dos_name.h"
#include "runtime/posix/file_facts.h"

// In runtime/wasm/host.js.
extern "C" {
int namlst_node_is_device(int fd);
int namlst_write(int fd, const void* src, size_t count);
int namlst_dir_open(const char* path);
int namlst_dir_name(int i, char* buf, int size);
void namlst_read_as_stream(int fd);
}

namespace {

// Emscripten's error numbers by Linux's (asm-generic, as on x86-64 and Arm): entry i is the error
// that Linux numbers i (the comments give the first i of each line). Linux leaves 0, 41 and 58
// unused.
// clang-format off
constexpr int kByLinuxNumber[] = {
    0,               EPERM,           ENOENT,          ESRCH,           EINTR,           // 0
    EIO,             ENXIO,           E2BIG,           ENOEXEC,         EBADF,           // 5
    ECHILD,          EAGAIN,          ENOMEM,          EACCES,          EFAULT,          // 10
    ENOTBLK,         EBUSY,           EEXIST,          EXDEV,           ENODEV,          // 15
    ENOTDIR,         EISDIR,          EINVAL,          ENFILE,          EMFILE,          // 20
    ENOTTY,          ETXTBSY,         EFBIG,           ENOSPC,          ESPIPE,          // 25
    EROFS,           EMLINK,          EPIPE,           EDOM,            ERANGE,          // 30
    EDEADLK,         ENAMETOOLONG,    ENOLCK,          ENOSYS,          ENOTEMPTY,       // 35
    ELOOP,           0,               ENOMSG,          EIDRM,           ECHRNG,          // 40
    EL2NSYNC,        EL3HLT,          EL3RST,          ELNRNG,          EUNATCH,         // 45
    ENOCSI,          EL2HLT,          EBADE,           EBADR,           EXFULL,          // 50
    ENOANO,          EBADRQC,         EBADSLT,         0,               EBFONT,          // 55
    ENOSTR,          ENODATA,         ETIME,           ENOSR,           ENONET,          // 60
    ENOPKG,          EREMOTE,         ENOLINK,         EADV,            ESRMNT,          // 65
    ECOMM,           EPROTO,          EMULTIHOP,       EDOTDOT,         EBADMSG,         // 70
    EOVERFLOW,       ENOTUNIQ,        EBADFD,          EREMCHG,         ELIBACC,         // 75
    ELIBBAD,         ELIBSCN,         ELIBMAX,         ELIBEXEC,        EILSEQ,          // 80
    ERESTART,        ESTRPIPE,        EUSERS,          ENOTSOCK,        EDESTADDRREQ,    // 85
    EMSGSIZE,        EPROTOTYPE,      ENOPROTOOPT,     EPROTONOSUPPORT, ESOCKTNOSUPPORT, // 90
    EOPNOTSUPP,      EPFNOSUPPORT,    EAFNOSUPPORT,    EADDRINUSE,      EADDRNOTAVAIL,   // 95
    ENETDOWN,        ENETUNREACH,     ENETRESET,       ECONNABORTED,    ECONNRESET,      // 100
    ENOBUFS,         EISCONN,         ENOTCONN,        ESHUTDOWN,       ETOOMANYREFS,    // 105
    ETIMEDOUT,       ECONNREFUSED,    EHOSTDOWN,       EHOSTUNREACH,    EALREADY,        // 110
    EINPROGRESS,     ESTALE,          EUCLEAN,         ENOTNAM,         ENAVAIL,         // 115
    EISNAM,          EREMOTEIO,       EDQUOT,          ENOMEDIUM,       EMEDIUMTYPE,     // 120
    ECANCELED,       ENOKEY,          EKEYEXPIRED,     EKEYREVOKED,     EKEYREJECTED,    // 125
    EOWNERDEAD,      ENOTRECOVERABLE, ERFKILL,         EHWPOISON,                        // 130
};
// clang-format on

// Linux's number for an Emscripten error number; one that Linux has no number for (there is none
// today) stays as it is.
constexpr int LinuxErrno(int err) {
  for (int i = 1; err != 0 && i < static_cast<int>(std::size(kByLinuxNumber)); ++i) {
    if (kByLinuxNumber[i] == err) return i;
  }
  return err;
}

// Each error once: a slip in the table would give two errors one number.
constexpr bool EachOnce() {
  for (size_t i = 0; i < std::size(kByLinuxNumber); ++i) {
    for (size_t k = i + 1; k < std::size(kByLinuxNumber); ++k) {
      if (kByLinuxNumber[i] != 0 && kByLinuxNumber[i] == kByLinuxNumber[k]) return false;
    }
  }
  return true;
}
static_assert(EachOnce());
static_assert(LinuxErrno(EIO) == 5 && LinuxErrno(EBADF) == 9 && LinuxErrno(ENOSPC) == 28);

// The result of a call that failed with errno set.
int Failed() {
  return LinuxErrno(errno);
}

// A directory's names as the file system gives them (runtime/wasm/host.js), not through readdir:
// Emscripten's readdir asks for each entry's kind in turn, and ends the listing early, as if at its
// end, where an entry has gone meanwhile, as those of /proc come and go on a busy machine.
bool ListNames(const char* path, DirEntryTaker take, void* ctx) {
  int count = namlst_dir_open(path);
  if (count < 0) return false;
  char name[kPathRoom];
  for (int i = 0; i < count; ++i) {
    int len = namlst_dir_name(i, name, sizeof name);
    if (len >= 0) take(ctx, {name, static_cast<size_t>(len)});
  }
  return true;
}

}  // namespace

// Main's arguments as they are: under Node each is what Node passed, in UTF-8, and in the page the
// file's name.
void HostArgs(int&, char**&) {}

void HostInit() {}

// The low byte, as on Linux: all that a process's exit status passes on.
uint32_t HostStatusMask() {
  return 0xFF;
}

// Code addresses are offsets in the module's binary already.
uintptr_t HostImageBase() {
  return 0;
}

bool HostIsDevice(int handle) {
  struct stat st;
  if (fstat(handle, &st) == 0) return S_ISCHR(st.st_mode);
  return namlst_node_is_device(handle) != 0;
}

// No break reaches the program here, so the layer never asks. The answer risks no wait all the
// same: a regular file as fstat finds it (in the page the standard handles are files in memory)
// takes every write at once, and anything else counts as a handle that may wait.
bool HostMayWait(int handle) {
  struct stat st;
  return fstat(handle, &st) != 0 || !S_ISREG(st.st_mode);
}

// Through runtime/wasm/host.js, not write: in the page the worker keeps the bytes, and under Node
// each block goes to the process's handle without Emscripten's streams in between.
int HostWrite(int handle, const void* src, size_t count, size_t& done) {
  done = 0;
  int r = namlst_write(handle, src, count);
  if (r < 0) return LinuxErrno(-r);
  done = static_cast<size_t>(r);
  return 0;
}

int HostOpenRead(std::string_view name, int, int& file, FileFacts& facts) {
  char path[kPathRoom];
  if (name.size() >= kPathRoom) return LinuxErrno(ENAMETOOLONG);
  if (ResolveDosName(name, path, ListNames) == 0) return LinuxErrno(ENOENT);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return Failed();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = Failed();
    close(fd);
    return err;
  }
  facts = FactsOf(st);
  if (facts.Kind == FileStream) namlst_read_as_stream(fd);
  file = fd;
  return 0;
}

int HostRead(int file, void* dst, size_t count, size_t& got) {
  got = 0;
  ssize_t r = read(file, dst, count);
  if (r < 0) return Failed();
  got = static_cast<size_t>(r);
  return 0;
}

int HostFileSize(int file, uint64_t& size) {
  struct stat st;
  if (fstat(file, &st) != 0) return Failed();
  size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int HostClose(int file) {
  return close(file) != 0 ? Failed() : 0;
}

// Blocks are taken from the top of the module's memory, moving its break: there an aligned block
// costs nothing more once the break is aligned, and the heap's chunks follow one another, where
// malloc would leave as much again unused beside each. The C library's malloc finds the break
// moved and goes on above it. Memory that the engine will not grow gives null.
void* HostMapMemory(size_t bytes, size_t align, bool huge) {
  (void)huge;  // the module's memory has one page size
  auto top = reinterpret_cast<uintptr_t>(sbrk(0));
  uintptr_t start = (top + align - 1) & ~uintptr_t{align - 1};
  size_t grow = start - top + bytes;
  if (grow < bytes || grow > static_cast<size_t>(INTPTR_MAX)) return nullptr;
  if (sbrk(static_cast<intptr_t>(grow)) == reinterpret_cast<void*>(-1)) return nullptr;
  auto* p = reinterpret_cast<void*>(start);
  std::memset(p, 0, bytes);
  return p;
}

// The block on top of the memory goes back; one below stays where it is (the heap gives its
// blocks back only when a harness runs the program again in one process).
void HostUnmapMemory(void* p, size_t bytes) {
  if (static_cast<char*>(p) + bytes == sbrk(0)) sbrk(-static_cast<intptr_t>(bytes));
}

bool HostInterrupted(int err) {
  return err == LinuxErrno(EINTR);
}

// A socket whose reader has gone with bytes left unread resets the connection (ECONNRESET) where a
// pipe's gives EPIPE: so a Node parent that stops reading, whose pipes to a child are sockets.
bool HostReaderGone(int err) {
  return err == LinuxErrno(EPIPE) || err == LinuxErrno(ECONNRESET);
}

// Over its quota (EDQUOT) the user's disk is full, as much as when no block is free.
bool HostDiskFull(int err) {
  return err == LinuxErrno(ENOSPC) || err == LinuxErrno(EDQUOT) || err == LinuxErrno(EFBIG);
}
