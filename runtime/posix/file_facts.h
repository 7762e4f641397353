// What a file's stat says of it to the layer, for the hosts whose C library is POSIX-like: the
// POSIX host and the wasm host, so that the two answer alike. A regular file with the size it
// reports, a directory, or else a stream (a pipe, a FIFO, a socket, a device). The position it is
// opened at is the host's to add.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "runtime/harness.h"

inline FileFacts FactsOf(const struct stat& st) {
  FileFacts facts;
  if (S_ISREG(st.st_mode)) {
    facts.Kind = FileRegular;
    facts.SizeKnown = true;
    facts.Size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    facts.Kind = FileDirectory;
  }
  return facts;
}
