// Memory that the host refuses, by one rule for every host: the layer asks the host for the object
// file's read block and for the heap's chunks, and a refusal of either ends the run with fatal
// run-time error 203 and its report. namlst_seamed's map-fails refuses one request by its size, so
// this one table runs on Linux, under Wine and under Node alike.
#include <gtest/gtest.h>

#include <string>

#include "expect.h"

using expect::Header;
using expect::kHello;
using expect::kHelloBody;

namespace {

// The read block (128 KiB, taken from the host apart from the heap, before the heap's first chunk)
// refused: 203 with its report, neither "Can't find" nor a read into no memory. The heap's first
// chunk (2 MiB) refused: 203 as well. A size that no request has changes nothing.
TEST(Memory, NoRoomForTheReadBlockIsRuntimeError203) {
  TempDir dir;
  WriteFile(dir.File("hello.obj"), kHello);
  const struct {
    const char* what;
    const char* seams;
    int status;
  } cases[] = {
      {"the read block", "map-fails=131072", 203},
      {"the heap's first chunk", "map-fails=2097152", 203},
      {"a size that is never asked for", "map-fails=4096", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions opt;
    opt.exe = NAMLST_SEAMED_BIN;
    opt.cwd = dir.path;
    opt.args = {c.seams, "hello"};
    RunResult r = RunProgram(opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 203) {
      EXPECT_TRUE(expect::IsDefaultReport(r.out, 203)) << r.out;
    } else {
      EXPECT_EQ(r.out, Header("HELLO.OBJ") + kHelloBody);
    }
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
