// The calls that the platform layer makes into its host, and the two that the host makes back.
// What is the same on every host (the text buffers and their write-out policy, the termination
// chain and its default report, the heap's bookkeeping, the read block) is in runtime/*.cpp; what
// is not is here, with one implementation per family of hosts: runtime/posix/host.cpp for Linux,
// the BSDs and macOS, runtime/win32/host.cpp for Windows, runtime/wasm/host.cpp for WebAssembly.
// The build compiles one of them. Only runtime/ includes this header.
//
// A failing call returns the host's own error number (errno; Win32's GetLastError code), which the
// layer keeps as the input/output status and so as the exit status of a fatal error; 0 is success.
// The predicates at the end say which of them the layer treats apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/harness.h"

// ---- The run -----------------------------------------------------------------------------------

// Prepares the host before the first write: takes the user's break (SIGINT; Ctrl-C and
// Ctrl-Break) unless the run was started with it ignored, and makes a write to a full disk or a
// closed pipe fail with an error number instead of a signal.
void HostInit();
// The bits of a run's code that the process's exit status holds, and so the number that the
// default report writes: the low byte on POSIX (all that wait() passes on), all 32 on Windows.
uint32_t HostStatusMask();
// The start of the program's image, from which code addresses are located; 0 where the host gives
// no such mark.
uintptr_t HostImageBase();

// The arguments the program is to see, given main's (argv[1] to argv[argc - 1]). A host hands on
// main's unless its C run-time gives main a lossy form of them: on Windows main gets each in the
// ANSI code page by best fit (a fullwidth "ａ" becomes "a"), and the host gives them in it with "?"
// for what it can't hold, keeping the exact ones, so that HostOpenRead opens what the user named.
void HostArgs(int& argc, char**& argv);

// Offered to the host by the layer: the break handler calls RaiseBreak (it is safe in a signal
// handler and from another thread), and the next check acts on it. BreakPending tells whether a
// break is raised and not yet acted on. The layer checks before each call that may wait (an open, a
// read, a write), but a break may land between its check and the call: so those calls must not
// wait once a break is raised, whether it lands before or during the wait, and then fail with an
// error that HostInterrupted takes.
void RaiseBreak();
bool BreakPending();

// ---- Standard handles: 0 input, 1 output, 2 error, 4 printer -----------------------------------

// Whether the handle is a character device (a terminal, a console, the null device).
bool HostIsDevice(int handle);
// Writes up to count bytes; done is the count written.
int HostWrite(int handle, const void* src, size_t count, size_t& done);
// Whether a write to the handle could wait: on a pipe, a terminal or console, a socket, a FIFO, a
// device other than the null device. A regular file (on Windows a disk file) and the null device
// take every write at once. Asked when a break ends the run, and by a host whose writes meet a
// break apart where none can wait.
bool HostMayWait(int handle);

// ---- Files read as byte streams ----------------------------------------------------------------

// Opens the file that a DOS-style name (already normalised: upper-cased, with its extension)
// stands for, for reading only, and says what it is (facts: the kind, the size as the system
// reports it, the position). What the facts mean for reading is the layer's to decide, not the
// host's: a host opens a directory when its system lets it, and says so. arg: the argument of
// HostArgs (1-based) that the name was made from, or 0 for none. Such a name begins with the
// argument's bytes, each folded in place by FoldByte (runtime/shortstr.h), and may be cut short or
// go on with more (an extension); a host whose arguments are a lossy form of what was typed opens
// what the user typed for the characters that the name holds so folded.
int HostOpenRead(std::string_view name, int arg, int& file, FileFacts& facts);
// Reads up to count bytes; got is the count read, 0 at end of file.
int HostRead(int file, void* dst, size_t count, size_t& got);
int HostFileSize(int file, uint64_t& size);
int HostClose(int file);

// ---- Memory -------------------------------------------------------------------------------------

// bytes of zeroed memory, aligned to align (a power of two); null when the host refuses it. With
// huge, the host is asked to back it with huge pages where it can (advice only).
void* HostMapMemory(size_t bytes, size_t align, bool huge);
void HostUnmapMemory(void* p, size_t bytes);

// ---- What an error number means to the layer ---------------------------------------------------

// A waiting call was interrupted (by a break, or for no reason the caller need know): check for a
// break and try again.
bool HostInterrupted(int err);
// The pipe's reader has gone.
bool HostReaderGone(int err);
// The disk, the user's quota on it, or a limit on the file's size, is full.
bool HostDiskFull(int err);
