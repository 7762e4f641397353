// What the file is decides how it is read, by one rule for every host: each host says only what it
// has opened (its kind, the size it reports), so this one table runs on Linux, under Wine and under
// Node alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "expect.h"

#if defined(_WIN32)
#include "win32/win_process.h"
#endif

using expect::CantFind;
using expect::Header;
using expect::kHello;
using expect::kHelloBody;

namespace {

// A regular file that reports a size above 0 ends at its size; one that reports 0 is read until it
// yields no more, so that bytes behind the 0 are listed (namlst_seamed's unsized=1 has a real file
// report 0, as a file of /proc does) and an empty one still ends at once; a directory can't be
// found, however it is named, nor can what the host says is no byte stream. A text file of the
// system's /proc, which reports 0, is read and found to be no object file.
TEST(FileKinds, EachIsReadOrRefusedAsWhatItIs) {
  TempDir dir;
  WriteFile(dir.File("hello.obj"), kHello);
  WriteFile(dir.File("empty.obj"), "");
  std::filesystem::create_directory(dir.File("adir"));
  std::filesystem::create_directory(dir.File("bdir.obj"));
#if defined(_WIN32)
  const bool proc = UnderWine();  // its Z: drive is the Unix file system
  const std::string procFile = "Z:\\proc\\cpuinfo.", procShown = "Z:\\PROC\\CPUINFO.";
#else
  const bool proc = std::filesystem::exists("/proc/cpuinfo");
  const std::string procFile = "/proc/cpuinfo.", procShown = "/PROC/CPUINFO.";
#endif
  const struct {
    const char* what;
    const char* seams;  // run through namlst_seamed with these, or null: namlst itself
    std::string typed;
    int status;
    std::string out, err;
  } cases[] = {
      {"a regular file", nullptr, "hello", 0, Header("HELLO.OBJ") + kHelloBody, ""},
      {"an empty regular file", nullptr, "empty", 0, Header("EMPTY.OBJ"), ""},
      {"a regular file that reports 0", "unsized=1", "hello", 0, Header("HELLO.OBJ") + kHelloBody,
       ""},
      {"an empty regular file that reports 0", "unsized=1", "empty", 0, Header("EMPTY.OBJ"), ""},
      {"a directory", nullptr, "adir.", 1, "", CantFind("ADIR.")},
      {"a directory given the extension", nullptr, "bdir", 1, "", CantFind("BDIR.OBJ")},
      // What Windows says of a device of no known type, had from the seam on every host.
      {"what is no byte stream", "no-stream=1", "hello", 1, "", CantFind("HELLO.OBJ")},
      {"the system's text file that reports 0", nullptr, procFile, 1, "",
       expect::NotAnObjectFile(procShown)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.typed == procFile && !proc) continue;
    RunOptions opt;
    opt.cwd = dir.path;
    opt.args = {c.typed};
    if (c.seams != nullptr) {
      opt.exe = NAMLST_SEAMED_BIN;
      opt.args.insert(opt.args.begin(), c.seams);
    }
    RunResult r = RunProgram(opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
