// The DOS-style name lookup on a POSIX-like file system (runtime/fileio.h says how a name is
// found), through lstat, opendir and readdir alone. The POSIX host uses it, and so does the wasm
// host, whose file systems (Node's real one, the page's in memory) are POSIX-like too.
#pragma once

#include <string>
#include <string_view>

// The host path that a DOS-style name stands for. Components that match nothing are left as
// spelled, so that opening the result fails.
std::string ResolveDosName(std::string_view name);
