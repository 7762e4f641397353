#include "runtime/textio.h"

#include <cstring>

#include "runtime/codes.h"
#include "runtime/harness.h"
#include "runtime/host.h"
#include "runtime/system.h"

Text Output;

namespace {

// Puts the bytes of t's block from off to n at its start, as what is still buffered, and returns
// their count. They are moved through a copy by memcpy, which the program calls already: each C
// library routine more costs the dynamic loader work at every start. Out of line, as it is met
// only when a write is interrupted.
[[gnu::noinline, gnu::cold]] size_t KeepUnwritten(Text& t, size_t off, size_t n) {
  uint8_t rest[kTextBufSize];
  std::memcpy(rest, t.Buf + off, n - off);
  std::memcpy(t.Buf, rest, n - off);
  t.Pos = static_cast<uint16_t>(n - off);
  return n - off;
}

// Writes out t's buffer. Returns 0, the error number of a failing write, or -1 for a short count
// to a file. A device may take fewer bytes than it is given, with no error (a terminal does when a
// stop signal interrupts a write that waits): the rest is written next, until the device takes
// nothing, and what it did not take is then dropped. The buffer is empty afterwards either way.
int WriteOut(Text& t) {
  size_t n = t.Pos;
  t.Pos = 0;
  size_t off = 0;
  while (off < n) {
    size_t r;
    int err = HostCalls.Write(t.Handle, t.Buf + off, n - off, r);
    if (err != 0) {
      if (HostInterrupted(err)) {
        // While a break is acted on, what is not yet written stays buffered, for the close.
        n = KeepUnwritten(t, off, n);
        off = 0;
        CheckBreak();
        t.Pos = 0;
        continue;
      }
      return err;
    }
    if (r == 0 || (r < n - off && !t.Device)) return t.Device ? 0 : -1;
    off += r;
  }
  return 0;
}

// The status a write-out's result gives: 101 (disk full) for a short count or a full disk or
// file-size limit, else the error number.
int WriteStatus(int r) {
  return (r == -1 || HostDiskFull(r)) ? kDiskFull : r;
}

// Turns the result of a write-out into the input/output status.
void SetWriteStatus(int r) {
  if (r == 0) return;
  if (HostReaderGone(r))
    EndRun(kBrokenPipeStatus);  // the reader has gone: end quietly, like a filter
  PendingIoStatus = WriteStatus(r);
}

// Checks for a break and the status before a write into t; false when nothing may be written.
bool StartWrite(Text& t) {
  CheckBreak();
  if (PendingIoStatus != 0) return false;
  if (t.Mode != TextOutput) {
    PendingIoStatus = kFileNotOpen;
    return false;
  }
  return true;
}

// Puts s into t's buffer, writing the buffer out whenever it fills, each time after a check for a
// break; false when a write-out failed.
bool PutFilling(Text& t, std::string_view s) {
  while (!s.empty()) {
    size_t k = kTextBufSize - t.Pos;
    if (k > s.size()) k = s.size();
    std::memcpy(t.Buf + t.Pos, s.data(), k);
    t.Pos = static_cast<uint16_t>(t.Pos + k);
    s.remove_prefix(k);
    if (t.Pos == kTextBufSize) {
      CheckBreak();
      SetWriteStatus(WriteOut(t));
      if (PendingIoStatus != 0) return false;
    }
  }
  return true;
}

// The same, with the common case inline: s fits in the buffer without filling it.
inline bool Put(Text& t, std::string_view s) {
  if (s.size() >= kTextBufSize - t.Pos) return PutFilling(t, s);
  std::memcpy(t.Buf + t.Pos, s.data(), s.size());
  t.Pos = static_cast<uint16_t>(t.Pos + s.size());
  return true;
}

}  // namespace

void AssignStd(Text& t) {
  t.Handle = 1;
  t.Mode = TextClosed;
  t.Device = false;
  t.Pos = 0;
}

void OpenForOutput(Text& t) {
  t.Device = HostCalls.IsDevice(t.Handle);
  t.Mode = TextOutput;
  t.Pos = 0;
}

void TextWrite(Text& t, std::string_view s) {
  if (StartWrite(t)) Put(t, s);
}

void TextWriteLine(Text& t, const std::string_view* pieces, size_t count) {
  if (!StartWrite(t)) return;
  for (size_t i = 0; i < count; ++i) {
    if (!Put(t, pieces[i])) return;
  }
  if (Put(t, "\r\n")) TextEndWrite(t);
}

void TextWrite(Text& t, const ShortString& s) {
  TextWrite(t, View(s));
}

void TextWriteLn(Text& t) {
  TextWrite(t, "\r\n");
  TextEndWrite(t);
}

void TextEndWrite(Text& t) {
  if (t.Mode != TextOutput || !t.Device) return;
  SetWriteStatus(WriteOut(t));
}

void TextClose(Text& t) {
  if (t.Mode != TextOutput) {
    PendingIoStatus = kFileNotOpen;
    return;
  }
  int r = WriteOut(t);
  t.Mode = TextClosed;
  SetWriteStatus(r);
}

int CloseStdOutput() {
  if (Output.Mode != TextOutput) return 0;
  int r = WriteOut(Output);
  Output.Mode = TextClosed;
  return WriteStatus(r);
}
