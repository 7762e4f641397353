// The DOS-style name lookup on a POSIX-like file system (runtime/fileio.h says how a name is
// found), through lstat, opendir and readdir alone. The POSIX host uses it, and so does the wasm
// host, whose file systems (Node's real one, the page's in memory) are POSIX-like too.
//
// The lookup works on fixed buffers, so that the program needs nothing of the C++ library at run
// time. A name is at most 255 bytes, and no path made from it is longer: a component found is as
// long as it was spelled (one shorter when found without its final dot), and a run of slashes
// becomes one. So kPathRoom bytes hold any of them with a terminating null.
#pragma once

#include <cstddef>
#include <string_view>

constexpr size_t kPathRoom = 256;

// The host path that a DOS-style name (shorter than kPathRoom) stands for, written to out with a
// terminating null; its length is returned. Components that match nothing are left as spelled, so
// that opening the result fails.
size_t ResolveDosName(std::string_view name, char (&out)[kPathRoom]);
