#include "runtime/fileio.h"

#include <cstring>

#include "runtime/codes.h"
#include "runtime/harness.h"
#include "runtime/host.h"
#include "runtime/system.h"

namespace {

constexpr size_t kBlockSize = size_t{128} << 10;
constexpr size_t kPageSize = 4096;

bool Refill(File& f) {
  f.BufPos = 0;
  f.BufLen = 0;
  for (;;) {
    CheckBreak();
    size_t got;
    int err = HostCalls.Read(f.Fd, f.Buf, kBlockSize, got);
    if (err == 0) {
      f.BufLen = got;
      return got > 0;
    }
    if (!HostInterrupted(err)) {
      PendingIoStatus = err;
      return false;
    }
  }
}

}  // namespace

void OpenForInput(File& f, const ShortString& name, int arg) {
  FileClose(f);
  PendingIoStatus = 0;
  int fd = -1;
  FileFacts facts;
  int err;
  while (HostInterrupted(err = HostCalls.OpenRead(View(name), arg, fd, facts))) CheckBreak();
  if (err != 0) {
    PendingIoStatus = err;
    return;
  }
  // A directory, and what is no byte stream, can't be found, whatever the host let open.
  if (facts.Kind == FileDirectory || facts.Kind == FileNoStream) {
    HostClose(fd);
    PendingIoStatus = kNotAByteStream;
    return;
  }
  // Page-aligned: the system copies into a misaligned buffer several times more slowly, and that
  // copy is nearly all the time of reading a file that is mostly data records.
  f.Buf = static_cast<uint8_t*>(HostCalls.MapMemory(kBlockSize, kPageSize, false));
  if (f.Buf == nullptr) {
    HostClose(fd);
    RaiseFatalError(kHeapExhausted);
  }
  f.Fd = fd;
  // A regular file that reports a size of 0 may still yield bytes (those of /proc and /sys, some
  // FUSE and network files): its end is found by reading ahead, as for a pipe. A file that is
  // truly empty then meets its end at once all the same.
  f.Sized = facts.Kind == FileRegular && facts.SizeKnown && facts.Size > 0;
  f.Pos = facts.Pos;
  f.BufLen = f.BufPos = 0;
}

void ReadBlock(File& f, void* dst, size_t count, size_t& got) {
  got = 0;
  if (f.Fd < 0) {
    PendingIoStatus = kFileNotOpen;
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
  if (f.Fd < 0) {
    PendingIoStatus = kFileNotOpen;
    return true;
  }
  if (f.BufPos < f.BufLen) return false;
  if (f.Sized) {
    uint64_t size;
    int err = HostCalls.FileSize(f.Fd, size);
    if (err != 0) {
      PendingIoStatus = err;
      return true;
    }
    return f.Pos >= size;
  }
  return !Refill(f);
}

void FileClose(File& f) {
  if (f.Fd < 0) return;
  int err = HostClose(f.Fd);
  if (err != 0) PendingIoStatus = err;
  f.Fd = -1;
  HostUnmapMemory(f.Buf, kBlockSize);
  f.Buf = nullptr;
  f.BufLen = f.BufPos = 0;
}
