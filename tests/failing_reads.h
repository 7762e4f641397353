// Reads of the object file that fail, wherever they come, shown through namlst_seamed on each host:
// the table is the same everywhere, the error numbers are the host's own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "expect.h"

namespace failing_reads {

// The block in which the program reads its file.
constexpr size_t kReadBlock = size_t{128} << 10;

// The offsets at which the file's records end.
inline std::vector<size_t> RecordEnds(const std::string& file) {
  std::vector<size_t> ends;
  for (size_t at = 0; at + 3 <= file.size();) {
    at += 3 + (size_t{static_cast<uint8_t>(file[at + 1])} |
               size_t{static_cast<uint8_t>(file[at + 2])} << 8);
    ends.push_back(at);
  }
  return ends;
}

// A read that fails, made so by namlst_seamed's seams (to be ended by the error number), and
// whether the failure stops the run.
struct Row {
  std::string what;
  std::string seams;
  bool stops;
};

// Each read, of a file whose end is its size and of one read ahead as a pipe is: the first, one at
// a record boundary (where a file read ahead meets the failure in its end-of-file test), one inside
// a record that straddles the end of the first block, and one after the last byte, which a file
// with a size never makes; then the query of the size.
inline std::vector<Row> Rows(size_t boundary, size_t size) {
  std::vector<Row> rows;
  for (bool ahead : {false, true}) {
    const std::string how = ahead ? "unsized=1,read-fails=" : "read-fails=";
    const std::string shown = ahead ? ", read ahead" : "";
    auto at = [&](size_t n) { return how + std::to_string(n) + ":"; };
    rows.push_back({"the first read" + shown, at(0), true});
    rows.push_back({"at a record boundary" + shown, at(boundary), true});
    rows.push_back({"inside a record that straddles the block" + shown, at(kReadBlock), true});
    rows.push_back({"after the last byte" + shown, at(size), ahead});
  }
  rows.push_back({"the size query", "size-fails=", true});
  return rows;
}

// Runs every row with each of the host's error numbers: a failure ends the run with the error
// number as its status and the default report on standard output, nothing listed, nothing on
// standard error.
inline void CheckTable(std::initializer_list<int> errs) {
  // A THEADR record, then LNAMES records over two read blocks.
  expect::Names names;
  names[0] = {"two"};
  names[1] = expect::Numbered(30000);
  const std::string file = omf::Theadr("two") + omf::LnamesRecords(names[1]);
  const std::vector<size_t> ends = RecordEnds(file);
  ASSERT_EQ(ends.back(), file.size());
  ASSERT_GT(file.size(), kReadBlock + 8192);
  ASSERT_EQ(std::count(ends.begin(), ends.end(), kReadBlock), 0) << "no record straddles it";
  const std::string listing = expect::Listing("F.OBJ", names);

  TempDir dir;
  WriteFile(dir.File("f.obj"), file);
  for (const Row& row : Rows(ends[0], file.size())) {
    for (int err : errs) {
      SCOPED_TRACE(row.what + ", error " + std::to_string(err));
      RunOptions opt;
      opt.exe = NAMLST_SEAMED_BIN;
      opt.args = {row.seams + std::to_string(err), "f"};
      opt.cwd = dir.path;
      RunResult r = RunProgram(opt);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.err, "");
      if (row.stops) {
        EXPECT_EQ(r.status, err);
        EXPECT_TRUE(expect::IsDefaultReport(r.out, err)) << r.out.substr(0, 200);
      } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == listing) << r.out.substr(0, 200);
      }
    }
  }
}

}  // namespace failing_reads
