// The expected text of listings, built from their parts, and running the program on a fixture.
#pragma once

#include <string>
#include <string_view>

#include "omf.h"
#include "process.h"

namespace expect {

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
