// Installing this build tree, the manual page, and the parts of debian/ that must agree with the
// tree: what a user of the installed program or of its Debian package gets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "version.h"

#if !defined(NAMLST_BUILD_DIR) || !defined(CMAKE_COMMAND_PATH)
#error "tests/CMakeLists.txt must give install_test the build directory and cmake"
#endif

namespace fs = std::filesystem;

namespace {

const std::string kBuildDir = NAMLST_BUILD_DIR;
const std::string kSourceDir = NAMLST_SOURCE_DIR;
const std::string kGeneratedPage = kBuildDir + "/man/namlst.1";
const std::string kUsageFirstLine =
    "NAMLST - Object Symbol Lister, Version " NAMLST_VERSION ".\r\n";

// The full path of a program found on PATH, or "" when there is none.
std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
  }
  return "";
}

RunOptions ToolRun(const std::string& exe, std::vector<std::string> args, const std::string& cwd) {
  RunOptions opt;
  opt.exe = exe;
  opt.args = std::move(args);
  opt.cwd = cwd;
  opt.timeoutMs = 120000;
  return opt;
}

// Runs a program of the machine that runs the tests: cmake, groff.
RunResult RunTool(const std::string& exe, std::vector<std::string> args,
                  const std::string& cwd = "") {
  RunOptions opt = ToolRun(exe, std::move(args), cwd);
  opt.hostProgram = true;
  return RunProgram(opt);
}

// Runs the program as installed (under the emulator of a cross build).
RunResult RunInstalled(const std::string& exe, std::vector<std::string> args,
                       const std::string& cwd = "") {
  return RunProgram(ToolRun(exe, std::move(args), cwd));
}

// The regular files under root, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_directory()) files.insert(fs::relative(e.path(), root).string());
  }
  return files;
}

// The lines of text between the first line that is exactly `open` after the first line containing
// `after`, and the next line that is exactly `close`, each ended with LF.
std::string BlockAfter(const std::string& text, const std::string& after, const std::string& open,
                       const std::string& close) {
  std::istringstream in(text);
  std::string line, block;
  enum { Seeking, Opening, Inside } state = Seeking;
  while (std::getline(in, line)) {
    if (state == Seeking && line.find(after) != std::string::npos) {
      state = Opening;
    } else if (state == Opening && line == open) {
      state = Inside;
    } else if (state == Inside) {
      if (line == close) return block;
      block += line + "\n";
    }
  }
  return "(no such block)";
}

std::string WithoutCr(std::string s) {
  std::erase(s, '\r');
  return s;
}

// The program at exe, run from the source directory on the bundled sample, writes exactly the
// bundled listing, and with no argument shows the usage screen headed by the version.
void ExpectWorkingProgram(const std::string& exe) {
  ASSERT_EQ(access(exe.c_str(), X_OK), 0) << exe << " is not an executable file";
  RunResult r = RunInstalled(exe, {"examples/hello.obj"}, kSourceDir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ReadFile(kSourceDir + "/examples/hello.lst"));
  EXPECT_EQ(r.err, "");

  RunResult u = RunInstalled(exe, {});
  EXPECT_EQ(u.status, 1);
  EXPECT_EQ(u.out, "");
  EXPECT_EQ(u.err.substr(0, kUsageFirstLine.size()), kUsageFirstLine);
}

// What the usage screen names as the documentation is installed with the program: the page, and the
// README with the sample it begins with, which lists there as the README shows.
TEST(Install, PutsTheProgramItsPageAndItsReadmeUnderThePrefix) {
  TempDir prefix;
  RunResult inst = RunTool(CMAKE_COMMAND_PATH, {"--install", kBuildDir, "--prefix", prefix.path});
  ASSERT_EQ(inst.status, 0) << inst.out << inst.err;

  // Nothing else: no test helpers, no benchmarks.
  const std::string doc = "share/doc/namlst/";
  const std::vector<std::string> docs = {"README.md", "examples/hello.asm", "examples/hello.obj",
                                         "examples/hello.lst"};
  std::set<std::string> want = {"bin/namlst", "share/man/man1/namlst.1"};
  for (const std::string& d : docs) want.insert(doc + d);
  EXPECT_EQ(FilesUnder(prefix.path), want);

  ExpectWorkingProgram(prefix.File("bin/namlst"));
  for (const std::string& d : docs) {
    EXPECT_EQ(ReadFile(prefix.File(doc + d)), ReadFile(kSourceDir + "/" + d)) << d;
  }
  RunResult r = RunInstalled(prefix.File("bin/namlst"), {"examples/hello.obj"}, prefix.File(doc));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ReadFile(kSourceDir + "/examples/hello.lst"));

  std::string page = ReadFile(prefix.File("share/man/man1/namlst.1"));
  EXPECT_EQ(page, ReadFile(kGeneratedPage));
  // The page carries the version the build states, the one on the usage screen.
  EXPECT_NE(page.find("\n.TH NAMLST 1 "), std::string::npos);
  EXPECT_NE(page.find("\"namlst " NAMLST_VERSION "\""), std::string::npos);
  EXPECT_EQ(page.find('@'), std::string::npos) << "a configure variable was left unreplaced";
}

// The build's program keeps its symbols and debug information; installed with --strip, as the
// README shows, it has neither and still works.
TEST(Install, StripInstallsTheProgramWithoutItsSymbols) {
  TempDir prefix;
  RunResult inst =
      RunTool(CMAKE_COMMAND_PATH, {"--install", kBuildDir, "--prefix", prefix.path, "--strip"});
  ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
  ExpectWorkingProgram(prefix.File("bin/namlst"));
  // The section names stand in the ELF file's table of section names.
  const std::string built = ReadFile(kBuildDir + "/namlst");
  const std::string stripped = ReadFile(prefix.File("bin/namlst"));
  ASSERT_NE(built.find(".symtab"), std::string::npos);
  EXPECT_EQ(stripped.find(".symtab"), std::string::npos);
  EXPECT_EQ(stripped.find(".debug_info"), std::string::npos);
  EXPECT_LT(stripped.size(), built.size());
}

TEST(ManualPage, RendersWithoutWarnings) {
  std::string groff = FindOnPath("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  ASSERT_TRUE(fs::exists(kGeneratedPage)) << kGeneratedPage;

  RunResult check = RunTool(groff, {"-man", "-Tutf8", "-ww", "-z", kGeneratedPage});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");

  // Plain text: no bold, underlining or escape sequences.
  RunResult text = RunTool(groff, {"-man", "-Tutf8", "-ww", "-P-cbou", kGeneratedPage});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "DIAGNOSTICS"}) {
    EXPECT_NE(text.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  }
}

// The sample listing shown in the manual page and in the README is the bundled one, as the program
// writes it.
TEST(ManualPage, ShowsTheBundledListing) {
  std::string listing = WithoutCr(ReadFile(kSourceDir + "/examples/hello.lst"));
  ASSERT_FALSE(listing.empty());
  EXPECT_EQ(BlockAfter(ReadFile(kSourceDir + "/man/namlst.1.in"), "A listing of the sample", ".EX",
                       ".EE"),
            listing);
  EXPECT_EQ(BlockAfter(ReadFile(kSourceDir + "/README.md"),
                       "    cd /usr/share/doc/namlst && namlst examples/hello.obj", "```", "```"),
            listing);
}

// The Debian package's version is the build's with a Debian revision after it: configuring fails
// when debian/changelog's first line says another. The check stands before anything that needs
// the rest of the tree, so the top-level CMakeLists.txt and a changelog are enough to show it.
TEST(Package, ConfigureChecksTheChangelogVersion) {
  const std::string changelog = ReadFile(kSourceDir + "/debian/changelog");
  const std::string rest = changelog.substr(changelog.find('\n'));
  const std::string agrees = "-- namlst " NAMLST_VERSION ", as debian/changelog says\n";
  const std::string disagrees =
      "NAMLST_VERSION is " NAMLST_VERSION ", but debian/changelog's first line";
  ASSERT_EQ(changelog.rfind("namlst (" NAMLST_VERSION "-", 0), 0u) << changelog;

  struct Case {
    const char* version;  // in the changelog's first line
    bool accepted;
  };
  const Case cases[] = {
      {NAMLST_VERSION "-1", true},
      {NAMLST_VERSION "-12", true},      // any Debian revision
      {"2:" NAMLST_VERSION "-1", true},  // and an epoch
      {NAMLST_VERSION "-rc1-1", false},  // only the last hyphen starts the revision
      {NAMLST_VERSION "0-1", false},     // not a prefix of it, nor a number equal to it
      {"9.99-1", false},
      {NAMLST_VERSION, false},  // a source package with a revision needs one in the changelog
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir src;
    fs::create_directory(src.File("debian"));
    fs::copy_file(kSourceDir + "/CMakeLists.txt", src.File("CMakeLists.txt"));
    WriteFile(src.File("debian/changelog"),
              std::string("namlst (") + c.version + ") unstable; urgency=medium" + rest);
    RunResult r = RunTool(CMAKE_COMMAND_PATH, {"-S", src.path, "-B", src.File("build")});
    if (c.accepted) {
      EXPECT_NE(r.out.find(agrees), std::string::npos) << r.out << r.err;
      EXPECT_EQ(r.err.find(disagrees), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find(disagrees), std::string::npos) << r.out << r.err;
      EXPECT_EQ(r.out.find(agrees), std::string::npos) << r.out;
    }
  }
}

// debian/copyright states the licence of LICENSE: the same holder and years, and the same text
// once the copyright format's folding (a leading blank, " ." for an empty line) is undone.
TEST(Package, CopyrightFileCarriesTheLicense) {
  std::istringstream license(ReadFile(kSourceDir + "/LICENSE"));
  std::string title, blank, holder, line, terms;
  std::getline(license, title);
  std::getline(license, blank);
  std::getline(license, holder);
  std::getline(license, blank);
  ASSERT_EQ(title, "MIT License");
  ASSERT_EQ(holder.rfind("Copyright (c) ", 0), 0u) << holder;
  while (std::getline(license, line)) terms += line + "\n";

  // The paragraphs of the copyright file, parted by empty lines.
  std::istringstream copyright(ReadFile(kSourceDir + "/debian/copyright"));
  std::vector<std::string> paragraphs(1);
  while (std::getline(copyright, line)) {
    if (line.empty()) {
      paragraphs.emplace_back();
    } else {
      paragraphs.back() += line + "\n";
    }
  }
  auto paragraph = [&](const std::string& head) {
    for (const std::string& p : paragraphs) {
      if (p.rfind(head, 0) == 0) return p.substr(head.size());
    }
    return std::string("(no paragraph " + head + ")");
  };
  EXPECT_EQ(paragraph("Files: *\n"), "Copyright: " + holder.substr(14) + "\nLicense: MIT\n");

  std::istringstream folded(paragraph("License: MIT\n"));
  std::string text;
  while (std::getline(folded, line)) text += (line == " ." ? "" : line.substr(1)) + "\n";
  EXPECT_EQ(text, terms);
}

}  // namespace
