// As a record's names are added, the tree is warmed with the keys of the names of its next 16
// entries, read ahead of the adding, so that their inserts find their paths in the cache. Nothing
// in the listing shows whether that works, so this checks it where it shows: in the cache misses of
// the inserts, counted by cachegrind's simulated cache (a fixed geometry, so the count depends on
// the program and its input alone, not on the machine or its load). When the warming stops working,
// or warms other paths than the inserts take, the inserts miss about ten times as often.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expect.h"

namespace {

// 100,000 distinct names of 8 to 30 characters in random order, in PUBDEF, EXTDEF and LNAMES
// records of about 8 KiB, as a large module has them.
std::string ManyNamesFile(int count) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$";
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(seed >> 33);
  };
  std::string file = omf::Theadr("warm.asm");
  std::string body;
  int kind = 0;  // 0 PUBDEF, 1 EXTDEF, 2 LNAMES
  auto flush = [&] {
    if (body.empty()) return;
    file += omf::Rec(kind == 0 ? 0x90 : kind == 1 ? 0x8C : 0x96, body);
    body.clear();
    kind = static_cast<int>(next() % 5);
    kind = kind < 3 ? 0 : kind - 2;
  };
  for (int i = 0; i < count; ++i) {
    if (body.empty() && kind == 0) body = omf::Idx(1) + omf::Idx(1);
    std::string n(8 + next() % 23, ' ');
    for (char& c : n) c = kChars[next() % 64];
    body += omf::Name(n);
    if (kind == 0) body += omf::Word(static_cast<uint16_t>(i)) + omf::Idx(0);
    if (kind == 1) body += omf::Idx(0);
    if (body.size() > 8000) flush();
  }
  flush();
  return file;
}

// The sum of one event's counts over the functions whose names start with fn, from a cachegrind
// output file; -1 when no such function is in it.
long long EventOf(const std::string& path, const std::string& fn, const std::string& event) {
  std::ifstream in(path);
  std::string line;
  int column = -1;
  bool inside = false, found = false;
  long long sum = 0;
  while (std::getline(in, line)) {
    if (line.rfind("events: ", 0) == 0) {
      std::istringstream names(line.substr(8));
      std::string name;
      for (int i = 0; names >> name; ++i) {
        if (name == event) column = i;
      }
    } else if (line.rfind("fn=", 0) == 0) {
      inside = line.compare(3, fn.size(), fn) == 0;
      found = found || inside;
    } else if (inside && !line.empty() && line[0] >= '0' && line[0] <= '9') {
      std::istringstream counts(line);
      long long lineNo, v = 0;
      counts >> lineNo;
      for (int i = 0; i <= column && counts >> v; ++i) {
        if (i == column) sum += v;
      }
    }
  }
  return found && column >= 0 ? sum : -1;
}

TEST(Warming, InsertsFindTheirPathsInTheCache) {
  if (kUnderAddressSanitizer) {
    GTEST_SKIP() << "valgrind can't run a program built with AddressSanitizer";
  }
  if (kUnderEmulator) {
    GTEST_SKIP() << "valgrind can't run a program built for another architecture";
  }
  const std::string valgrind = "/usr/bin/valgrind";
  std::ifstream probe(valgrind);
  if (!probe) GTEST_SKIP() << "valgrind is not installed (Debian package valgrind)";

  const int kNames = 100000;
  TempDir dir;
  WriteFile(dir.File("warm.obj"), ManyNamesFile(kNames));
  RunOptions opt;
  opt.exe = valgrind;
  opt.hostProgram = true;
  opt.cwd = dir.path;
  opt.timeoutMs = 240000;
  // A last-level cache of 1 MiB: far less than the tree, so a descent that was not warmed misses
  // on most of its lower nodes.
  opt.args = {"--tool=cachegrind",  "--cache-sim=yes",
              "--I1=32768,8,64",    "--D1=32768,8,64",
              "--LL=1048576,16,64", "--cachegrind-out-file=" + dir.File("cg.out"),
              NAMLST_BIN,           "warm"};
  RunResult r = RunProgram(opt);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_GT(r.out.size(), static_cast<size_t>(kNames) * 50);  // the listing was written

  long long insert = EventOf(dir.File("cg.out"), "TreeInsert(", "DLmr");
  long long warm = EventOf(dir.File("cg.out"), "TreeWarm(", "DLmr");
  ASSERT_GE(insert, 0) << "no TreeInsert in the profile: inlined, or renamed?";
  ASSERT_GE(warm, 0) << "no TreeWarm in the profile: inlined, or never called?";
  // Measured: about 0.4 misses per name with warming, 3.6 without.
  double perName = static_cast<double>(insert) / kNames;
  EXPECT_LT(perName, 1.0) << "the inserts miss the last-level cache " << perName
                          << " times per name (TreeWarm: " << warm << " misses in all)";
}

}  // namespace
