// What the program should write, for tests that run it: the one model of a listing (its header,
// marker and entry lines, and the order and merging of names), the messages, and running the
// program on a fixture. (The fuzz target keeps a model of its own, written apart on purpose, so
// that a mistake here and one there would have to agree to go unseen.)
#pragma once

#include <array>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "omf.h"
#include "process.h"

namespace expect {

// Text written in a test one line per line, with every line end made CR LF as the program writes
// it: Lines("%LNAMES%\n  CODE ...\n").
inline std::string Lines(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline std::string Header(std::string_view file) {
  return ";\r\n;                   Symbol Listing for " + std::string(file) + "\r\n;\r\n";
}

inline std::string Entry(std::string_view name) {
  std::string padded(name);
  if (padded.size() < 25) padded.resize(25, ' ');
  return "  " + padded + " | " + std::string(name) + "\r\n";
}

inline std::string Marker(std::string_view kind) {
  return "%" + std::string(kind) + "%\r\n";
}

// The names a file carries, by kind (THEADR, LNAMES, EXTDEF, PUBDEF), in the order met.
using Names = std::array<std::vector<std::string>, 4>;

inline std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// The listing of these names, headed by the file name shown: each kind that has names under its
// marker, in the fixed order; its names sorted with a-z folded to A-Z and every other byte by its
// value, a prefix first (std::map orders the folded bytes so); of names equal apart from the case
// of a-z, the form met first; empty names left out.
inline std::string Listing(std::string_view shown, const Names& names) {
  static const char* const kKinds[4] = {"THEADR", "LNAMES", "EXTDEF", "PUBDEF"};
  std::string out = Header(shown);
  for (size_t k = 0; k < names.size(); ++k) {
    std::map<std::string, std::string> sorted;
    for (const auto& n : names[k]) {
      if (!n.empty()) sorted.emplace(Folded(n), n);
    }
    if (sorted.empty()) continue;
    out += Marker(kKinds[k]);
    for (const auto& [key, n] : sorted) out += Entry(n);
  }
  return out;
}

// A small module, and its listing after the three header lines.
inline const std::string kHello = omf::Theadr("hello") + omf::Lnames({"", "CODE"});
inline const std::string kHelloBody = Lines(
    "%THEADR%\n"
    "  hello                     | hello\n"
    "%LNAMES%\n"
    "  CODE                      | CODE\n");

// n names that sort as they are made: N00000, N00001, ...
inline std::vector<std::string> Numbered(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "N%05d", i);
    names.push_back(name);
  }
  return names;
}

inline bool IsPrefixOf(std::string_view part, std::string_view whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

inline std::string NotAnObjectFile(std::string_view shown) {
  return "NAMLST: '" + std::string(shown) + "' is not an object file\r\n";
}

inline std::string CantFind(std::string_view shown) {
  return "NAMLST:  Can't find '" + std::string(shown) + "'\r\n";
}

// The usage screen, its documentation line (the tenth) naming what the build ships.
inline std::string UsageScreen(std::string_view documentation) {
  return Lines(
             "NAMLST - Object Symbol Lister, Version 1.00.\n"
             "Lists the names that an OMF object file carries, sorted.\n"
             "\n"
             "This program is free software under the MIT licence; you may copy,\n"
             "change and pass it on. It comes with no warranty.\n"
             "\n"
             "It lists the translator name (THEADR), the segment, group and class\n"
             "names (LNAMES), the external names (EXTDEF) and the public names\n"
             "(PUBDEF) of every module in the file.\n") +
         Lines(std::string(documentation) + "\n") +
         Lines(
             "\n"
             "\n"
             "Usage:  NAMLST file[.OBJ]\n"
             "\n"
             "\n"
             "Please refer to the program documentation for further information.\n");
}

// Whether out is the default report of a fatal run-time error with this code, alone.
inline bool IsDefaultReport(const std::string& out, int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Runtime error %03d at ", code);
  return std::regex_match(out, std::regex(head + std::string("[0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")));
}

}  // namespace expect

// Runs the program from dir on the one argument arg.
inline RunResult ListIn(const std::string& dir, const std::string& arg, RunOptions opt = {}) {
  opt.cwd = dir;
  opt.args = {arg};
  return RunProgram(opt);
}

// Writes data as f.obj into a fresh directory and lists it as "f" from there (the listing's header
// then names F.OBJ).
inline RunResult ListBytes(const std::string& data, RunOptions opt = {}) {
  TempDir dir;
  WriteFile(dir.File("f.obj"), data);
  opt.cwd = dir.path;
  if (opt.args.empty()) opt.args = {"f"};  // the capped heap's runner passes its own
  return RunProgram(opt);
}
