// Text output. Every byte the program writes goes through a Text: a 128-byte buffer in front of a
// handle. Where a text's writes go out is chosen when it is opened: a character device gets its
// buffer written out at the end of every write statement (a short count there is no error: the
// rest is written next, until the device takes nothing, and only then dropped); anything else gets
// it written out when the buffer is full and when the text is closed (a short count, or a disk or
// file-size limit that is full, gives status 101). A failing operation leaves its status in
// PendingIoStatus, and further writes do nothing until the status has been checked or taken: so
// the end of a write statement whose first part failed (TextWriteLn after TextWrite) writes
// nothing on its own. A text is closed only after such a check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/shortstr.h"

constexpr size_t kTextBufSize = 128;

enum TextMode : uint8_t { TextClosed, TextOutput };

struct Text {
  int Handle = 1;
  TextMode Mode = TextClosed;
  bool Device = false;  // write out after every write statement
  uint16_t Pos = 0;     // bytes waiting in Buf
  uint8_t Buf[kTextBufSize];
};

// Standard output, opened by RunInit.
extern Text Output;

// Prepares t as a nameless text: standard output's handle, closed.
void AssignStd(Text& t);
// Opens t for writing (unchecked: the status is left in PendingIoStatus). The write-out policy is
// taken from what t's handle is at this moment.
void OpenForOutput(Text& t);
// Puts bytes into t's buffer, writing it out whenever it fills. A break is checked first and
// before every write-out.
void TextWrite(Text& t, std::string_view s);
void TextWrite(Text& t, const ShortString& s);
// Puts CR LF and ends the write statement.
void TextWriteLn(Text& t);
// A whole line in one write statement: puts count pieces, one after another, then CR LF, and ends
// the statement, as TextWrite for each piece and TextWriteLn would.
void TextWriteLine(Text& t, const std::string_view* pieces, size_t count);
// Ends a write statement: a device's buffer is written out.
void TextEndWrite(Text& t);
// Writes out what is buffered and closes t; a standard handle itself stays open.
void TextClose(Text& t);

// For the end of the run: writes out standard output's last block and closes it. Returns 0, or the
// status of a failed write-out as a write statement would get it: 101 for a short count to a file
// or a full disk or file-size limit, else the error number (for a closed pipe the host's own:
// EPIPE, ERROR_NO_DATA).
int CloseStdOutput();
