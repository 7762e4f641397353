// namlst.exe as a Windows user meets it: the command line as the C run-time splits it, names found
// by the file system, a pipe as the object file, standard output on a pipe, a file or a device, and
// Ctrl-C while the program waits. (The listing cases and the fixtures run here too, from
// listing_test.cpp and fixtures_test.cpp.)
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "breaks_on_file.h"
#include "expect.h"
#include "failing_reads.h"
#include "failing_writes.h"
#include "runtime/host.h"
#include "win_process.h"

using namespace std::string_literals;
using expect::Entry;
using expect::Header;
using expect::IsPrefixOf;
using expect::kHello;
using expect::kHelloBody;
using expect::Marker;

namespace {

// LNAMES records of n names that sort as they are made: N00000, N00001, ...
std::string Names(int n) {
  return omf::LnamesRecords(expect::Numbered(n));
}

// The listing of the file of them alone, and their section of it.
std::string NamesListing(const std::string& shown, int n) {
  expect::Names names;
  names[1] = expect::Numbered(n);
  return expect::Listing(shown, names);
}
std::string NamesSection(int n) {
  return NamesListing("", n).substr(Header("").size());
}

// A named pipe of the test's own, \\.\pipe\namlst-PID-N.obj; typed without its extension, the
// program gives it ".OBJ" (the last dot is followed by a backslash) and finds it whatever the case.
struct NamedPipe {
  static constexpr DWORD kBuffer = 4096;  // what each way holds
  std::string typed;
  DWORD access;
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit NamedPipe(DWORD serverAccess) : access(serverAccess) {
    static int serial = 0;
    typed = "\\\\.\\pipe\\namlst-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++serial);
    h = CreateNamedPipeA((typed + ".obj").c_str(), serverAccess, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                         kBuffer, kBuffer, 0, nullptr);
  }
  ~NamedPipe() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  std::string Shown() const {
    std::string s = typed + ".OBJ";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }
  // Waits for the program to open its end (or for Release below).
  bool Connect() { return ConnectNamedPipe(h, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED; }
  // Frees a Connect that still waits, should the program have ended without opening the pipe.
  void Release() {
    DWORD client = access == PIPE_ACCESS_OUTBOUND ? GENERIC_READ : GENERIC_WRITE;
    HANDLE c = CreateFileA((typed + ".obj").c_str(), client, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (c != INVALID_HANDLE_VALUE) CloseHandle(c);
  }
  void Send(const std::string& data) {
    DWORD n;
    for (size_t off = 0; off < data.size(); off += n) {
      if (!WriteFile(h, data.data() + off, static_cast<DWORD>(data.size() - off), &n, nullptr)) {
        return;
      }
    }
  }
  // The bytes that the client has written and the server not yet read.
  DWORD Held() const {
    DWORD n = 0;
    return PeekNamedPipe(h, nullptr, 0, nullptr, &n, nullptr) ? n : 0;
  }
  std::string ReceiveAll() {
    std::string got;
    char buf[4096];
    DWORD n;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
    return got;
  }
};

// ---- The command line
// ----------------------------------------------------------------------------

// The command line after the program's name, as typed, and what the user gets: the listing of
// the file named, or the usage screen.
TEST(CommandLine, QuotesGroupAndBlanksSeparateAsTheCRunTimeSplits) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("sub dir"));
  for (const char* f : {"my file.obj", "sub dir/hello.obj", "a.obj"})
    WriteFile(dir.File(f), kHello);
  struct {
    const char* tail;
    const char* shown;  // the header's name, or null for the usage screen
  } cases[] = {
      {"\"my file\"", "MY FILE.OBJ"},
      {"\"my \"file", "MY FILE.OBJ"},  // a quote opens and closes anywhere in an argument
      {"  a  ", "A.OBJ"},              // runs of blanks separate, around the argument too
      {"\"sub dir\\\\\"hello", "SUB DIR\\HELLO.OBJ"},  // two backslashes before a quote are one
      {"sub\" dir\\hello\"", "SUB DIR\\HELLO.OBJ"},
      {"my file", nullptr},  // two arguments
      {"a a", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    RunOptions opt;
    opt.cwd = dir.path;
    RunResult r = RunCommandLine(c.tail, opt);
    EXPECT_EQ(r.status, c.shown ? 0 : 1);
    if (c.shown) {
      EXPECT_EQ(r.out, Header(c.shown) + kHelloBody);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(IsPrefixOf("NAMLST - Object Symbol Lister, Version ", r.err)) << r.err;
    }
  }
}

// The usage screen names the documentation that the zip for Windows users holds beside namlst.exe,
// not the manual page and README of the Linux program.
TEST(CommandLine, TheUsageScreenNamesTheReadmeBesideTheProgram) {
  RunResult r = RunCommandLine("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expect::UsageScreen("Its documentation is README.txt, beside namlst.exe."));
}

// ---- Finding and opening the file --------------------------------------------------------------

// Each file's translator name is its name on disk, so that the listing shows which file was found.
TEST(Names, TheFileSystemFindsThemWhateverTheirCase) {
  TempDir dir;
  for (const char* f : {"lower.obj", "MiXeD.oBj", "dot.x", "Sub/deep/nested.obj", "noext",
                        "obj.dir/test.obj", ".hidden"}) {
    std::filesystem::path p = std::filesystem::path(dir.path) / f;
    std::filesystem::create_directories(p.parent_path());
    WriteFile(p.string(), omf::Theadr(f));
  }
  std::string full = std::filesystem::absolute(dir.File("lower")).make_preferred().string();
  std::string fullShown = full + ".OBJ";
  for (char& c : fullShown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    std::string typed, shown, found;
  } cases[] = {
      {"lower", "LOWER.OBJ", "lower.obj"},
      {"Mixed.Obj", "MIXED.OBJ", "MiXeD.oBj"},
      {"dot.x", "DOT.X", "dot.x"},
      {"sub\\deep\\nested", "SUB\\DEEP\\NESTED.OBJ", "Sub/deep/nested.obj"},
      {"sub/deep/nested", "SUB/DEEP/NESTED.OBJ", "Sub/deep/nested.obj"},
      {"nodir\\..\\lower", "NODIR\\..\\LOWER.OBJ", "lower.obj"},  // nodir need not exist
      {"noext.", "NOEXT.", "noext"},  // the system drops a name's last dot
      {"obj.dir\\test", "OBJ.DIR\\TEST.OBJ", "obj.dir/test.obj"},
      {".hidden", ".HIDDEN", ".hidden"},  // a dot at the start begins the extension
      {full, fullShown, "lower.obj"},     // a whole path, with its drive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    RunResult r = ListIn(dir.path, c.typed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Header(c.shown) + Marker("THEADR") + Entry(c.found));
  }
}

// Names as typed on the command line that name nothing that can be read as a byte stream: a
// missing file, a directory, a pipe that no one serves. Each argument is cut at 255 characters, and
// no wildcard is expanded.
TEST(Names, WhatCantBeReadAsAByteStreamIsNotFound) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("adir"));
  std::filesystem::create_directory(dir.File("bdir.obj"));
  WriteFile(dir.File("x.obj"), kHello);
  const std::pair<std::string, std::string> cases[] = {
      {"missing", "MISSING.OBJ"},
      {"adir.", "ADIR."},
      {"bdir", "BDIR.OBJ"},
      {"nodir\\missing", "NODIR\\MISSING.OBJ"},
      {"\\\\.\\pipe\\namlst-none", "\\\\.\\PIPE\\NAMLST-NONE.OBJ"},
      {"*.obj", "*.OBJ"},
      {"\"\"", ".OBJ"},
      {"\"   \"", "   .OBJ"},
      {std::string(300, 'a'), std::string(255, 'A')},
  };
  for (const auto& [tail, shown] : cases) {
    SCOPED_TRACE(tail.substr(0, 40));
    RunOptions opt;
    opt.cwd = dir.path;
    RunResult r = RunCommandLine(tail, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ("NAMLST:  Can't find '" + shown + "'").substr(0, 255) + "\r\n");
  }
}

// A file whose name is given as UTF-16: the names that the ANSI code page can't hold.
void WriteFileW(const std::wstring& path, const std::string& data) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
  CloseHandle(h);
}

// The code page the tests run under: 1252 (under Wine, from the LC_ALL=C.UTF-8 that the build
// gives them), or the one that NAMLST_CODE_PAGE names: the name tests run again under each of the
// locales that the build makes for code pages 932, 936, 949 and 950.
UINT TestCodePage() {
  const char* cp = std::getenv("NAMLST_CODE_PAGE");
  return cp != nullptr ? static_cast<UINT>(std::strtoul(cp, nullptr, 10)) : 1252u;
}

// Names typed with characters that the ANSI code page holds and that it doesn't, each beside a
// file whose name looks like it: the program opens the file typed, or can't find it; never the
// look-alike. A look-alike is the code page's best fit for a character it can't hold; or, in a
// double-byte code page, the character whose bytes the upper-casing of a-z makes of the typed
// one's, byte by byte (ビ is 0x83 0x72 in code page 932, and 0x83 0x52 is コ), or the one whose
// bytes it makes the typed one's. The heading and the message show the name as the program's rule
// made it, in the code page: "?" for each character it can't hold, the character's own bytes where
// it can, a-z upper-cased byte by byte wherever they stand (ビ shows as コ, as on DOS).
TEST(Names, InEveryCodePageTheFileTypedIsOpenedOrNone) {
  ASSERT_EQ(GetACP(), TestCodePage()) << "the code page of the tests' locale";
  const struct {
    UINT codePage;
    std::wstring typed, file, lookAlike;  // the file typed and its look-alike (none: empty)
    std::string shown;
  } rows[] = {
      {1252, L"\uFF41", L"\uFF41.obj", L"a.obj", "?.OBJ"},                    // fullwidth a
      {1252, L"\u015D", L"\u015D.obj", L"s.obj", "?.OBJ"},                    // s circumflex
      {1252, L"\u540D\u524D", L"\u540D\u524D.obj", L"", "??.OBJ"},            // CJK
      {1252, L"\U0001D41A", L"\U0001D41A.obj", L"a.obj", "??.OBJ"},           // two UTF-16 units
      {1252, L"\u00E9", L"\u00E9.obj", L"e.obj", "\xE9.OBJ"},                 // in the code page
      {1252, L"\uFF42ig", L"\uFF42ig.obj", L"big.obj", "?IG.OBJ"},            // a-z around it
      {1252, L"caf\u00E9\u540D.x", L"caf\u00E9\u540D.x", L"", "CAF\xE9?.X"},  // extension typed
      // Japanese: ビ 83 72 and ヒ 83 71 (their second bytes r and q) beside コ 83 52 and ゲ 83 51;
      // ア 83 41 (A, which the rule leaves) beside ヂ 83 61, which the rule makes ア; half-width ｱ
      // B1 (one byte) beside ア; fullwidth ａ 82 81 beside a; ソ 83 5C, whose second byte counts
      // as a backslash in the search for the extension, as on DOS, so that .OBJ is added.
      {932, L"\u30D3", L"\u30D3.obj", L"\u30B3.obj", "\x83R.OBJ"},
      {932, L"\u30D2", L"\u30D2.obj", L"\u30B2.obj", "\x83Q.OBJ"},
      {932, L"\u30A2", L"\u30A2.obj", L"\u30C2.obj", "\x83\x41.OBJ"},
      {932, L"\uFF71", L"\uFF71.obj", L"\u30A2.obj", "\xB1.OBJ"},
      {932, L"\uFF41", L"\uFF41.obj", L"a.obj", "\x82\x81.OBJ"},
      {932, L"a\u30D3b\u30D2", L"a\u30D3b\u30D2.obj", L"a\u30B3b\u30B2.obj", "A\x83RB\x83Q.OBJ"},
      {932, L"\u30D3\u30A2.x", L"\u30D3\u30A2.x", L"\u30B3\u30A2.x", "\x83R\x83\x41.X"},
      {932, L"x.\u30BD", L"x.\u30BD.obj", L"x.\u30BD", "X.\x83\\.OBJ"},
      {932, L"\u015D\u30D3", L"\u015D\u30D3.obj", L"s\u30D3.obj", "?\x83R.OBJ"},  // outside it
      // Simplified Chinese: 說 D5 66 and 時 95 72 beside 誇 D5 46 and 昍 95 52; 馬 F1 52 beside
      // 駌 F1 72; 乗 81 5C.
      {936, L"\u8AAA", L"\u8AAA.obj", L"\u8A87.obj", "\xD5\x46.OBJ"},
      {936, L"\u6642", L"\u6642.obj", L"\u660D.obj", "\x95R.OBJ"},
      {936, L"\u99AC", L"\u99AC.obj", L"\u99CC.obj", "\xF1R.OBJ"},
      {936, L"a\u8AAAb\u6642", L"a\u8AAAb\u6642.obj", L"a\u8A87b\u660D.obj",
       "A\xD5\x46\x42\x95R.OBJ"},
      {936, L"x.\u4E57", L"x.\u4E57.obj", L"x.\u4E57", "X.\x81\\.OBJ"},
      {936, L"\u015D\u8AAA", L"\u015D\u8AAA.obj", L"s\u8AAA.obj", "?\xD5\x46.OBJ"},
      // Korean: 갵 81 61 beside 갂 81 41, and the other way round; 한 C7 D1.
      {949, L"\uAC35", L"\uAC35.obj", L"\uAC02.obj", "\x81\x41.OBJ"},
      {949, L"\uAC02", L"\uAC02.obj", L"\uAC35.obj", "\x81\x41.OBJ"},
      {949, L"\uD55C\uAC35a", L"\uD55C\uAC35a.obj", L"\uD55C\uAC02a.obj",
       "\xC7\xD1\x81\x41\x41.OBJ"},
      {949, L"\u015D\uAC35", L"\u015D\uAC35.obj", L"s\uAC35.obj", "?\x81\x41.OBJ"},
      // Traditional Chinese: 千 A4 64 and 這 B3 6F beside 乃 A4 44 and 袞 B3 4F, and 乃 beside 千;
      // 許 B3 5C.
      {950, L"\u5343", L"\u5343.obj", L"\u4E43.obj", "\xA4\x44.OBJ"},
      {950, L"\u9019", L"\u9019.obj", L"\u889E.obj", "\xB3O.OBJ"},
      {950, L"\u4E43", L"\u4E43.obj", L"\u5343.obj", "\xA4\x44.OBJ"},
      {950, L"a\u5343b\u9019", L"a\u5343b\u9019.obj", L"a\u4E43b\u889E.obj",
       "A\xA4\x44\x42\xB3O.OBJ"},
      {950, L"x.\u8A31", L"x.\u8A31.obj", L"x.\u8A31", "X.\xB3\\.OBJ"},
      {950, L"\u015D\u5343", L"\u015D\u5343.obj", L"s\u5343.obj", "?\xA4\x44.OBJ"},
  };
  int ran = 0;
  for (const auto& c : rows) {
    if (c.codePage != GetACP()) continue;
    ++ran;
    SCOPED_TRACE(c.shown);
    TempDir dir;
    const std::wstring at = Widen(dir.path) + L"\\";
    if (!c.lookAlike.empty()) WriteFileW(at + c.lookAlike, omf::Theadr("look-alike"));
    RunOptions opt;
    opt.cwd = dir.path;
    RunResult r = RunCommandLineW(c.typed, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, expect::CantFind(c.shown));

    WriteFileW(at + c.file, omf::Theadr("typed"));
    r = RunCommandLineW(c.typed, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Header(c.shown) + Marker("THEADR") + Entry("typed"));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_GT(ran, 0) << "no names for code page " << GetACP();
  // Cut at 255 bytes of the code page's form, as a name in it is: a character outside it (in 1252
  // the fullwidth a, which the others hold) is one byte there.
  const wchar_t outside = GetACP() == 1252 ? L'\uFF41' : L'\u015D';
  TempDir dir;
  RunOptions opt;
  opt.cwd = dir.path;
  RunResult r = RunCommandLineW(std::wstring(300, outside), opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, ("NAMLST:  Can't find '" + std::string(255, '?')).substr(0, 255) + "\r\n");
}

// A name cut at 255 bytes of the code page's form just after a character that the code page can't
// hold (in 1252 the fullwidth a, whose best fit there is a; in the others, which hold that, s with
// a circumflex, whose best fit is s): the program opens the file typed up to the cut (without an
// extension, for which no room is left), with its a-z upper-cased; never the look-alike of that
// character, nor the file that the whole argument names.
TEST(Names, CutAt255OutsideTheCodePageTheFileTypedIsOpened) {
  ASSERT_EQ(GetACP(), TestCodePage()) << "the code page of the tests' locale";
  const bool cp1252 = GetACP() == 1252;
  const std::wstring outside = cp1252 ? L"\uFF41" : L"\u015D", fit = cp1252 ? L"a" : L"s";
  std::wstring dirs;  // 254 characters: "sub0123456\\" 23 times, and "x"
  for (int i = 0; i < 23; ++i) dirs += L"sub0123456\\";
  dirs += L"x";
  ASSERT_EQ(dirs.size(), 254u);
  const std::wstring typed = dirs + outside + L"bc";  // the character outside is the 255th
  std::string shown;
  for (wchar_t c : dirs) shown += static_cast<char>(c >= L'a' && c <= L'z' ? c - 32 : c);
  shown += "?";
  TempDir dir;
  const std::wstring at = Widen(dir.path) + L"\\";
  std::filesystem::create_directories(std::filesystem::path(at + dirs).parent_path());
  WriteFileW(at + dirs + fit, omf::Theadr("look-alike"));
  WriteFileW(at + typed + L".obj", omf::Theadr("uncut"));
  RunOptions opt;
  opt.cwd = dir.path;
  RunResult r = RunCommandLineW(typed, opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ("NAMLST:  Can't find '" + shown).substr(0, 255) + "\r\n");

  WriteFileW(at + dirs + outside, omf::Theadr("typed"));
  r = RunCommandLineW(typed, opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Header(shown) + Marker("THEADR") + Entry("typed"));
  EXPECT_EQ(r.err, "");
}

// A name of exactly 255 bytes of the code page's form that ends inside a double-byte character:
// the argument is 23 folders of five letters whose second bytes are a-z (ビ in code page 932), a
// file x, then a double-byte character whose first byte is the 255th. The program's name ends with
// that first byte alone, read as the system reads it in an ANSI call (under Wine, U+30FB in code
// page 932 and "?" in the others); the letters before it are opened as typed. Never opened: the
// same with the letters that upper-casing their second bytes makes (コ), the name with that
// character whole, or the file that the whole argument names. Run under the double-byte code
// pages alone.
TEST(DoubleByteNames, CutAt255InsideACharacterTheFileTypedIsOpened) {
  ASSERT_EQ(GetACP(), TestCodePage()) << "the code page of the tests' locale";
  const struct {
    UINT codePage;
    std::wstring letter, lookAlike, cut;  // the letter, what its folded bytes are, the cut one
    std::string bytes;                    // the letter in the code page
  } rows[] = {
      {932, L"\u30D3", L"\u30B3", L"\u30D2", "\x83r"},     // ビ, コ; ヒ
      {936, L"\u8AAA", L"\u8A87", L"\u6642", "\xD5\x66"},  // 說, 誇; 時
      {949, L"\uAC35", L"\uAC02", L"\uD55C", "\x81\x61"},  // 갵, 갂; 한
      {950, L"\u5343", L"\u4E43", L"\u9019", "\xA4\x64"},  // 千, 乃; 這
  };
  const auto row = std::find_if(std::begin(rows), std::end(rows),
                                [](const auto& c) { return c.codePage == GetACP(); });
  if (row == std::end(rows)) GTEST_SKIP() << "code page " << GetACP() << " is single-byte";
  std::string cutBytes(8, '\0');
  cutBytes.resize(static_cast<size_t>(
      WideCharToMultiByte(CP_ACP, 0, row->cut.data(), 1, cutBytes.data(), 8, nullptr, nullptr)));
  ASSERT_EQ(cutBytes.size(), 2u);
  ASSERT_EQ(Widen(row->bytes), row->letter);
  std::wstring dirs, lookAlikeDirs;  // 254 bytes: 23 folders of 11 bytes each, and x
  std::string shown;
  for (int i = 0; i < 23; ++i) {
    for (int k = 0; k < 5; ++k) {
      dirs += row->letter;
      lookAlikeDirs += row->lookAlike;
      shown += expect::Folded(row->bytes);
    }
    dirs += L"\\";
    lookAlikeDirs += L"\\";
    shown += "\\";
  }
  dirs += L"x";
  lookAlikeDirs += L"x";
  shown += "X" + cutBytes.substr(0, 1);
  ASSERT_EQ(shown.size(), 255u);
  ASSERT_EQ(Widen(expect::Folded(row->bytes)), row->lookAlike);
  const std::wstring cutRead = Widen(cutBytes.substr(0, 1));  // the first byte alone
  const std::wstring typed = dirs + row->cut + L"bc";
  TempDir dir;
  const std::wstring at = Widen(dir.path) + L"\\";
  std::filesystem::create_directories(std::filesystem::path(at + dirs).parent_path());
  std::filesystem::create_directories(std::filesystem::path(at + lookAlikeDirs).parent_path());
  const bool nameable = cutRead.find(L'?') == std::wstring::npos;  // no file name holds "?"
  if (nameable) WriteFileW(at + lookAlikeDirs + cutRead, omf::Theadr("look-alike"));
  WriteFileW(at + dirs + row->cut, omf::Theadr("whole"));
  WriteFileW(at + typed + L".obj", omf::Theadr("uncut"));
  RunOptions opt;
  opt.cwd = dir.path;
  RunResult r = RunCommandLineW(typed, opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, ("NAMLST:  Can't find '" + shown).substr(0, 255) + "\r\n");

  if (!nameable) return;
  WriteFileW(at + dirs + cutRead, omf::Theadr("typed"));
  r = RunCommandLineW(typed, opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Header(shown) + Marker("THEADR") + Entry("typed"));
  EXPECT_EQ(r.err, "");
}

// The null device reads as an empty byte stream, with or without an extension.
TEST(Names, TheNullDeviceListsNothing) {
  for (const char* typed : {"nul", "NUL.OBJ"}) {
    SCOPED_TRACE(typed);
    TempDir dir;
    RunResult r = ListIn(dir.path, typed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Header("NUL.OBJ"));
  }
}

// Opened for reading only, sharing the file with readers and writers: a read-only file, and one
// that another program holds open for writing, are listed.
TEST(Names, AFileThatIsReadOnlyOrOpenForWritingIsListed) {
  TempDir dir;
  WriteFile(dir.File("ro.obj"), kHello);
  ASSERT_TRUE(SetFileAttributesA(dir.File("ro.obj").c_str(), FILE_ATTRIBUTE_READONLY));
  RunResult r = ListIn(dir.path, "ro");
  SetFileAttributesA(dir.File("ro.obj").c_str(), FILE_ATTRIBUTE_NORMAL);  // for the clean-up
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Header("RO.OBJ") + kHelloBody);

  WriteFile(dir.File("busy.obj"), kHello);
  HANDLE writer =
      CreateFileA(dir.File("busy.obj").c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  r = ListIn(dir.path, "busy");
  CloseHandle(writer);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Header("BUSY.OBJ") + kHelloBody);
}

// A disk file that reports a size of 0 but holds bytes, as those of Wine's Z:\proc do, is read
// until it yields no more: /proc/cpuinfo is not an object file.
TEST(Names, AFileThatReportsSize0IsReadAhead) {
  if (!UnderWine()) GTEST_SKIP() << "no disk file that reports 0 and holds bytes, outside Wine";
  RunOptions opt;
  opt.args = {"Z:\\proc\\cpuinfo."};
  RunResult r = RunProgram(opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expect::NotAnObjectFile("Z:\\PROC\\CPUINFO."));
}

// ---- A pipe as the object file -----------------------------------------------------------------

// Far more than one read block, through a pipe whose writer then goes: its end is found by reading
// ahead, and the pipe's closing is that end, whether its writer disconnects it or closes its
// handle.
TEST(PipeInput, IsReadToItsEnd) {
  const int n = 40000;  // about 280 KiB
  for (bool closes : {false, true}) {
    SCOPED_TRACE(closes ? "the writer closes its handle" : "the writer disconnects");
    NamedPipe pipe(PIPE_ACCESS_OUTBOUND);
    ASSERT_NE(pipe.h, INVALID_HANDLE_VALUE);
    std::thread writer([&] {
      if (!pipe.Connect()) return;
      pipe.Send(Names(n));
      FlushFileBuffers(pipe.h);  // until the program has read it all
      if (closes) {
        CloseHandle(pipe.h);
        pipe.h = INVALID_HANDLE_VALUE;
      } else {
        DisconnectNamedPipe(pipe.h);
      }
    });
    RunOptions opt;
    opt.args = {pipe.typed};
    RunResult r = RunProgram(opt);
    pipe.Release();
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == NamesListing(pipe.Shown(), n)) << r.out.substr(0, 300);
    EXPECT_EQ(r.err, "");
  }
}

// Ctrl-C while the program waits for the rest of a record: 255 and nothing on either output. When
// the program was started with Ctrl-C ignored, it takes no notice: the rest comes, and the
// listing is whole.
TEST(PipeInput, CtrlCWhileAReadWaitsEndsWith255AndNoMessage) {
  const std::string first = omf::Theadr("slow") + Names(100);
  const std::string last = omf::Lnames({"ZZ_AFTER"});
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "Ctrl-C ignored at start" : "Ctrl-C taken");
    NamedPipe pipe(PIPE_ACCESS_OUTBOUND);
    ASSERT_NE(pipe.h, INVALID_HANDLE_VALUE);
    std::atomic<bool> fed{false}, sent{false}, done{false};
    std::thread writer([&] {
      if (!pipe.Connect()) return;
      pipe.Send(first + last.substr(0, 4));
      FlushFileBuffers(pipe.h);  // until the program has read it all: it then waits for the rest
      fed = true;
      while (!sent && !done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (ignored && !done) {
        pipe.Send(last.substr(4));
        FlushFileBuffers(pipe.h);
      } else {
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      DisconnectNamedPipe(pipe.h);
    });
    RunOptions opt;
    opt.args = {pipe.typed};
    opt.sigintIgnored = ignored;
    opt.sigintWhen = [&](const std::string&) { return fed.load(); };
    opt.afterSigint = [&] { sent = true; };
    opt.killAfterSigintMs = 1500;  // the waiting read is cancelled, not waited out
    opt.timeoutMs = 30000;
    RunResult r = RunProgram(opt);
    done = true;
    pipe.Release();
    writer.join();
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, ignored ? 0 : 255);
    std::string whole = Header(pipe.Shown()) + Marker("THEADR") + Entry("slow") +
                        NamesSection(100) + Entry("ZZ_AFTER");
    EXPECT_TRUE(r.out == (ignored ? whole : "")) << r.out.substr(0, 300);
    EXPECT_EQ(r.err, "");
  }
}

// ---- A read that fails --------------------------------------------------------------------------

// A failing read of the object file, wherever it comes, and a failing query of its size: the
// Windows error code as the status, whole (a Windows status holds 32 bits), and the same number
// in the default report, in as many digits as it needs: ERROR_NETNAME_DELETED (64), as a file on
// a share that has gone gives it, is 064; ERROR_IO_DEVICE (1117) is 1117.
TEST(FailingRead, EndsTheRunWithTheErrorCodeAndTheDefaultReport) {
  failing_reads::CheckTable({ERROR_NETNAME_DELETED, ERROR_IO_DEVICE});
}

// ---- A write that fails -------------------------------------------------------------------------

// A failing write to standard output, at the first block, a middle one and the last: a full disk
// (ERROR_DISK_FULL, or ERROR_HANDLE_DISK_FULL, as a file at a volume's size limit gives it) ends
// the run with 101, a pipe whose reader has gone (ERROR_NO_DATA, ERROR_BROKEN_PIPE, and Wine's
// ERROR_PIPE_NOT_CONNECTED) with 141, and another failure with its code, whole, and the default
// report: ERROR_WRITE_FAULT (29), ERROR_IO_DEVICE (1117).
TEST(FailingWrite, EndsTheRunAsItsErrorSays) {
  using failing_writes::Means;
  failing_writes::CheckTable({{ERROR_DISK_FULL, Means::DiskFull},
                              {ERROR_HANDLE_DISK_FULL, Means::DiskFull},
                              {ERROR_NO_DATA, Means::ReaderGone},
                              {ERROR_BROKEN_PIPE, Means::ReaderGone},
                              {ERROR_PIPE_NOT_CONNECTED, Means::ReaderGone},
                              {ERROR_WRITE_FAULT, Means::Other},
                              {ERROR_IO_DEVICE, Means::Other}});
}

// ---- Standard output ---------------------------------------------------------------------------

TEST(Output, AFileOrTheNullDeviceTakesTheListingWhole) {
  TempDir dir;
  WriteFile(dir.File("many.obj"), Names(500));
  RunOptions opt;
  opt.stdoutPath = dir.File("listing.txt");
  RunResult r = ListIn(dir.path, "many", opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFile(opt.stdoutPath) == NamesListing("MANY.OBJ", 500));
  opt.stdoutPath = "NUL";
  r = ListIn(dir.path, "many", opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// Standard output that can't take the listing: a pipe whose reader has gone ends the run quietly
// with 141, as on POSIX; a closed handle with its error number, 6 (ERROR_INVALID_HANDLE), and the
// default report, which goes nowhere. A listing that fits one block meets the failure only as the
// run ends, with the same status.
TEST(Output, AClosedPipeOrHandleEndsTheRunWithItsStatus) {
  TempDir dir;
  WriteFile(dir.File("many.obj"), Names(500));
  WriteFile(dir.File("small.obj"), omf::Theadr("x"));
  RunOptions gone, closed;
  gone.stdoutReaderGone = true;
  closed.closeStdout = true;
  struct {
    const char* what;
    const char* file;
    RunOptions opt;
    int status;
  } cases[] = {
      {"reader gone", "many", gone, 141},
      {"reader gone, one block", "small", gone, 141},
      {"closed", "many", closed, ERROR_INVALID_HANDLE},
      {"closed, one block", "small", closed, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = ListIn(dir.path, c.file, c.opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
  }
}

// A full disk, as Wine gives it for the Unix device /dev/full (ERROR_DISK_FULL): 101. On standard
// error, with the usage screen, the report "Disk full" follows on standard output.
TEST(Output, AFullDiskEndsTheRunWith101) {
  if (!UnderWine()) GTEST_SKIP() << "no device that is always full, outside Wine";
  TempDir dir;
  WriteFile(dir.File("many.obj"), Names(500));
  WriteFile(dir.File("small.obj"), omf::Theadr("x"));
  for (const char* file : {"many", "small"}) {
    SCOPED_TRACE(file);
    RunOptions opt;
    opt.stdoutPath = "Z:\\dev\\full";
    RunResult r = ListIn(dir.path, file, opt);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err, "");
  }
  RunOptions opt;
  opt.stderrPath = "Z:\\dev\\full";
  RunResult r = RunProgram(opt);
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.out, "Disk full\r\n");
}

// Ctrl-C while the listing is written into a pipe that is not being read, once the pipe is full,
// so that the program waits in a write: 255; the pipe holds the start of the listing and no
// message.
TEST(Output, CtrlCWhileAWriteWaitsEndsWith255) {
  const int n = 20000;  // about 700 KiB of listing, far more than the pipe holds
  TempDir dir;
  WriteFile(dir.File("big.obj"), Names(n));
  NamedPipe pipe(PIPE_ACCESS_INBOUND);
  ASSERT_NE(pipe.h, INVALID_HANDLE_VALUE);
  RunOptions opt;
  opt.stdoutPath = pipe.typed + ".obj";
  opt.sigintWhen = [&](const std::string&) { return pipe.Held() >= NamedPipe::kBuffer; };
  opt.killAfterSigintMs = 1500;  // the waiting write is cancelled, not waited out
  opt.timeoutMs = 30000;
  RunResult r = ListIn(dir.path, "big", opt);
  std::string got = pipe.ReceiveAll();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "");
  const std::string full = NamesListing("BIG.OBJ", n);
  EXPECT_TRUE(IsPrefixOf(got, full)) << "not the start of the listing";
  EXPECT_LT(got.size(), full.size()) << "the listing was not interrupted";
}

// ---- A break that lands just before a call -----------------------------------------------------

// A Ctrl-C raised by the seamed program just after the layer's check and before a call, or just
// after a write, once it has landed: the run ends at once with 255 (the read waits on a pipe that
// sends nothing). What is still buffered for standard output is written as it is closed where no
// write can wait, on a disk file: the block whose write the break cut short, or after a write the
// rest of the line that filled the block, as a break is checked at the start of each line and
// before each block is written out. On a pipe, where a write could wait, it is dropped. In the
// report's window, as a run ends with another status, the break ends it with 255 and no report of
// its own, whether it lands before the report's write or after it (on a file that a seam has the
// layer take for a device, the report is written at once, before its error location is cleared).
TEST(Breaks, JustBeforeACallEndsWith255AtOnce) {
  const int n = 100;
  const std::string full = NamesListing("F.OBJ", n);
  const size_t blocks = full.size() / 128 * 128;
  ASSERT_NE(blocks, full.size());
  // The line during which the first block is written out, and which goes on past it.
  const size_t lineEnd = full.find('\n', 127) + 1;
  ASSERT_GT(lineEnd, 128u);
  ASSERT_LT(lineEnd, 256u);
  const std::string line = full.substr(0, lineEnd);
  const std::string tooLong = "Record size too large to process\r\n";
  enum Input { kNames, kPipe, kTooLong };
  const struct {
    const char* seam;
    Input input;
    bool toFile;  // else standard output is a pipe
    std::string out;
  } cases[] = {
      {"break-before=open", kNames, true, ""},
      {"break-before=read", kPipe, true, ""},
      {"break-before=write", kNames, true, full.substr(0, 128)},
      {"break-before=last", kNames, true, full},
      {"break-after=write", kNames, true, line},
      {"break-before=write", kNames, false, ""},
      {"break-before=last", kNames, false, full.substr(0, blocks)},
      {"break-after=write", kNames, false, full.substr(0, 128)},
      {"break-before=report", kTooLong, true, tooLong},
      {"break-after=report", kTooLong, true, tooLong},
      {"device-writes=128,break-before=report", kTooLong, true, tooLong},
      // ERROR_DISK_FULL (112): "Disk full"; ERROR_IO_DEVICE (1117): the default report.
      {"write-fails=1:112:1,device-writes=128,break-before=report", kNames, true, "Disk full\r\n"},
      {"write-fails=1:112:1,device-writes=128,break-after=report", kNames, true, "Disk full\r\n"},
      {"read-fails=0:1117,break-before=report", kNames, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seam) + (c.toFile ? " to a file" : " to a pipe"));
    TempDir dir;
    WriteFile(dir.File("f.obj"), c.input == kTooLong ? omf::PastTheBuffer() : Names(n));
    NamedPipe pipe(PIPE_ACCESS_OUTBOUND);
    ASSERT_NE(pipe.h, INVALID_HANDLE_VALUE);
    std::atomic<bool> done{false};
    std::thread server;
    if (c.input == kPipe) {
      server = std::thread([&] {
        if (pipe.Connect()) {
          while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        DisconnectNamedPipe(pipe.h);
      });
    }
    RunOptions opt;
    opt.exe = NAMLST_SEAMED_BIN;
    opt.args = {c.seam, c.input == kPipe ? pipe.typed : "f"};
    opt.cwd = dir.path;
    if (c.toFile) opt.stdoutPath = dir.File("out.txt");
    opt.raisesBreak = true;
    opt.timeoutMs = 10000;
    RunResult r = RunProgram(opt);
    done = true;
    if (server.joinable()) {
      pipe.Release();
      server.join();
    }
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255);
    const std::string out = c.toFile ? ReadFile(opt.stdoutPath) : r.out;
    EXPECT_TRUE(out == c.out) << out.size() << " bytes, not " << c.out.size();
    EXPECT_EQ(r.err, "");
  }
}

// A real Ctrl-C at many moments while a long listing goes to a disk file: the file holds the start
// of the listing with what was buffered at the break written once (breaks_on_file.h).
TEST(Breaks, WhileTheListingGoesToAFileLeavesItsStartWrittenOnce) {
  breaks_on_file::CheckMoments();
}

// The handles that take every write at once, where a break writes out what is still buffered for
// standard output: a disk file and NUL. A write to a pipe or the console may wait.
TEST(Breaks, OnlyADiskFileAndNulTakeEveryWriteAtOnce) {
  TempDir dir;
  WriteFile(dir.File("f"), "");
  HANDLE pipeRead = nullptr, pipeWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&pipeRead, &pipeWrite, nullptr, 0));
  auto create = [](const std::string& name) {
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  HANDLE console = create("CONOUT$");
  if (console == INVALID_HANDLE_VALUE) {
    FreeConsole();  // as the runner gives the program a console of its own
    if (AllocConsole()) console = create("CONOUT$");
  }
  const struct {
    const char* what;
    HANDLE h;
    bool mayWait;
  } cases[] = {
      {"a disk file", create(dir.File("f")), false},
      {"NUL", create("NUL"), false},
      {"a pipe", pipeWrite, true},
      {"the console", console, true},
  };
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(c.h, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, c.h);
    const bool mayWait = HostMayWait(1);
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    EXPECT_EQ(mayWait, c.mayWait);
    CloseHandle(c.h);
  }
  CloseHandle(pipeRead);
}

// ---- Memory ------------------------------------------------------------------------------------

// The default report of a fatal error locates it from the start of the program's image, so that
// the place is the same from run to run wherever the system loads the image.
TEST(Memory, HeapExhaustedIsReportedAtTheSamePlaceEveryRun) {
  RunOptions opt;
  opt.exe = NAMLST_CAPPED_BIN;
  opt.args = {"4000", "f"};
  std::vector<std::string> reports;
  for (int run = 0; run < 2; ++run) {
    RunResult r = ListBytes(Names(500), opt);
    EXPECT_EQ(r.status, 203);
    EXPECT_EQ(r.err, "");
    reports.push_back(r.out);
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      reports[0], m, std::regex("Runtime error 203 at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n")))
      << reports[0];
  EXPECT_EQ(reports[1], reports[0]);
  // A distance within the program's image, not an address: below the image's size, read from
  // its PE header.
  const std::string exe = ReadFile(NAMLST_CAPPED_BIN);
  ASSERT_GT(exe.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(exe.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(exe.data() + dos->e_lfanew);
  unsigned long location = std::stoul(m[1].str() + m[2].str(), nullptr, 16);
  EXPECT_LT(location, nt->OptionalHeader.SizeOfImage);
}

}  // namespace
