// The DOS-style name lookup on a POSIX-like file system (runtime/fileio.h says how a name is
// found), through lstat and a listing of a directory's names: opendir and readdir on POSIX. The
// POSIX host uses it, and so does the wasm host, whose file systems (Node's real one, the page's in
// memory) are POSIX-like too, with a listing of its own.
//
// The lookup works on fixed buffers, so that the program needs nothing of the C++ library at run
// time. A name is at most 255 bytes, and no path made from it is longer: a component found is as
// long as it was spelled (one shorter when found without its final dot), and a run of slashes
// becomes one. So kPathRoom bytes hold any of them with a terminating null.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

// The hosts that look names up so (and open, read and size what they find) need large-file
// support on a 32-bit system: without it a file of 2 GiB or more can't be opened, and where inode
// numbers or directory offsets exceed 32 bits (a 64-bit kernel's file system, seen through
// qemu-user or as a 32-bit process) lstat and readdir fail too. The build asks for it
// (_FILE_OFFSET_BITS=64); this holds it there, whatever else the build was given.
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits: compile with -D_FILE_OFFSET_BITS=64");

constexpr size_t kPathRoom = 256;

// A listing of a directory's names: calls take(ctx, name) for each entry of the directory at path,
// in any order, and returns true; false when the directory can't be listed (it may still be
// searched).
using DirEntryTaker = void (*)(void* ctx, std::string_view name);
using DirLister = bool (*)(const char* path, DirEntryTaker take, void* ctx);

// The listing through opendir and readdir.
bool ListWithReaddir(const char* path, DirEntryTaker take, void* ctx);

// The host path that a DOS-style name (shorter than kPathRoom) stands for, written to out with a
// terminating null; its length is returned. Directories are listed by list. Components that match
// nothing are left as spelled, so that opening the result fails.
size_t ResolveDosName(std::string_view name, char (&out)[kPathRoom], DirLister list);
