// Faults around the run, met by the built program as a process: cut-off input, a file that shrinks
// while it is read, a read that fails, standard output that fills up or can't be written at all, a
// user break while the file is read and while the listing is written, and memory that runs out.
// Each test asserts what the user is left with: the exit status, and exactly what standard output
// and standard error hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "breaks_on_file.h"
#include "expect.h"
#include "failing_reads.h"
#include "failing_writes.h"

namespace {

// ---- The listing the program should write ------------------------------------------------------

using expect::Entry;
using expect::Folded;
using expect::Header;
using expect::IsPrefixOf;
using expect::Listing;
using expect::Marker;
using expect::Names;
using expect::NotAnObjectFile;
using omf::LnamesRecords;

void AddAll(Names& to, const Names& from) {
  for (size_t k = 0; k < to.size(); ++k) to[k].insert(to[k].end(), from[k].begin(), from[k].end());
}

// A record with the names it contributes.
struct Rec {
  std::string bytes;
  Names names;
};

Rec Theadr(const std::string& n) {
  return {omf::Theadr(n), {{{n}, {}, {}, {}}}};
}
Rec Lnames(std::initializer_list<std::string_view> ns) {
  Rec r{omf::Lnames(ns), {}};
  for (auto n : ns) r.names[1].emplace_back(n);
  return r;
}
Rec Extdef(std::initializer_list<std::string_view> ns) {
  Rec r{omf::Extdef(ns), {}};
  for (auto n : ns) r.names[2].emplace_back(n);
  return r;
}
Rec Pubdef(uint16_t group, uint16_t segment, std::initializer_list<std::string_view> ns) {
  Rec r{omf::Pubdef(group, segment, ns), {}};
  for (auto n : ns) r.names[3].emplace_back(n);
  return r;
}
Rec Other(uint8_t type, std::string_view body) {
  return {omf::Rec(type, body), {}};
}

RunResult RunIn(const TempDir& dir, const std::string& file, RunOptions opt = {}) {
  opt.args = {file};
  opt.cwd = dir.path;
  return RunProgram(opt);
}

// ---- Cut-off input -----------------------------------------------------------------------------

// Every prefix of a file: the prefixes that end on a record boundary list exactly the records they
// hold; every other one is not an object file, with nothing on standard output.
TEST(CutOffInput, EveryPrefixListsItsWholeRecordsOrIsNotAnObjectFile) {
  const std::vector<std::pair<const char*, std::vector<Rec>>> fixtures = {
      {"one module",
       {Theadr("mod.asm"), Other(0x88, std::string("\0\0Translator", 12)),
        Lnames({"", "CODE", "DATA", "_TEXT", "cgroup"}), Extdef({"_puts", "_exit"}),
        Other(0x98, std::string("\x60\x10\x00\x02\x03\x01", 6)), Pubdef(1, 1, {"_main", "start"}),
        Pubdef(0, 0, {"absolute"}), Other(0xA0, std::string("\x01\x00\x00\x90\x90", 5)),
        Other(0x8A, std::string(1, '\0'))}},
      {"two modules",
       {Theadr("first"), Lnames({"CODE"}), Pubdef(1, 1, {"Shared", "one"}),
        Other(0x8A, std::string(1, '\0')), Theadr("second"), Lnames({"code", "DATA"}),
        Extdef({"SHARED"}), Pubdef(1, 1, {"shared", "two"}), Other(0x8A, std::string(1, '\0'))}},
      {"empty bodies and long names",
       {Other(0x88, ""), Lnames({std::string(255, 'L'), std::string(25, 'm')}),
        Pubdef(1, 1, {std::string(26, 'p')}), Other(0x90, std::string("\x01\x01", 2))}},
  };
  for (const auto& [what, recs] : fixtures) {
    SCOPED_TRACE(what);
    std::string file;
    std::map<size_t, std::string> listingAt;  // record boundary -> listing of the records before
    Names names;
    listingAt[0] = Listing("CUT.OBJ", names);
    for (const auto& r : recs) {
      file += r.bytes;
      AddAll(names, r.names);
      listingAt[file.size()] = Listing("CUT.OBJ", names);
    }
    TempDir dir;
    for (size_t n = 0; n <= file.size(); ++n) {
      SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
      WriteFile(dir.File("cut.obj"), file.substr(0, n));
      RunResult r = RunIn(dir, "cut");
      ASSERT_EQ(r.signal, 0);
      auto at = listingAt.find(n);
      if (at != listingAt.end()) {
        ASSERT_EQ(r.status, 0);
        ASSERT_EQ(r.out, at->second);
        ASSERT_EQ(r.err, "");
      } else {
        ASSERT_EQ(r.status, 1);
        ASSERT_EQ(r.out, "");
        ASSERT_EQ(r.err, NotAnObjectFile("CUT.OBJ"));
      }
    }
  }
}

// The same for the bundled sample, whose listing is known as a whole: a prefix that ends on a
// record boundary gives a listing whose lines are, in order, lines of the whole listing.
TEST(CutOffInput, EveryPrefixOfTheSampleIsAListingOrNotAnObjectFile) {
  const std::string sample = ReadFile(NAMLST_SOURCE_DIR "/examples/hello.obj");
  ASSERT_FALSE(sample.empty());
  std::vector<size_t> boundaries{0};
  for (size_t at = 0; at + 3 <= sample.size();) {
    at += 3 + (size_t{static_cast<uint8_t>(sample[at + 1])} |
               size_t{static_cast<uint8_t>(sample[at + 2])} << 8);
    boundaries.push_back(at);
  }
  ASSERT_EQ(boundaries.back(), sample.size());

  TempDir dir;
  WriteFile(dir.File("hello.obj"), sample);
  RunResult whole = RunIn(dir, "hello");
  ASSERT_EQ(whole.status, 0);
  std::string lst = ReadFile(NAMLST_SOURCE_DIR "/examples/hello.lst");
  ASSERT_EQ(whole.out, std::regex_replace(lst, std::regex("EXAMPLES/HELLO.OBJ"), "HELLO.OBJ"));
  auto lines = [](const std::string& s) {
    std::vector<std::string> v;
    for (size_t i = 0, j; i < s.size(); i = j + 2) {
      j = s.find("\r\n", i);
      if (j == std::string::npos) {
        v.push_back(s.substr(i) + "<no CR LF>");
        break;
      }
      v.push_back(s.substr(i, j - i));
    }
    return v;
  };
  const std::vector<std::string> all = lines(whole.out);

  for (size_t n = 0; n <= sample.size(); ++n) {
    SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
    WriteFile(dir.File("hello.obj"), sample.substr(0, n));
    RunResult r = RunIn(dir, "hello");
    ASSERT_EQ(r.signal, 0);
    if (std::find(boundaries.begin(), boundaries.end(), n) == boundaries.end()) {
      ASSERT_EQ(r.status, 1);
      ASSERT_EQ(r.out, "");
      ASSERT_EQ(r.err, NotAnObjectFile("HELLO.OBJ"));
      continue;
    }
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.err, "");
    ASSERT_TRUE(IsPrefixOf(Header("HELLO.OBJ"), r.out)) << r.out;
    size_t next = 0;
    for (const auto& line : lines(r.out)) {
      while (next < all.size() && all[next] != line) ++next;
      ASSERT_LT(next, all.size()) << "line not in the whole listing, or out of order: " << line;
      ++next;
    }
  }
}

// A file cut short while it is read: the program either meets the cut inside a record (not an
// object file) or takes the new size as the file's end after whole records and lists what it read.
// Every record names its own number, so what was read can be told from the listing. The cut comes
// at a record's end and inside a record, early (where the program may have read past it already)
// and in the middle, at different moments of the run.
TEST(CutOffInput, AFileThatShrinksWhileItIsReadIsListedAsReadOrRejected) {
  std::vector<std::string> shared;
  for (int i = 0; i < 200; ++i) shared.push_back("SHARED" + std::to_string(i));
  auto record = [&](int i) {
    char own[16];
    std::snprintf(own, sizeof own, "R%06d", i);
    std::string body = omf::Name(own);
    for (const auto& n : shared) body += omf::Name(n);
    return omf::Rec(0x96, body);
  };
  const int kRecords = 10000;  // about 20 MB
  std::string file;
  for (int i = 0; i < kRecords; ++i) file += record(i);
  const size_t recordSize = record(0).size();
  ASSERT_EQ(file.size(), recordSize * kRecords);

  auto listingOf = [&](int records) {
    Names names;
    for (int i = 0; i < records; ++i) {
      char own[16];
      std::snprintf(own, sizeof own, "R%06d", i);
      names[1].push_back(own);
    }
    names[1].insert(names[1].end(), shared.begin(), shared.end());
    return Listing("SHRINK.OBJ", names);
  };

  std::vector<std::pair<int, size_t>> cuts;  // after how many ms, to how many bytes
  for (int delayMs : {0, 30, 150}) {
    for (size_t at :
         {recordSize * 3, recordSize * (kRecords / 2), recordSize * (kRecords / 2) + 7}) {
      cuts.emplace_back(delayMs, at);
    }
  }
  for (const auto& c : cuts) {
    const int delayMs = c.first;
    const size_t cutAt = c.second;
    SCOPED_TRACE("cut to " + std::to_string(cutAt) + " bytes after " + std::to_string(delayMs) +
                 " ms");
    TempDir dir;
    const std::string path = dir.File("shrink.obj");
    WriteFile(path, file);
    const off_t cut = static_cast<off_t>(cutAt);
    Folder folder(dir);
    std::thread cutter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      int fd = folder.Open("shrink.obj", O_WRONLY);
      if (fd >= 0) {
        if (ftruncate(fd, cut) != 0) std::perror("ftruncate");
        close(fd);
      }
    });
    RunOptions opt;
    opt.timeoutMs = 120000;
    RunResult r = RunIn(dir, "shrink", opt);
    cutter.join();
    ASSERT_EQ(r.signal, 0);
    if (r.status == 1) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, NotAnObjectFile("SHRINK.OBJ"));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 200) << r.err;
    EXPECT_EQ(r.err, "");
    // The records read are the ones whose own names are listed: R000000 up to the last one.
    int read = 0;
    for (size_t at = 0; (at = r.out.find("\r\n  R", at)) != std::string::npos; ++at) {
      read = std::max(read, std::stoi(r.out.substr(at + 5, 6)) + 1);
    }
    ASSERT_GE(read, 1);
    ASSERT_LE(read, kRecords);
    if (cutAt % recordSize != 0) {
      ASSERT_GT(static_cast<size_t>(read) * recordSize, cutAt)
          << "listed past a cut inside a record";
    }
    EXPECT_TRUE(r.out == listingOf(read)) << "not the listing of the first " << read << " records";
  }
}

// ---- A read that fails --------------------------------------------------------------------------

// A failing read of the object file, wherever it comes, and a failing query of its size: the
// error number (EIO, as a disk gives it; ESTALE, as NFS does) as the status, with the default
// report.
TEST(FailingRead, EndsTheRunWithTheErrorNumberAndTheDefaultReport) {
  failing_reads::CheckTable({EIO, ESTALE});
}

// ---- A write that fails -------------------------------------------------------------------------

// A failing write to standard output, at the first block, a middle one and the last: a full disk
// (ENOSPC; EDQUOT, as over quota the user's disk is full; EFBIG, a limit on the file's size) ends
// the run with 101, a pipe or socket whose reader has gone (EPIPE; ECONNRESET, from a socket whose
// reader went with bytes unread) with 141, and another failure (EIO) with its error number and the
// default report.
TEST(FailingWrite, EndsTheRunAsItsErrorSays) {
  using failing_writes::Means;
  failing_writes::CheckTable({{EIO, Means::Other},
                              {ENOSPC, Means::DiskFull},
                              {EDQUOT, Means::DiskFull},
                              {EFBIG, Means::DiskFull},
                              {EPIPE, Means::ReaderGone},
                              {ECONNRESET, Means::ReaderGone}});
}

// A write of a message to standard error that fails, where standard output is a character device
// (so the message is written out at its statement's end, or when it fills the block) and later
// writes would pass: the message's write statement ends there, and its line end is not written on
// its own after the part that failed. The failure's error number (EIO) is the status, with the
// default report. The file's name is long enough for its message to fill the block, so that the
// message's first part fails before its line end is put; a short one fails at the statement's
// end, as a whole line.
TEST(FailingWrite, AMessageThatFailsGetsNoLineEndOfItsOwn) {
  const std::string longName = "missing" + std::string(120, 'x');
  for (const std::string& name : {longName, std::string("missing")}) {
    SCOPED_TRACE(name.size());
    TempDir dir;
    RunOptions opt;
    opt.exe = NAMLST_SEAMED_BIN;
    opt.cwd = dir.path;
    opt.args = {"error-fails=1:" + std::to_string(EIO), name};
    RunResult r = RunProgram(opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, EIO);
    EXPECT_TRUE(expect::IsDefaultReport(r.out, EIO)) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// ---- Standard output that can't take the listing -----------------------------------------------

// A fixture whose listing is a few KiB.
std::string ManyNamesFile(Names& names) {
  std::string file = omf::Theadr("many.asm");
  names[0].push_back("many.asm");
  std::vector<std::string> lnames, pubs;
  for (int i = 0; i < 60; ++i) lnames.push_back("SEGMENT_" + std::to_string(i * 7919 % 1000));
  for (int i = 0; i < 60; ++i) {
    pubs.push_back("_public_name_number_" + std::to_string(i) +
                   std::string(static_cast<size_t>(i % 13), 'x'));
  }
  file += LnamesRecords(lnames);
  names[1] = lnames;
  for (const auto& p : pubs) file += omf::Pubdef(1, 1, {p});
  names[3] = pubs;
  return file;
}

// Standard output on a file whose size limit falls anywhere in the listing: the file holds the
// listing up to the limit and never anything else, and the status is 0 exactly when the whole
// listing got there; else 101 (disk full), with no room left for the message.
TEST(FullOutput, AFileSizeLimitLeavesAPrefixAndStatus101) {
  Names names;
  TempDir dir;
  WriteFile(dir.File("many.obj"), ManyNamesFile(names));
  const std::string full = Listing("MANY.OBJ", names);
  ASSERT_GT(full.size(), 4096u);
  RunResult whole = RunIn(dir, "many");
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(whole.out, full);

  const long size = static_cast<long>(full.size());
  std::vector<long> limits = {size - 1, size};  // one byte short, and just room for it
  for (long step = 0; step <= size + 128; step += 128)
    limits.insert(limits.end(), {step, step + 37});
  for (long limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(full.size()));
    RunOptions opt;
    opt.stdoutPath = dir.File("out.txt");
    opt.fileSizeLimit = limit;
    RunResult r = RunIn(dir, "many", opt);
    ASSERT_EQ(r.signal, 0);
    const std::string got = ReadFile(dir.File("out.txt"));
    ASSERT_EQ(got, full.substr(0, std::min<size_t>(static_cast<size_t>(limit), full.size())));
    ASSERT_EQ(r.status, got == full ? 0 : 101);
    ASSERT_EQ(r.err, "");
  }
}

// Standard output that can't be written at all: the run fails with a status that says why, is not
// killed by a signal, and does not hang.
TEST(FullOutput, UnwritableStandardOutputFailsWithoutASignal) {
  Names names;
  TempDir dir;
  WriteFile(dir.File("many.obj"), ManyNamesFile(names));
  WriteFile(dir.File("small.obj"), omf::Theadr("x"));
  // A listing of about 150 KB, more than a pipe or a socket holds.
  WriteFile(dir.File("long.obj"), LnamesRecords(expect::Numbered(4000)));
  struct Case {
    const char* what;
    const char* file;
    RunOptions opt;
    int status;
  };
  // The fields after the last name run past the record buffer: 201, whose message is buffered.
  WriteFile(dir.File("toolong.obj"), omf::PastTheBuffer());
  RunOptions closed, full, gone, goneLater, socketGone, ptyGone;
  closed.closeStdout = true;
  full.stdoutPath = "/dev/full";
  gone.stdoutReaderGone = true;
  goneLater.stdoutReaderGoesWhenFull = true;
  socketGone.stdoutSocket = true;
  socketGone.stdoutReaderGoesWhenFull = true;
  ptyGone.stdoutPty = true;
  ptyGone.stdoutReaderGone = true;
  const Case cases[] = {
      {"closed", "many", closed, EBADF},  // the system's error number, reported nowhere
      // A listing that fits one block is written out only as the run ends, where a failure of
      // that last block ends a run that would succeed as the same failure earlier would.
      {"closed, one block", "small", closed, EBADF},
      // A run that ends otherwise keeps its own status.
      {"closed, record too large", "toolong", closed, 201},
      {"/dev/full", "many", full, 101},  // disk full
      {"/dev/full, one block", "small", full, 101},
      {"reader gone", "many", gone, 141},  // like a filter stopped by SIGPIPE, quietly
      {"reader gone, one block", "small", gone, 141},
      {"reader gone while a write waits", "long", goneLater, 141},
      // ECONNRESET, where a pipe gives EPIPE: as from a Node parent that stops reading.
      {"a socket's reader gone with bytes unread", "long", socketGone, 141},
      // A terminal whose other end has gone (its window closed) fails with EIO. It is a device, to
      // which each line is written at once: the message of 201 fails there and then too.
      {"a terminal that has gone", "many", ptyGone, EIO},
      {"a terminal that has gone, record too large", "toolong", ptyGone, EIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions opt = c.opt;
    opt.timeoutMs = 60000;
    RunResult r = RunIn(dir, c.file, opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
  }
}

// "Disk full" as the user sees it: a message to standard error, on a file that fills up, fails, and
// the report goes to standard output, here a pipe that takes it. What fitted the file stays there.
TEST(FullOutput, AFullStandardErrorIsReportedAsDiskFullOnStandardOutput) {
  const std::string cantFind = "NAMLST:  Can't find 'MISSING.OBJ'\r\n";
  const std::string usage = RunProgram({}).err;  // as the program writes it where there is room
  ASSERT_GT(usage.size(), 300u);
  struct {
    const char* what;
    std::vector<std::string> args;
    long limit;
    std::string kept;  // what standard error's file holds
  } cases[] = {
      {"the usage screen, in its first block", {}, 100, usage.substr(0, 100)},
      {"the usage screen, in a later block", {}, 300, usage.substr(0, 300)},
      {"a file message, written out when its text is closed",
       {"missing"},
       10,
       cantFind.substr(0, 10)},
      {"no room at all", {"missing"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    RunOptions opt;
    opt.args = c.args;
    opt.cwd = dir.path;
    opt.stderrPath = dir.File("err.txt");
    opt.fileSizeLimit = c.limit;
    RunResult r = RunProgram(opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "Disk full\r\n");
    EXPECT_EQ(ReadFile(opt.stderrPath), c.kept);
  }
}

// ---- A terminal ---------------------------------------------------------------------------------

// A listing of about 150 KB, more than a terminal's buffer holds.
std::string LongListingFile(std::string& listing) {
  Names names;
  names[1] = expect::Numbered(4000);
  listing = Listing("F.OBJ", names);
  return LnamesRecords(names[1]);
}

// A run that wrote the whole listing full, ended with 0 and reported nothing.
void ExpectWholeListing(const RunResult& r, const std::string& full) {
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == full)
      << r.out.size() << " bytes of " << full.size() << ", differing from byte "
      << std::mismatch(r.out.begin(), r.out.end(), full.begin(), full.end()).first - r.out.begin();
  EXPECT_EQ(r.err, "");
}

// Ctrl-Z and fg while the listing scrolls on a terminal whose reader has paused: the write that
// waits is stopped and continued and then returns having taken only part of its block, which the
// terminal, a character device, gives as no error. The rest of the block is written all the same:
// the listing is whole after every stop.
TEST(TerminalOutput, AStopWhileAWriteWaitsLosesNothing) {
  std::string full;
  const std::string file = LongListingFile(full);
  RunOptions opt;
  opt.stdoutPty = true;
  opt.stopsWhileWriting = 3;
  opt.timeoutMs = 60000;
  RunResult r = ListBytes(file, opt);
  EXPECT_EQ(r.out.size(), full.size());
  ExpectWholeListing(r, full);
}

// A device that takes fewer bytes than it is given, as a terminal does after a stop: what it did
// not take is written next, until it takes nothing at all; then the rest of that write-out is
// dropped, without an error (each line is one write-out here). The device's takes come in turn.
TEST(TerminalOutput, ADeviceThatTakesPartOfABlockGetsTheRest) {
  Names names;
  names[0] = {"short.asm"};
  names[1] = expect::Numbered(300);
  const std::string file = omf::Theadr("short.asm") + LnamesRecords(names[1]);
  const std::string full = Listing("F.OBJ", names);
  std::string firstBytes, noLineFeeds;  // of each line
  for (size_t at = 0; at < full.size(); at = full.find("\r\n", at) + 2) firstBytes += full[at];
  for (char ch : full) {
    if (ch != '\n') noLineFeeds += ch;
  }
  const struct {
    const char* takes;
    std::string out;
  } cases[] = {
      {"1,-1", full},                            // 1 byte, all but 1, then the rest
      {"7", full},         {"-1", noLineFeeds},  // all but 1, then all but 1 of the last byte: none
      {"1,0", firstBytes}, {"0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.takes);
    RunOptions opt;
    opt.exe = NAMLST_SEAMED_BIN;
    opt.args = {std::string("device-writes=") + c.takes, "f"};
    RunResult r = ListBytes(file, opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes: " << r.out.substr(0, 200);
    EXPECT_EQ(r.err, "");
  }
}

// ---- Standard output left non-blocking ---------------------------------------------------------

// A terminal or a pipe that another program left non-blocking (O_NONBLOCK), whose reader pauses,
// three times, until the program waits to write more: the program waits as on a blocking one,
// however often the handle has no room or takes part of a block, and the listing is whole.
TEST(NonBlockingOutput, AReaderThatPausesGetsTheWholeListing) {
  std::string full;
  const std::string file = LongListingFile(full);
  for (bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "a terminal" : "a pipe");
    RunOptions opt;
    opt.stdoutPty = pty;
    opt.stdoutNonBlocking = true;
    opt.readerPauses = 3;
    opt.timeoutMs = 60000;
    ExpectWholeListing(ListBytes(file, opt), full);
  }
}

// A break while the program waits for room on a non-blocking pipe that is full and not read: the
// wait ends at once (the runner kills a run still going a second later) with 255, the pipe holding
// the blocks that it took and nothing more.
TEST(NonBlockingOutput, ABreakWhileTheWriteWaitsEndsWith255) {
  std::string full;
  const std::string file = LongListingFile(full);
  RunOptions opt;
  opt.stdoutNonBlocking = true;
  opt.sigintWhenStdoutFull = true;
  opt.killAfterSigintMs = 1000;
  RunResult r = ListBytes(file, opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out == full.substr(0, 65536)) << r.out.size() << " bytes";
  EXPECT_EQ(r.err, "");
}

// ---- A user break -------------------------------------------------------------------------------

// A break that lands just after the layer's check and before a call that waits, or just after a
// write, raised by the seamed program: the run ends at once with 255, and nothing waits on (the
// runner kills a run that is still going after 10 s). The calls wait on a FIFO that no writer
// opens, a FIFO whose writer sends nothing, and a pipe with room for none of the listing, for its
// full blocks alone, or for its first block; on a file nothing waits, and the break is not lost
// either. What is still buffered for standard output is written as it is closed where no write can
// wait, on a file: the block whose write the break cut short, or after a write the rest of the line
// that filled the block, as a break is checked at the start of each line and before each block is
// written out. It is dropped where a write could wait: on a pipe, or a terminal, where the first
// line is buffered when the break lands. A line longer than a block is checked before each of its
// blocks is written out: a break after the first leaves at most the next block buffered.
TEST(UserBreak, JustBeforeACallEndsWith255AtOnce) {
  signal(SIGPIPE, SIG_IGN);
  Names names;
  names[1] = expect::Numbered(100);
  const std::string file = LnamesRecords(names[1]);
  const std::string full = Listing("F.OBJ", names);
  const size_t blocks = full.size() / 128 * 128;
  ASSERT_NE(blocks, full.size());
  ASSERT_LT(full.size(), 65536u);
  // The line during which the first block is written out, and which goes on past it.
  const size_t lineEnd = full.find('\n', 127) + 1;
  ASSERT_GT(lineEnd, 128u);
  ASSERT_LT(lineEnd, 256u);
  const std::string line = full.substr(0, lineEnd);
  Names longNames;
  longNames[1] = {std::string(255, 'L'), std::string(255, 'M')};
  const std::string longFile = LnamesRecords(longNames[1]);
  const std::string longFull = Listing("F.OBJ", longNames);
  const std::string tooLong = "Record size too large to process\r\n";
  enum Input { kFile, kFifoNoWriter, kFifoSilent, kLongLines, kTooLong };
  const long kToFile = -1, kToPty = -2;
  const struct {
    const char* seam;
    Input input;
    long room;  // of standard output's pipe, or kToFile, kToPty
    std::string out;
  } cases[] = {
      {"break-before=open", kFifoNoWriter, kToFile, ""},
      {"break-before=read", kFifoSilent, kToFile, ""},
      {"break-before=write", kFile, 0, ""},
      {"break-before=last", kFile, static_cast<long>(blocks), full.substr(0, blocks)},
      {"break-after=write", kFile, 128, full.substr(0, 128)},
      {"break-before=write", kFile, kToPty, ""},
      {"break-before=write", kFile, kToFile, full.substr(0, 128)},
      {"break-before=last", kFile, kToFile, full},
      {"break-after=write", kFile, kToFile, line},
      {"break-after=write", kLongLines, 128, longFull.substr(0, 128)},
      {"break-after=write", kLongLines, kToFile, longFull.substr(0, 256)},
      // In the report's window, as a run ends with another status: the break ends it with 255
      // and no report of its own, what was buffered written out as for any break, whether it
      // lands before the report's write or after it. On a terminal, and on a file that a seam
      // has the layer take for a device, the report is written at once, before its error
      // location is cleared; elsewhere with the last block.
      {"break-before=report", kTooLong, kToFile, tooLong},
      {"break-after=report", kTooLong, kToFile, tooLong},
      {"break-before=report", kTooLong, kToPty, ""},
      {"device-writes=128,break-before=report", kTooLong, kToFile, tooLong},
      {"write-fails=1:28:1,device-writes=128,break-before=report", kFile, kToFile, "Disk full\r\n"},
      {"write-fails=1:28:1,device-writes=128,break-after=report", kFile, kToFile, "Disk full\r\n"},
      {"read-fails=0:5,break-before=report", kFile, kToFile, ""},  // the default report's write
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seam) +
                 (c.room == kToFile  ? " to a file"
                  : c.room == kToPty ? " to a terminal"
                                     : " to a pipe with room for " + std::to_string(c.room)) +
                 (c.input == kLongLines ? ", lines of 515 bytes"
                  : c.input == kTooLong ? ", a record too large"
                                        : ""));
    TempDir dir;
    const std::string path = dir.File("f.obj");
    std::atomic<bool> done{false};
    std::thread writer;
    if (c.input == kFile || c.input == kLongLines || c.input == kTooLong) {
      WriteFile(path, c.input == kFile        ? file
                      : c.input == kLongLines ? longFile
                                              : omf::PastTheBuffer());
    } else {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    Folder folder(dir);
    if (c.input == kFifoSilent) {
      writer = std::thread([&] {
        int fd = folder.Open("f.obj", O_WRONLY);  // waits for the program to open its end
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fd >= 0) close(fd);
      });
    }
    RunOptions opt;
    opt.exe = NAMLST_SEAMED_BIN;
    opt.args = {c.seam, "f"};
    opt.cwd = dir.path;
    opt.stdoutRoom = c.room < 0 ? -1 : c.room;
    opt.stdoutPty = c.room == kToPty;
    if (c.room == kToFile) opt.stdoutPath = dir.File("out.txt");
    opt.timeoutMs = 10000;
    RunResult r = RunProgram(opt);
    done = true;
    if (writer.joinable()) {
      // Should the program have ended before opening the FIFO, free the writer's open.
      int unblock = open(path.c_str(), O_RDONLY | O_NONBLOCK);
      writer.join();
      if (unblock >= 0) close(unblock);
    }
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    std::string out = c.room == kToFile ? ReadFile(opt.stdoutPath) : r.out;
    EXPECT_TRUE(out == c.out) << out.size() << " bytes, not " << c.out.size();
    EXPECT_EQ(r.err, "");
  }
}

// A real break at many moments while a long listing goes to a regular file: the file holds the
// start of the listing with what was buffered at the break written once (breaks_on_file.h).
TEST(UserBreak, WhileTheListingGoesToAFileLeavesItsStartWrittenOnce) {
  breaks_on_file::CheckMoments();
}

// A break while the open of a FIFO waits for a writer that never comes: 255 and no message.
TEST(UserBreak, WhileTheOpenOfAFifoWaitsEndsWith255) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("f.obj").c_str(), 0600), 0);
  RunOptions opt;
  opt.sigintWhenWaiting = true;
  opt.killAfterSigintMs = 10000;
  RunResult r = RunIn(dir, "f", opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// A break while the program waits for more of its file, read from a FIFO whose writer has sent the
// first records and the start of one more: status 255, nothing on either output. Started with
// SIGINT ignored, as a shell starts a background job, the program takes no notice of the break:
// the writer then sends the rest, and the listing is whole.
TEST(UserBreak, WhileTheFileIsReadEndsWith255AndNoMessage) {
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> names;
  for (int i = 0; i < 2000; ++i) names.push_back("NAME" + std::to_string(i));
  const std::string first = omf::Theadr("slow") + LnamesRecords(names);
  // The next record, cut: the program waits in the middle of it.
  const std::string last = omf::Lnames({"AFTER", "BREAK"});
  const std::string cutRecord = last.substr(0, 5);
  Names all;
  all[0] = {"slow"};
  all[1] = names;
  all[1].insert(all[1].end(), {"AFTER", "BREAK"});

  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGINT ignored at start" : "SIGINT taken");
    TempDir dir;
    const std::string fifo = dir.File("slow.obj");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> fed{false}, sent{false}, done{false};
    Folder folder(dir);
    std::thread writer([&] {
      int fd = folder.Open("slow.obj", O_WRONLY);  // waits for the program to open its end
      if (fd < 0) return;
      auto send = [fd](const std::string& data) {
        for (size_t off = 0; off < data.size();) {
          ssize_t n = write(fd, data.data() + off, data.size() - off);
          if (n <= 0) break;
          off += static_cast<size_t>(n);
        }
      };
      send(first + cutRecord);
      // Once the program has read all of it, it waits for the rest; then the break comes.
      int held = 0;
      while (!done && ioctl(fd, FIONREAD, &held) == 0 && held > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      fed = true;
      if (ignored) {
        while (!sent && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        send(last.substr(cutRecord.size()));
      } else {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      close(fd);
    });
    RunOptions opt;
    opt.sigintIgnored = ignored;
    opt.sigintWhen = [&](const std::string&) { return fed.load(); };
    opt.sigintWhenWaiting = true;
    opt.afterSigint = [&] { sent = true; };
    opt.timeoutMs = 60000;
    RunResult r = RunIn(dir, "slow", opt);
    done = true;
    // Should the program have ended before opening the FIFO, free the writer's open.
    int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) close(unblock);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, ignored ? 0 : 255);
    EXPECT_TRUE(r.out == (ignored ? Listing("SLOW.OBJ", all) : "")) << r.out.substr(0, 200);
    EXPECT_EQ(r.err, "");
  }
}

// A break while the program waits for more of its file on a socket that its parent left
// non-blocking (standard input, given as /dev/stdin.), which has sent the first records and the
// start of one more: the wait ends at once (the runner kills a run still going 10 s later) with
// 255, and nothing on either output.
TEST(UserBreak, WhileAReadWaitsOnANonBlockingSocketEndsWith255) {
  RunOptions opt;
  opt.args = {"/dev/stdin."};
  opt.stdinSocket = omf::Theadr("slow") + LnamesRecords(expect::Numbered(100)) +
                    omf::Lnames({"AFTER", "BREAK"}).substr(0, 5);
  opt.stdinNonBlocking = true;
  opt.stdinHeldOpen = true;
  opt.sigintWhenWaiting = true;
  opt.killAfterSigintMs = 10000;
  RunResult r = RunProgram(opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// A break while the listing is written into a pipe that is not being read, so that the program
// waits in a write: status 255; standard output holds the start of the listing and no message,
// standard error nothing.
TEST(UserBreak, WhileTheListingIsWrittenEndsWith255AndNoMessage) {
  std::vector<std::string> names;
  for (int i = 0; i < 150000; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "N%07d", i);
    names.push_back(n);
  }
  TempDir dir;
  WriteFile(dir.File("big.obj"), LnamesRecords(names));
  Names all;
  all[1] = names;
  const std::string full = Listing("BIG.OBJ", all);
  ASSERT_GT(full.size(), size_t{4} << 20);  // far more than a pipe holds

  RunOptions opt;
  opt.sigintWhen = [](const std::string& out) { return !out.empty(); };
  opt.stallStdoutForSigint = true;
  opt.timeoutMs = 120000;
  RunResult r = RunIn(dir, "big", opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(IsPrefixOf(r.out, full)) << "standard output is not the start of the listing";
  EXPECT_LT(r.out.size(), full.size()) << "the listing was not interrupted";
}

// A break while the last block waits on a reader that has stalled: the listing is 512 blocks of 128
// bytes and 50 bytes more, into a pipe of 64 KiB that is not read, so the 512 blocks fill the pipe
// and the last 50 bytes wait as the run ends. One break ends the run with 255 (within a second, or
// the runner kills it), the 50 bytes dropped.
TEST(UserBreak, WhileTheLastBlockWaitsEndsWith255) {
  const size_t kPipe = 65536, kSize = kPipe + 50;
  Names names;
  const size_t base = Listing("F.OBJ", names).size() + Marker("LNAMES").size();
  // Entries of six-character names take 38 bytes; the last two fill what is left exactly.
  size_t rest = kSize - base;
  for (int i = 0; rest > 2 * 57; ++i, rest -= 38) {
    char n[16];
    std::snprintf(n, sizeof n, "N%05d", i);
    names[1].push_back(n);
  }
  const size_t a = rest / 2 - 32, b = rest - rest / 2 - 32;  // an entry is 32 bytes + the name
  names[1].push_back("Y" + std::string(a - 1, 'y'));
  names[1].push_back("Z" + std::string(b - 1, 'z'));
  const std::string full = Listing("F.OBJ", names);
  ASSERT_EQ(full.size(), kSize);

  RunOptions opt;
  opt.sigintWhenStdoutFull = true;
  opt.killAfterSigintMs = 1000;
  RunResult r = ListBytes(LnamesRecords(names[1]), opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out == full.substr(0, kPipe)) << r.out.size() << " bytes";
  EXPECT_EQ(r.err, "");
}

// ---- Memory -------------------------------------------------------------------------------------

// The address space capped below what the file's names need: fatal run-time error 203, reported on
// standard output, rather than a crash. (Not under AddressSanitizer, which needs far more address
// space than any cap that would show this.)
TEST(Memory, AddressSpaceRunningOutIsRuntimeError203) {
  if (kUnderAddressSanitizer) {
    GTEST_SKIP() << "RLIMIT_AS can't be used under AddressSanitizer";
  }
  if (kUnderEmulator) {
    GTEST_SKIP() << "RLIMIT_AS would cap the emulator's address space, not the program's";
  }
  // Three million distinct five-character names: about 170 MB of tree from an 18 MB file.
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string file, body;
  for (int i = 0; i < 3000000; ++i) {
    std::string n(5, ' ');
    for (size_t d = 0, v = static_cast<size_t>(i); d < 5; ++d, v /= 36) n[4 - d] = kChars[v % 36];
    if (body.size() + 6 > 8192) {
      file += omf::Rec(0x96, body);
      body.clear();
    }
    body += omf::Name(n);
  }
  file += omf::Rec(0x96, body);
  TempDir dir;
  WriteFile(dir.File("huge.obj"), file);
  file.clear();
  RunOptions opt;
  opt.addressSpaceLimit = 64L << 20;
  opt.timeoutMs = 120000;
  RunResult r = RunIn(dir, "huge", opt);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 203);
  EXPECT_TRUE(expect::IsDefaultReport(r.out, 203)) << r.out;
  EXPECT_EQ(r.err, "");
}

// The address space capped just above what the program needs to start: the smallest cap under
// which it shows its usage screen, where it reads no file, found by halving. 64 KiB more leaves
// room to open the file, but neither for its read block (128 KiB, taken from the host apart from
// the heap) nor for the heap's first chunk: fatal run-time error 203 with its report, not "Can't
// find" and no crash. Which of the two the cap meets first, it can't show: memory_test.cpp refuses
// each alone.
TEST(Memory, TooLittleAddressSpaceToReadTheFileIsRuntimeError203) {
  if (kUnderAddressSanitizer) {
    GTEST_SKIP() << "RLIMIT_AS can't be used under AddressSanitizer";
  }
  if (kUnderEmulator) {
    GTEST_SKIP() << "RLIMIT_AS would cap the emulator's address space, not the program's";
  }
  TempDir dir;
  // Named as the program spells it, so that finding it takes no directory listing.
  WriteFile(dir.File("F.OBJ"), omf::Theadr("x"));
  auto run = [&](long limit, std::vector<std::string> args) {
    RunOptions opt;
    opt.cwd = dir.path;
    opt.args = std::move(args);
    opt.addressSpaceLimit = limit;
    return RunProgram(opt);
  };
  auto starts = [&](long limit) {
    RunResult r = run(limit, {});
    return r.status == 1 && IsPrefixOf("NAMLST - ", r.err);
  };
  long small = 0, enough = 1L << 30;
  ASSERT_TRUE(starts(enough));
  while (enough - small > 4096) {
    long mid = small + (enough - small) / 2;
    (starts(mid) ? enough : small) = mid;
  }
  RunResult r = run(enough + (64L << 10), {"f"});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 203) << r.err;
  EXPECT_TRUE(expect::IsDefaultReport(r.out, 203)) << r.out;
  EXPECT_EQ(r.err, "");
  // With room for the block and the heap, the file is listed.
  r = run(enough + (64L << 20), {"f"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Header("F.OBJ") + Marker("THEADR") + Entry("x"));
}

// A record's names take effect as they are read: a name that finds no memory ends the run with 203
// there, before a later field of the same record, past the buffer, can end it with 201. Each EXTDEF
// and PUBDEF record below holds k names of 7 characters: the first k - 1 at its start, then empty
// entries, then the last, which ends at the buffer's end, so that the field after it lies past the
// buffer. An LNAMES record of names of the same length comes before it. The heap is the smallest on
// which one LNAMES name and the record's names fit: with one LNAMES name before the record, every
// name fits and the run ends 201 with its message; with two, the record's last name finds no room
// and the run ends 203 with the default report.
TEST(Memory, ANameWithoutRoomEndsTheRunBeforeALaterFieldPastTheBuffer) {
  auto names = [](char first, int count) {
    std::vector<std::string> v;
    for (int i = 0; i < count; ++i) {
      char n[16];
      std::snprintf(n, sizeof n, "%c%06d", first, i);
      v.push_back(n);
    }
    return v;
  };
  // The record of type 0x8C or 0x90 with these names, the last ending at the buffer's end.
  auto toTheEnd = [](uint8_t type, const std::vector<std::string>& ns) {
    const bool pub = type == 0x90;
    std::string body = pub ? omf::Idx(1) + omf::Idx(1) : "";
    const std::string offset = pub ? omf::Word(0) : "";
    for (size_t i = 0; i + 1 < ns.size(); ++i) body += omf::Name(ns[i]) + offset + omf::Idx(0);
    // Empty entries of a bytes, and of a + 1 with a two-byte type index, fill the gap exactly.
    const std::string empty = omf::Name("") + offset + omf::Idx(0);
    const std::string wide = omf::Name("") + offset + omf::Idx(0x80);
    const size_t a = empty.size(), gap = 8192 - 8 - body.size();
    for (size_t i = 0; i < gap % a; ++i) body += wide;
    for (size_t i = 0; i < gap / a - gap % a; ++i) body += empty;
    body += omf::Name(ns.back());
    EXPECT_EQ(body.size(), 8192u);
    return omf::Rec(type, body);
  };
  TempDir dir;
  auto run = [&](size_t heap, const std::string& file) {
    WriteFile(dir.File("f.obj"), file);
    RunOptions opt;
    opt.exe = NAMLST_CAPPED_BIN;
    opt.cwd = dir.path;
    opt.args = {std::to_string(heap), "f"};
    return RunProgram(opt);
  };
  for (int k : {1, 3, 15, 16, 17}) {
    const std::vector<std::string> own = names('N', k);
    // The smallest heap on which one LNAMES name and the record's names fit, found by halving.
    const std::string fits = omf::LnamesRecords(names('L', 1)) + omf::LnamesRecords(own);
    size_t small = 0, enough = size_t{1} << 16;
    ASSERT_EQ(run(enough, fits).status, 0);
    while (enough - small > 1) {
      size_t mid = small + (enough - small) / 2;
      (run(mid, fits).status == 0 ? enough : small) = mid;
    }
    for (uint8_t type : {uint8_t{0x8C}, uint8_t{0x90}}) {
      for (int before : {1, 2}) {
        SCOPED_TRACE(std::string(type == 0x8C ? "EXTDEF" : "PUBDEF") + ", name " +
                     std::to_string(k) + " of its record, " + std::to_string(before) +
                     " LNAMES name(s) before it");
        RunResult r = run(enough, omf::LnamesRecords(names('L', before)) + toTheEnd(type, own));
        EXPECT_EQ(r.signal, 0);
        if (before == 1) {
          EXPECT_EQ(r.status, 201);
          EXPECT_EQ(r.out, "Record size too large to process\r\n");
        } else {
          EXPECT_EQ(r.status, 203);
          EXPECT_TRUE(expect::IsDefaultReport(r.out, 203)) << r.out;
        }
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

// Memory follows the distinct names, not their occurrences: a copy of a name met again is given
// back, whole. The names are of every length from 1 to 16, 32 of each: the heap rounds its blocks
// up, so a copy given back with a size one byte off is missed at some lengths only. Met once each,
// they need a heap of some size, the smallest on which they list whole, found by halving; met 300
// times each (in changing case), they list whole on that heap with 64 bytes more, room for a copy
// or two but not for the copies of one length's repeats.
TEST(Memory, RepeatedNamesTakeNoMoreHeapThanOneCopyEach) {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::vector<std::string> distinct;
  for (size_t len = 1; len <= 16; ++len) {
    for (size_t i = 0; i < 32; ++i) {
      std::string n(len, 'n');  // lower case, which the odd rounds change
      n[0] = kChars[i];
      distinct.push_back(n);
    }
  }
  std::vector<std::string> repeated;
  for (int round = 0; round < 300; ++round) {
    for (const auto& n : distinct) repeated.push_back(round % 2 == 0 ? n : Folded(n));
  }
  Names names;
  names[1] = distinct;  // the first form met is the one in lower case
  const std::string listing = Listing("F.OBJ", names);

  TempDir dir;
  auto lists = [&](const std::vector<std::string>& ns, size_t heap) {
    WriteFile(dir.File("f.obj"), LnamesRecords(ns));
    RunOptions opt;
    opt.exe = NAMLST_CAPPED_BIN;
    opt.cwd = dir.path;
    opt.args = {std::to_string(heap), "f"};
    opt.timeoutMs = 120000;
    RunResult r = RunProgram(opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, "");
    return r.status == 0 && r.out == listing;
  };
  size_t small = 0, enough = size_t{1} << 20;
  ASSERT_TRUE(lists(distinct, enough));
  while (enough - small > 1) {
    size_t mid = small + (enough - small) / 2;
    (lists(distinct, mid) ? enough : small) = mid;
  }
  SCOPED_TRACE("the names once each need " + std::to_string(enough) + " bytes");
  EXPECT_TRUE(lists(repeated, enough + 64));
}

}  // namespace
