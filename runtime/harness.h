// Seams for what runs the program other than as a process of its own: the fuzz target, which runs
// it again and again in-process, and the tests and benchmarks, which cap or measure its heap or
// stand in for the host's calls. The program itself uses none of them. (They are defined with the
// state they reach, in system.cpp, heap.cpp and host_calls.cpp.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The routine that ends the process with the final status: std::exit unless a harness puts its own
// there (which must not return).
extern void (*HostExit)(int status);
// Puts the run's state back as it is before RunInit, for a harness that runs the program again in
// the same process.
void RunReset();

// Caps the bytes the heap may hand out in all (0: no cap, the default).
void SetHeapLimit(size_t bytes);
// Gives every block back and lifts the cap.
void HeapReset();
// Bytes handed out so far.
size_t HeapUsed();

// Whether a break has been raised and not yet acted on: for a test program that raises one and
// waits for it to land.
bool BreakPending();

// What a host says of a file that it has opened: the facts alone. The layer above (fileio.cpp)
// decides from them, once for every host, whether the file can be read and how its end is found.
enum FileKind : uint8_t {
  FileRegular,    // a file on a disk
  FileDirectory,  // a directory, which a host may open but not read as a byte stream
  FileStream,     // a pipe, a FIFO, a socket, a terminal or another device: bytes as they come
  FileNoStream,   // what can't be read as a byte stream (on Windows, a device of no known type)
};
struct FileFacts {
  FileKind Kind = FileStream;
  bool SizeKnown = false;  // the system reports a size for it
  uint64_t Size = 0;       // the size it reports
  uint64_t Pos = 0;        // the position it is opened at
};

// The host calls through which the layer meets the program's files, handles and memory, as a table
// that a test program may put its own routines into: to show what no real file, device or host
// does on demand (a read that fails after so many bytes, a device that takes a few bytes at a time,
// a break that lands just before a call, memory refused for one block alone). The table starts
// with the host's own calls, and a stand-in may go on to call the one it replaced. The calls are
// those of runtime/host.h; MapMemory serves both the file's read block and the heap's chunks.
struct HostCallTable {
  int (*OpenRead)(std::string_view name, int arg, int& file, FileFacts& facts);
  int (*Read)(int file, void* dst, size_t count, size_t& got);
  int (*FileSize)(int file, uint64_t& size);
  bool (*IsDevice)(int handle);
  int (*Write)(int handle, const void* src, size_t count, size_t& done);
  void* (*MapMemory)(size_t bytes, size_t align, bool huge);
};
extern HostCallTable HostCalls;
