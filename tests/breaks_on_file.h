// A real break (SIGINT; on Windows a Ctrl-C) while a long listing goes to a regular file, at many
// moments, shown on each host that has breaks: the check is the same everywhere, the break is the
// process runner's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "expect.h"

namespace breaks_on_file {

// The break is sent once the file has reached each of these sizes, all early in the listing (1 MB
// of about 27), so that the break meets the writes, with a good part of a second of them still to
// come on a fast machine, and not the run's end. A write to a file returns at once, and a signal
// is met as a call returns: nearly every break lands just as a write has returned, which must
// count as written.
inline void CheckMoments() {
  expect::Names names;
  for (int i = 0; i < 100000; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "N%05d", i);
    names[1].push_back(n + std::string(static_cast<size_t>(i * 37 % 250), 'x'));
  }
  // Lines of 38 to 538 bytes, which end anywhere in a block.
  const std::string full = expect::Listing("F.OBJ", names);
  TempDir dir;
  WriteFile(dir.File("f.obj"), omf::LnamesRecords(names[1]));
  const std::string path = dir.File("out.txt");
  for (uintmax_t at : {1u, 127u, 128u, 129u, 1000u, 4096u, 10000u, 65536u, 100000u, 250000u,
                       500000u, 750000u, 1000000u}) {
    SCOPED_TRACE("a break once the file holds " + std::to_string(at) + " bytes");
    ASSERT_LE(at * 20, full.size());
    std::filesystem::remove(path);  // the last run's file would be its size at once
    RunOptions opt;
    opt.args = {"f"};
    opt.cwd = dir.path;
    opt.stdoutPath = path;
    opt.sigintWhen = [&](const std::string&) {
      std::error_code ec;
      const uintmax_t size = std::filesystem::file_size(path, ec);
      return !ec && size >= at;
    };
    opt.timeoutMs = 60000;
    RunResult r = RunProgram(opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "");
    // The start of the listing, with what was buffered at the break written once, as the run
    // ended: up to a block's end, where the break was met before a block went out, or to a line's,
    // where it was met at the start of a line.
    const std::string got = ReadFile(path);
    ASSERT_TRUE(expect::IsPrefixOf(got, full))
        << got.size() << " bytes, differing from the listing at byte "
        << std::mismatch(got.begin(), got.end(), full.begin()).first - got.begin();
    EXPECT_GE(got.size(), at);
    EXPECT_LT(got.size(), full.size()) << "the listing was not interrupted";
    EXPECT_TRUE(got.size() % 128 == 0 || got.ends_with("\r\n"))
        << got.size() << " bytes, ending neither a block nor a line";
  }
}

}  // namespace breaks_on_file
