// Reading a file as a byte stream, the way the program's file services work on DOS.
//
// On Windows the file system itself finds a name as DOS did: without regard to case, with
// backslashes, and "FOO." naming "FOO". Elsewhere names are resolved as DOS would resolve them: a
// backslash separates path components like a slash, and a component that does not exist as spelled
// is matched against its directory's entries without regard to the case of A-Z (the exact spelling
// wins; of several entries that match, the one first in byte order is taken). A last component
// that ends in a dot names a file without an extension: "FOO." opens "foo" when no "foo." exists. A
// directory that may be searched but not listed gives no entries to match: there a component is
// tried as spelled and then in lower case (A-Z only). A socket can't be opened by name; the names
// of the process's own descriptors (/dev/stdin, /dev/fd/N, /proc/self/fd/N) read the descriptor
// itself when it is one.
//
// Files are read in blocks of 128 KiB, so a read of a few bytes costs no system call. Operations
// leave their status in PendingIoStatus; a failing read leaves the system's error number there.
// Each is checked, or its status taken, before the next, so none looks at a status left pending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/shortstr.h"

struct File {
  int Fd = -1;         // the host's descriptor or handle
  bool Sized = false;  // a regular file of a size above 0: end of file is position at or past it
  uint64_t Pos = 0;    // bytes handed to the reader so far
  uint8_t* Buf = nullptr;
  size_t BufLen = 0;  // bytes in Buf
  size_t BufPos = 0;  // bytes of Buf already handed out
};

// Opens name for reading only. Anything that can't be read as a byte stream (a directory, a missing
// file, a refused one) fails, with a nonzero status in PendingIoStatus. A regular file that reports
// a size above 0 ends at its size; anything else, a regular file that reports 0 among them, is read
// ahead to find its end. arg: the argument (of Argument) that name was made from, its bytes folded
// in place by FoldByte, then cut or extended; or 0. From it the Windows host opens the file typed
// (see HostArgs). No memory for the file's block is fatal run-time error 203.
void OpenForInput(File& f, const ShortString& name, int arg = 0);
// Reads up to count bytes; got is the count actually read (short only at end of file or on
// failure).
void ReadBlock(File& f, void* dst, size_t count, size_t& got);
// Whether the file is at its end: position at or past its size, or, for input without a size (a
// pipe, a FIFO, a terminal, a socket, a file that reports a size of 0), no byte left when read
// ahead.
bool FileEof(File& f);
void FileClose(File& f);
