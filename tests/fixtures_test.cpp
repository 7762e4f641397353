// Object files made by a real assembler (NASM, from the .asm files beside them) list byte for byte
// as their expected listings, which were checked by hand against the records.
#include <gtest/gtest.h>

#include <string>

#include "expect.h"

namespace {

TEST(Fixtures, ListByteForByte) {
  struct {
    const char* dir;   // run from here (below the source tree)
    const char* name;  // typed as the argument, so the header names it upper-cased with .OBJ
  } cases[] = {
      {"tests/fixtures", "segments"}, {"tests/fixtures", "externs"}, {"tests/fixtures", "case"},
      {"tests/fixtures", "long"},     {"tests/fixtures", "two"},     {"", "examples/hello"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = std::string(NAMLST_SOURCE_DIR) + "/" + c.dir;
    RunResult r = ListIn(dir, c.name);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string want = ReadFile(dir + "/" + c.name + ".lst");
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(r.out, want);
  }
}

}  // namespace
