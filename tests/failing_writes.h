// Writes to standard output that fail, wherever they come, shown through namlst_seamed on each
// host: the table is the same everywhere; the error numbers, and which of them mean a full disk or
// a pipe whose reader has gone, are the host's own.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "expect.h"

namespace failing_writes {

// The block in which standard output is written to a file or a pipe.
constexpr size_t kBlock = 128;

// What the host makes of an error number: a full disk (or a limit on the file's size), which is
// 101 with "Disk full"; a pipe whose reader has gone, which ends the run quietly with 141; or
// another failure, whose status is the number itself, with the default report.
enum class Means { DiskFull, ReaderGone, Other };

struct Error {
  int code;
  Means means;
};

// A write that fails, made so by namlst_seamed's seam, and what standard output holds after the
// listing's blocks before it: "Disk full" for a full disk, the default report for another failure,
// or neither. For a pipe whose reader has gone it holds nothing more.
struct Row {
  std::string what;
  size_t write;   // the failing write, counted from 1
  bool alone;     // that write alone fails; else every write from it on
  bool diskFull;  // "Disk full" follows a full disk
  bool report;    // the default report follows another failure
};

// The first block, a middle one and the last, which is written as the run ends: each failing with
// every write from it on, as a full or broken device does, so that neither "Disk full" nor the
// report can follow it; and failing alone, so that what follows it is written. After the last
// block there is no "Disk full": it could only follow the block that failed, and the handler that
// writes it has run. The report is written after it all the same.
inline std::vector<Row> Rows(size_t writes) {
  const size_t middle = writes / 2;
  return {
      {"the first block, and every write after it", 1, false, false, false},
      {"the first block alone", 1, true, true, true},
      {"a middle block, and every write after it", middle, false, false, false},
      {"a middle block alone", middle, true, true, true},
      {"the last block, and every write after it", writes, false, false, false},
      {"the last block alone", writes, true, false, true},
  };
}

// Runs every row with each of the host's error numbers: the run ends with 101, 141 or the number
// itself, standard output holds the listing's blocks before the failing one and then at most the
// row's message or report, and standard error nothing.
inline void CheckTable(std::initializer_list<Error> errs) {
  expect::Names names;
  names[0] = {"two"};
  // First among the LNAMES, A, and a long name whose entry line, one piece before its CR LF, fills
  // the rest of a block and ends one byte short of the next block's end: that block must wait for
  // one byte more, as every block but the last goes out whole, of 128 bytes. (A's line, of 33
  // bytes, has the long one start at an even place, from which a line of its odd length can end
  // so.)
  const std::string upToIt = expect::Header("F.OBJ") + expect::Marker("THEADR") +
                             expect::Entry("two") + expect::Marker("LNAMES") + expect::Entry("A");
  const size_t line = 2 * kBlock - 1 - upToIt.size() % kBlock;  // "  ", the name twice, " | "
  names[1] = {"A", "L" + std::string((line - 5) / 2 - 1, 'l')};
  for (const std::string& n : expect::Numbered(100)) names[1].push_back(n);
  const std::string file = omf::Theadr("two") + omf::LnamesRecords(names[1]);
  const std::string listing = expect::Listing("F.OBJ", names);
  ASSERT_EQ(listing.find("  " + names[1][1]) + line, (upToIt.size() / kBlock + 2) * kBlock - 1);
  ASSERT_NE(listing.size() % kBlock, 0u) << "the last block is written as the run ends";
  const size_t writes = listing.size() / kBlock + 1;
  ASSERT_GT(writes, 4u);

  TempDir dir;
  WriteFile(dir.File("f.obj"), file);
  for (const Row& row : Rows(writes)) {
    for (const Error& e : errs) {
      SCOPED_TRACE(row.what + ", error " + std::to_string(e.code));
      RunOptions opt;
      opt.exe = NAMLST_SEAMED_BIN;
      opt.args = {"write-fails=" + std::to_string(row.write) + ":" + std::to_string(e.code) +
                      (row.alone ? ":1" : ""),
                  "f"};
      opt.cwd = dir.path;
      RunResult r = RunProgram(opt);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.err, "");
      const std::string before = listing.substr(0, (row.write - 1) * kBlock);
      if (!expect::IsPrefixOf(before, r.out)) {
        ADD_FAILURE() << "not the listing's blocks before the failing write: "
                      << r.out.substr(0, 200);
        continue;
      }
      const std::string after = r.out.substr(before.size());
      switch (e.means) {
        case Means::DiskFull:
          EXPECT_EQ(r.status, 101);
          EXPECT_EQ(after, row.diskFull ? "Disk full\r\n" : "");
          break;
        case Means::ReaderGone:
          EXPECT_EQ(r.status, 141);
          EXPECT_EQ(after, "");
          break;
        case Means::Other:
          EXPECT_EQ(r.status, e.code);
          if (row.report) {
            EXPECT_TRUE(expect::IsDefaultReport(after, e.code)) << after;
          } else {
            EXPECT_EQ(after, "");
          }
          break;
      }
    }
  }
}

}  // namespace failing_writes
