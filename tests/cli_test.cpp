// The command line, opening the file and walking its records, as a user meets them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "expect.h"

using namespace std::string_literals;
using expect::Entry;
using expect::Header;
using expect::kHello;
using expect::kHelloBody;
using expect::Marker;

namespace {

// The usage screen, as the program writes it, and each of its lines within 80 columns.
TEST(CommandLine, AnythingButOneArgumentShowsTheUsageScreen) {
  std::vector<std::vector<std::string>> argSets = {{}, {"a", "b"}, {"a", "b", "c"}};
  for (const auto& args : argSets) {
    SCOPED_TRACE(args.size());
    RunOptions opt;
    opt.args = args;
    RunResult r = RunProgram(opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expect::UsageScreen(
                         "Its documentation is the manual page namlst(1) and the README."));
    for (size_t start = 0, end; start < r.err.size(); start = end + 2) {
      end = r.err.find("\r\n", start);
      ASSERT_NE(end, std::string::npos) << "a line without CR LF";
      EXPECT_LE(end - start, 80u) << r.err.substr(start, end - start);
    }
  }
}

// What the user typed, what is named in the message, and what the file is called on disk.
struct NameCase {
  const char* typed;
  const char* shown;   // the name in the listing's header
  const char* onDisk;  // a file created with this name, or "" for none
};

TEST(CommandLine, NamesAreUpperCasedAndLookedUpLikeDos) {
  NameCase cases[] = {
      {"hello", "HELLO.OBJ", "hello.obj"},
      {"HELLO", "HELLO.OBJ", "hello.obj"},
      {"Hello.Obj", "HELLO.OBJ", "hElLo.oBj"},
      {"hello.x", "HELLO.X", "hello.x"},
      {"sub\\deep\\hello", "SUB\\DEEP\\HELLO.OBJ", "Sub/deep/hello.obj"},
      {"sub/deep/hello", "SUB/DEEP/HELLO.OBJ", "Sub/deep/hello.obj"},
      {"sub\\..\\hello", "SUB\\..\\HELLO.OBJ", "sub/../hello.obj"},
      // Only a backslash ends an extension: here the dots of ".." are one.
      {"./sub/../hello", "./SUB/../HELLO", "sub/../hello"},
      {"noext.", "NOEXT.", "noext"},
      {"dotted.", "DOTTED.", "dotted."},
      {"my file", "MY FILE.OBJ", "my file.obj"},
      {"obj.dir\\test", "OBJ.DIR\\TEST.OBJ", "obj.dir/test.obj"},
      {".hidden", ".HIDDEN", ".hidden"},  // a dot at the start begins the extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TempDir dir;
    std::filesystem::path p = std::filesystem::path(dir.path) / c.onDisk;
    std::filesystem::create_directories(p.parent_path());
    WriteFile(p.string(), kHello);
    RunResult r = ListIn(dir.path, c.typed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Header(c.shown) + kHelloBody);
  }
}

TEST(CommandLine, ExactSpellingWinsAndTiesGoToTheFirstInByteOrder) {
  TempDir dir;
  WriteFile(dir.File("hello.obj"), omf::Theadr("lower"));
  WriteFile(dir.File("Hello.obj"), omf::Theadr("mixed"));
  WriteFile(dir.File("HELLO.OBJ"), omf::Theadr("upper"));
  WriteFile(dir.File("xy.obj"), omf::Theadr("lower"));
  WriteFile(dir.File("xY.obj"), omf::Theadr("mixed"));
  struct {
    const char* typed;
    const char* listed;
  } cases[] = {{"hello", "upper"}, {"xy", "mixed"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    RunResult r = ListIn(dir.path, c.typed);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(Entry(c.listed)), std::string::npos) << r.out;
  }
}

TEST(CommandLine, FilesThatCantBeOpenedAreNotFound) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("adir"));
  std::filesystem::create_directory(dir.File("bdir.obj"));
  struct {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"missing", "MISSING.OBJ"},
      {"adir.", "ADIR."},
      {"bdir", "BDIR.OBJ"},
      {"nodir\\missing", "NODIR\\MISSING.OBJ"},
      {"c:\\obj.dir\\test", "C:\\OBJ.DIR\\TEST.OBJ"},
      {".", "."},  // the directory itself: the lone dot is an empty extension, and gets none
      {"", ".OBJ"},
      {"   ", "   .OBJ"},  // a blank argument is a name too, not a reason for the usage screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    RunResult r = ListIn(dir.path, c.typed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expect::CantFind(c.shown));
  }
}

TEST(CommandLine, LongNamesAreCutAt255) {
  std::string typed(300, 'a');
  RunOptions opt;
  opt.args = {typed};
  RunResult r = RunProgram(opt);
  EXPECT_EQ(r.status, 1);
  // The argument is cut at 255, so the extension is added to nothing that fits: the message is
  // then cut at 255 characters too.
  std::string msg = ("NAMLST:  Can't find '" + std::string(255, 'A')).substr(0, 255);
  EXPECT_EQ(r.err, msg + "\r\n");
}

// A name of 255 bytes, the longest the program takes, is looked up whole: each component in
// another case than on disk, one separator doubled, and one a backslash.
TEST(CommandLine, TheLongestNameIsLookedUpWhole) {
  std::string a(100, 'a'), b(100, 'b'), f(48, 'f');
  std::string typed = a + "\\\\" + b + "/" + f + ".obj";
  ASSERT_EQ(typed.size(), 255u);
  TempDir dir;
  std::filesystem::path p = std::filesystem::path(dir.path) / a / b / (f + ".obj");
  std::filesystem::create_directories(p.parent_path());
  WriteFile(p.string(), kHello);
  RunResult r = ListIn(dir.path, typed);
  std::string shown = typed;
  for (char& c : shown) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Header(shown) + kHelloBody);
}

TEST(CommandLine, AReadOnlyFileIsListed) {
  TempDir dir;
  chmod(dir.path.c_str(), 0755);
  WriteFile(dir.File("ro.obj"), kHello);
  chmod(dir.File("ro.obj").c_str(), 0444);
  RunOptions opt;
  opt.asNobody = true;  // root could open it for writing too
  RunResult r = ListIn(dir.path, "ro", opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Header("RO.OBJ") + kHelloBody);
}

// A directory that may be searched but not listed: without its entries to match, a component is
// found as spelled or in lower case, and not otherwise. Run as an unprivileged user, whom the
// directory refuses its listing.
TEST(CommandLine, ADirectoryThatCantBeListedIsSearchedInLowerCase) {
  if (geteuid() == 0) {
    RunOptions probe;
    probe.asNobody = true;
    if (RunProgram(probe).status == 122) GTEST_SKIP() << "no unprivileged user to run as";
  }
  struct {
    const char* typed;
    const char* onDisk;  // under noread/
    mode_t mode;         // of noread: searchable, not readable by its owner or others
    const char* shown;   // in the header, or null for "Can't find"
  } cases[] = {
      {"noread/hello", "hello.obj", 0333, "NOREAD/HELLO.OBJ"},
      {"noread\\hello", "hello.obj", 0311, "NOREAD\\HELLO.OBJ"},
      {"noread/hello.", "hello", 0311, "NOREAD/HELLO."},  // the last component less its dot
      {"noread/sub/hello", "sub/hello.obj", 0311, "NOREAD/SUB/HELLO.OBJ"},
      {"noread/az", "az.obj", 0311, "NOREAD/AZ.OBJ"},  // A and Z, the ends of what is lowered
      {"noread/hello", "Hello.obj", 0311, nullptr},    // other spellings can't be found
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " for noread/" + c.onDisk);
    TempDir dir;
    chmod(dir.path.c_str(), 0755);
    std::filesystem::path p = std::filesystem::path(dir.path) / "noread" / c.onDisk;
    std::filesystem::create_directories(p.parent_path());
    WriteFile(p.string(), kHello);
    chmod(dir.File("noread").c_str(), c.mode);
    RunOptions opt;
    opt.asNobody = true;  // root may list any directory
    RunResult r = ListIn(dir.path, c.typed, opt);
    chmod(dir.File("noread").c_str(), 0755);  // for the clean-up
    if (c.shown == nullptr) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "NAMLST:  Can't find 'NOREAD/HELLO.OBJ'\r\n");
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Header(c.shown) + kHelloBody);
  }
}

// Files that are not a sequence of whole records.
TEST(RecordWalk, BadFramingIsNotAnObjectFile) {
  struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"a type byte alone", "\x80"s},
      {"half a length", "\x80\x05"s},
      {"a length field of 0", omf::RawRec(0x88, 0, std::string(70000, 'x'))},
      {"a body of 8193 bytes", omf::RawRec(0x88, 8194, std::string(8200, 'x'))},
      {"a record cut short", kHello.substr(0, kHello.size() - 1)},
      {"a missing checksum", omf::RawRec(0x88, 4, "abc")},
      {"bytes after the last whole record", kHello + "\x00\x00"s},
      {"text", "This is not an object file.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = ListBytes(c.data);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "NAMLST: 'F.OBJ' is not an object file\r\n");
  }
}

TEST(RecordWalk, WellFramedRecordsOfAnyLengthAreWalked) {
  struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"a length field of 1: no body", omf::RawRec(0x88, 1, "\x00"s) + kHello},
      {"a body of 8192 bytes", omf::Rec(0x88, std::string(8192, 'x')) + kHello},
      {"a checksum that is wrong", omf::RawRec(0x88, 2, "\x01\x55") + kHello},
      {"records after a module end", omf::Modend() + kHello + omf::Modend()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = ListBytes(c.data);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Header("F.OBJ") + kHelloBody);
  }
}

// A file of more than 4 GiB, sparse: 128 KiB of whole records (the program's first read block),
// then zeros, which make no record (a length field of 0), to 4 GiB and 128 KiB. It is opened,
// sized and read as any other file, so it is no object file. A 32-bit build without large-file
// support can't open it (nor, seen through qemu-user, look names up in a 64-bit kernel's
// directories), and one that kept its size in 32 bits would take the end of the first block for
// the end of the file and list it.
TEST(RecordWalk, AFileOver4GiBIsReadLikeAnyOther) {
  static_assert(sizeof(off_t) == 8, "the tests need large-file support too");
  const size_t kBlock = size_t{128} << 10;
  std::string head = omf::Theadr("big");
  while (head.size() < kBlock) {
    head += omf::Rec(0x88, std::string(std::min<size_t>(8192, kBlock - head.size() - 4), 'x'));
  }
  ASSERT_EQ(head.size(), kBlock);
  TempDir dir;
  WriteFile(dir.File("big.obj"), head);
  // The last byte written after a hole: a sparse file, wherever the file system can make one.
  // (Emscripten's truncate drops the high half of a size, its lseek doesn't.)
  const off_t last = (off_t{1} << 32) + off_t{kBlock} - 1;
  int fd = open(dir.File("big.obj").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const bool made = lseek(fd, last, SEEK_SET) == last && write(fd, "", 1) == 1;
  const int err = errno;
  close(fd);
  if (!made) {
    GTEST_SKIP() << "the file system can't hold a sparse file over 4 GiB: " << std::strerror(err);
  }
  RunResult r = ListIn(dir.path, "big");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "NAMLST: 'BIG.OBJ' is not an object file\r\n");
}

TEST(RecordWalk, AnEmptyFileListsTheHeaderOnly) {
  RunResult r = ListBytes("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Header("F.OBJ"));
  EXPECT_EQ(r.err, "");
}

// A regular file that reports a size of 0 but yields bytes, as those of /proc do, is read to its
// end. /proc/self/cmdline is the program's own argument vector, each argument ended by a byte 0:
// an argv[0] of 0x80 '1' and an argument of 48 characters are a THEADR record of length 49 (0x31,
// '1', and the 0), whose body is the argument ('/', 47, is the length of the name after it) and
// whose checksum is the last 0.
TEST(RecordWalk, AFileThatReportsNoSizeIsReadToItsEnd) {
  const std::string arg = "/proc/self" + std::string(30, '/') + "cmdline.";
  ASSERT_EQ(arg.size(), 48u);
  RunOptions opt;
  opt.argv0 = {'\x80', '1'};
  opt.args = {arg};
  RunResult r = RunProgram(opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Header("/PROC/SELF" + std::string(30, '/') + "CMDLINE.") + Marker("THEADR") +
                       Entry(arg.substr(1)));
  // The usual case: a text file of the system is no object file.
  opt = {};
  opt.args = {"/proc/cpuinfo."};
  r = RunProgram(opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "NAMLST: '/PROC/CPUINFO.' is not an object file\r\n");
}

// Standard input given by name when it is a socket, which can't be opened by name: the descriptor
// itself is read. When the parent that shares it left it non-blocking (as Node leaves its own) and
// sends the file only once the program waits for it, the read that finds nothing yet waits, as a
// blocking one would.
TEST(RecordWalk, StandardInputGivenByNameIsReadWhenItIsASocket) {
  for (bool late : {false, true}) {
    for (const char* typed : {"/dev/stdin.", "/dev/fd/0.", "/proc/self/fd/0."}) {
      SCOPED_TRACE(std::string(typed) + (late ? ", non-blocking, sent late" : ""));
      RunOptions opt;
      opt.stdinSocket = kHello;
      opt.stdinNonBlocking = late;
      opt.stdinSentWhenWaiting = late;
      opt.args = {typed};
      RunResult r = RunProgram(opt);
      EXPECT_EQ(r.status, 0) << r.err << r.out;
      std::string shown = typed;
      for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(r.out, Header(shown) + kHelloBody);
    }
  }
}

// Opens the FIFO name in the folder for writing (waiting for the reader), writes data and closes
// it.
void FeedFifo(const Folder& folder, const std::string& name, const std::string& data) {
  int fd = folder.Open(name, O_WRONLY);
  if (fd < 0) return;
  ssize_t w = write(fd, data.data(), data.size());
  (void)w;
  close(fd);
}

TEST(RecordWalk, InputFromAFifoIsReadToItsEnd) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::string data;
  for (int i = 0; i < 3000; ++i) data += omf::Lnames({"n" + std::to_string(10000 + i)});
  Folder folder(dir);
  std::thread feeder(FeedFifo, std::cref(folder), "pipe", data);
  RunResult r = ListIn(dir.path, "pipe.");
  feeder.join();
  EXPECT_EQ(r.status, 0) << r.err;
  std::string want = Header("PIPE.") + Marker("LNAMES");
  for (int i = 0; i < 3000; ++i) want += Entry("n" + std::to_string(10000 + i));
  EXPECT_EQ(r.out, want);
}

}  // namespace
