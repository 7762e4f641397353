// The wasm host as the user of namlst.js meets it under Node: Linux's error numbers in statuses and
// reports, standard handles told apart as devices or files, standard output left non-blocking, a
// stable location in the default report, a pipe read as the object file, a name found in a
// directory whose entries come and go, and memory that the engine will not grow.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "expect.h"
#include "failing_writes.h"
#include "wasm_process.h"

#ifndef NAMLST_SMALL_MEMORY_BIN
#error "NAMLST_SMALL_MEMORY_BIN must name the program built on a memory of 24 MiB at most"
#endif

using expect::Header;
using expect::IsDefaultReport;
using expect::kHello;
using expect::kHelloBody;

namespace {

// A listing longer than one 128-byte block.
std::string ManyNames() {
  return omf::LnamesRecords(expect::Numbered(100));
}

struct Fault {
  const char* what;
  int status;       // Linux's, which the Linux program gives too
  bool report;      // the default report on standard output
  const char* out;  // else what standard output holds
  RunResult (*run)(const TempDir& dir);
};

RunResult InDir(const TempDir& dir, std::vector<std::string> args, RunOptions opt = {}) {
  opt.cwd = dir.path;
  opt.args = std::move(args);
  return RunProgram(opt);
}

const Fault kFaults[] = {
    // Emscripten's EBADF is 8.
    {"standard error refuses writes: EBADF", 9, true, "",
     [](const TempDir& dir) {
       RunOptions opt;
       opt.cwd = dir.path;
       opt.args = {"missing"};
       opt.stderrPath = dir.File("readonly");
       WriteFile(opt.stderrPath, "");
       return RunWithStderrReadOnly(opt);
     }},
    // Emscripten's EIO is 29. Reading the start of a process's memory fails; the link keeps the
    // name's lookup out of /proc, whose entries come and go while it is listed.
    {"a read fails: EIO", 5, true, "",
     [](const TempDir& dir) {
       std::error_code ec;
       std::filesystem::create_symlink("/proc/self/mem", dir.File("mem"), ec);
       return InDir(dir, {"mem."});
     }},
    // Emscripten's ENOSPC is 51: a full disk is 101, with no room left for "Disk full".
    {"standard output is full: ENOSPC", 101, false, "",
     [](const TempDir& dir) {
       RunOptions opt;
       opt.stdoutPath = "/dev/full";
       return InDir(dir, {"many"}, opt);
     }},
    {"standard error is full: ENOSPC", 101, false, "Disk full\r\n",
     [](const TempDir& dir) {
       RunOptions opt;
       opt.stderrPath = "/dev/full";
       return InDir(dir, {"missing"}, opt);
     }},
    // /dev/full is a character device, to which each line is written at once: the message of 201
    // fails there and then, and the run ends with 101. To a file it is only buffered.
    {"a device's short write is met at once", 101, false, "",
     [](const TempDir& dir) {
       RunOptions opt;
       opt.stdoutPath = "/dev/full";
       return InDir(dir, {"toolong"}, opt);
     }},
    // So is a terminal: one whose other end has gone (its window closed) fails the message of 201
    // there and then, with EIO (Emscripten's 29), where a file or a pipe would have kept it for
    // the run's end and kept the status 201.
    {"a terminal that has gone fails the message at once: EIO", 5, false, "",
     [](const TempDir& dir) {
       RunOptions opt;
       opt.stdoutPty = true;
       opt.stdoutReaderGone = true;
       return InDir(dir, {"toolong"}, opt);
     }},
    // A socket, what a Node parent gives its child, whose reader goes with bytes unread: ECONNRESET
    // (Emscripten's 15), a reader gone as a pipe's EPIPE is, which ends the run quietly.
    {"a socket's reader gone with bytes unread: ECONNRESET", 141, false, "",
     [](const TempDir& dir) {
       RunOptions opt;
       opt.stdoutSocket = true;
       opt.stdoutReaderGoesWhenFull = true;
       return InDir(dir, {"long"}, opt);
     }},
};

TEST(WasmHost, FaultsGiveLinuxStatuses) {
  TempDir dir;
  WriteFile(dir.File("many.obj"), ManyNames());
  WriteFile(dir.File("toolong.obj"), omf::PastTheBuffer());
  // About 150 KB, more than a socket holds.
  WriteFile(dir.File("long.obj"), omf::LnamesRecords(expect::Numbered(4000)));
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.what);
    RunResult r = f.run(dir);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, f.status);
    if (f.report) {
      EXPECT_TRUE(IsDefaultReport(r.out, f.status)) << r.out;
    } else {
      EXPECT_EQ(r.out, f.out);
    }
  }
  // To a file, the message of 201 is kept, as on Linux.
  RunOptions opt;
  opt.stdoutPath = dir.File("out.txt");
  RunResult r = InDir(dir, {"toolong"}, opt);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(ReadFile(opt.stdoutPath), "Record size too large to process\r\n");
}

// A failing write to standard output, at the first block, a middle one and the last, with Linux's
// error numbers, which the host gives (Emscripten's own differ): as on Linux, a full disk (ENOSPC
// 28, EDQUOT 122, EFBIG 27) ends the run with 101, a pipe or socket whose reader has gone (EPIPE
// 32, ECONNRESET 104) with 141, and another failure (EIO 5) with its number and the default report.
TEST(WasmHost, AFailingWriteEndsTheRunAsOnLinux) {
  using failing_writes::Means;
  failing_writes::CheckTable({{5, Means::Other},
                              {28, Means::DiskFull},
                              {122, Means::DiskFull},
                              {27, Means::DiskFull},
                              {32, Means::ReaderGone},
                              {104, Means::ReaderGone}});
}

// Standard output on a pipe, a socket (what a Node parent gives its child) or a terminal, whose
// reader pauses three times until the program waits to write more: the listing is whole. Left
// non-blocking (O_NONBLOCK, as a Node parent leaves its own pipes, or another program that shares
// the handle), the write that finds no room waits as on a blocking one.
TEST(WasmHost, StandardOutputThatMakesTheWriteWaitGetsTheWholeListing) {
  TempDir dir;
  expect::Names names;
  names[1] = expect::Numbered(4000);  // about 150 KB, more than a pipe or a terminal holds
  WriteFile(dir.File("f.obj"), omf::LnamesRecords(names[1]));
  const std::string full = expect::Listing("F.OBJ", names);
  const struct {
    const char* what;
    bool pty, socket, nonBlocking;
  } cases[] = {
      {"a pipe left non-blocking", false, false, true},
      {"a socket left non-blocking", false, true, true},
      {"a terminal left non-blocking", true, false, true},
      {"a terminal", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions opt;
    opt.stdoutPty = c.pty;
    opt.stdoutSocket = c.socket;
    opt.stdoutNonBlocking = c.nonBlocking;
    opt.readerPauses = 3;
    opt.timeoutMs = 60000;
    RunResult r = InDir(dir, {"f"}, opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == full) << r.out.size() << " bytes of " << full.size();
    EXPECT_EQ(r.err, "");
  }
}

// The location in the default report is the place in the module of the call where the error arose:
// the same from run to run, another for another place, and never the 0000:0000 of an engine that
// gives no offsets (Node's gives them).
TEST(WasmHost, TheDefaultReportLocatesTheError) {
  TempDir dir;
  auto location = [&](const Fault& f) {
    RunResult r = f.run(dir);
    std::smatch m;
    std::regex_search(r.out, m, std::regex("at ([0-9A-F]{4}:[0-9A-F]{4})\\."));
    return m.size() > 1 ? m[1].str() : "none: " + r.out;
  };
  const Fault& write = kFaults[0];
  const Fault& read = kFaults[1];
  std::string at = location(write);
  EXPECT_NE(at, "0000:0000");
  EXPECT_EQ(location(write), at);
  EXPECT_NE(location(read), at);
}

// A pipe as the object file is read to its end: Node opens every file as one it can seek in, and a
// pipe read at a position fails (ESPIPE).
TEST(WasmHost, APipeIsReadAsAStream) {
  TempDir dir;
  WriteFile(dir.File("hello.obj"), kHello);
  RunOptions opt;
  opt.exe = "/bin/sh";
  opt.args = {"-c", "cat hello.obj | exec \"$0\" \"$1\" /dev/stdin.", NodeProgram(), NAMLST_BIN};
  opt.cwd = dir.path;
  RunResult r = RunProgram(opt);
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(r.out, Header("/DEV/STDIN.") + kHelloBody);
  EXPECT_EQ(r.err, "");
}

// A name found without regard to case in a directory whose other entries come and go while it is
// listed, as those of /proc do on a busy machine: another Node process makes and removes 50 files
// there, over and over, while the program is run 20 times on HELLO, the file being hello.obj. It is
// found every time: the directory is listed by its names alone, and no entry's going cuts that
// listing short.
TEST(WasmHost, ANameIsFoundInADirectoryWhoseEntriesComeAndGo) {
  TempDir dir;
  WriteFile(dir.File("hello.obj"), kHello);
  RunOptions opt;
  opt.exe = "/bin/sh";
  opt.args = {"-c", R"(
    "$0" -e "const fs = require('fs');
      while (!fs.existsSync('stop')) {
        for (let i = 0; i < 50; i++) fs.writeFileSync('z' + i, '');
        for (let i = 0; i < 50; i++) fs.unlinkSync('z' + i);
      }" &
    for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
      "$0" "$1" HELLO >out 2>&1 || { echo "run $i: $?"; cat out; }
    done
    : >stop
    wait)",
              NodeProgram(), NAMLST_BIN};
  opt.cwd = dir.path;
  opt.timeoutMs = 120000;
  RunResult r = RunProgram(opt);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// Memory as the engine grants it: a module whose memory may not grow past 24 MiB holds the names of
// 300,000 (the heap's chunks lose nothing to their alignment, where aligned blocks from malloc
// would leave as much again unused beside each), and runs out of it for half a million, which is
// fatal run-time error 203 with its report, not an abort.
TEST(WasmHost, MemoryThatWillNotGrowIsRuntimeError203) {
  TempDir dir;
  expect::Names names;
  names[1] = expect::Numbered(300000);
  WriteFile(dir.File("many.obj"), omf::LnamesRecords(names[1]));
  WriteFile(dir.File("huge.obj"), omf::LnamesRecords(expect::Numbered(500000)));
  RunOptions opt;
  opt.exe = NAMLST_SMALL_MEMORY_BIN;
  opt.timeoutMs = 120000;
  RunResult r = InDir(dir, {"many"}, opt);
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 200);
  EXPECT_TRUE(r.out == expect::Listing("MANY.OBJ", names));
  r = InDir(dir, {"huge"}, opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 203) << r.err;
  EXPECT_TRUE(IsDefaultReport(r.out, 203)) << r.out.substr(0, 200);
  EXPECT_EQ(r.err, "");
}

}  // namespace
