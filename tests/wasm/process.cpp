// Running the built program as a process from a test that runs under Node, as the wasm build's
// tests do: tests/process.h for what Node's child_process gives (through tests/wasm/process.js). A
// program built as JavaScript (namlst.js and the other helpers) runs under the same Node. Standard
// input is /dev/null. Standard output on a terminal, a socket, a handle left non-blocking, or with
// a reader that pauses or has gone, which Node can't give a child, is had through
// tests/wasm/stdout_reader.py, run by Debian's python3 (the page's test needs it too). The options
// that stand for what neither can set up here (a closed handle, limits, a socket on standard
// input, a pipe left unread, signals at chosen moments, stops) are refused.
#include "process.h"

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "wasm_process.h"

namespace {

// In tests/wasm/process.js.
extern "C" {
void namlst_spawn(const char* exe, const char* const* argv, int argc, const char* cwd,
                  const char* outPath, const char* errPath, int errReadOnly, int timeoutMs,
                  int asNobody);
int namlst_is_root();
int namlst_result_int(int which);
int namlst_result_length(int which);
void namlst_result_copy(int which, char* dst);
int namlst_node_length();
void namlst_node_path(char* dst, int size);
}

std::string ResultBytes(int which) {
  std::string s(static_cast<size_t>(namlst_result_length(which)), '\0');
  namlst_result_copy(which, s.data());
  return s;
}

// The program's file and the files beside it that it loads (a program built as JavaScript: its
// .wasm), copied into a directory that the unprivileged user can reach, as the build tree may lie
// below one that only its owner may enter. Returns the copy of exe.
std::string ReachableCopy(const std::string& exe, const TempDir& dir) {
  namespace fs = std::filesystem;
  const fs::path from(exe);
  std::vector<fs::path> files = {from};
  if (from.extension() == ".js") files.push_back(fs::path(from).replace_extension(".wasm"));
  for (const fs::path& f : files) {
    if (!fs::exists(f)) continue;
    const fs::path to = fs::path(dir.path) / f.filename();
    fs::copy_file(f, to);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  }
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  return (fs::path(dir.path) / from.filename()).string();
}

// Whether standard output is one that stdout_reader.py gives.
bool ThroughReader(const RunOptions& opt) {
  return opt.stdoutPty || opt.stdoutSocket || opt.stdoutNonBlocking || opt.readerPauses > 0 ||
         opt.stdoutReaderGone || opt.stdoutReaderGoesWhenFull;
}

RunResult Run(const RunOptions& opt, bool errReadOnly) {
  if (!opt.argv0.empty() || opt.closeStdout || opt.fileSizeLimit >= 0 ||
      opt.addressSpaceLimit >= 0 || opt.killAfterSigintMs >= 0 || opt.sigintIgnored ||
      opt.sigintWhen || opt.stallStdoutForSigint || opt.sigintWhenWaiting ||
      opt.sigintWhenStdoutFull || opt.stdinSocket || opt.stdoutRoom >= 0 ||
      opt.stopsWhileWriting > 0 || (ThroughReader(opt) && !opt.stdoutPath.empty())) {
    throw std::runtime_error("an option that Node can't give a child process");
  }
  std::optional<TempDir> reachable;
  std::string exe = opt.exe;
  if (opt.asNobody && namlst_is_root()) {
    reachable.emplace();
    exe = ReachableCopy(opt.exe, *reachable);
  }
  std::vector<std::string> command;
  if (ThroughReader(opt)) {
    command = {NAMLST_STDOUT_READER, "--timeout-ms", std::to_string(opt.timeoutMs)};
    for (auto [on, flag] : {std::pair{opt.stdoutPty, "--pty"},
                            {opt.stdoutSocket, "--socket"},
                            {opt.stdoutNonBlocking, "--non-blocking"},
                            {opt.stdoutReaderGone, "--reader-gone"},
                            {opt.stdoutReaderGoesWhenFull, "--reader-goes-when-full"}}) {
      if (on) command.push_back(flag);
    }
    command.insert(command.end(), {"--pauses", std::to_string(opt.readerPauses), "--"});
    if (exe.ends_with(".js"))
      command.insert(command.end(), {NodeProgram(), "--no-experimental-fetch"});
    command.push_back(exe);
    exe = NAMLST_PYTHON;
  }
  command.insert(command.end(), opt.args.begin(), opt.args.end());
  std::vector<const char*> argv;
  for (const auto& a : command) argv.push_back(a.c_str());
  // The reader kills the program itself once its time is up, and reports that as the runner would.
  const int timeoutMs = ThroughReader(opt) ? opt.timeoutMs + 10000 : opt.timeoutMs;
  namlst_spawn(exe.c_str(), argv.data(), static_cast<int>(argv.size()), opt.cwd.c_str(),
               opt.stdoutPath.c_str(), opt.stderrPath.c_str(), errReadOnly, timeoutMs,
               opt.asNobody);
  RunResult res;
  res.out = ResultBytes(0);
  res.err = ResultBytes(1);
  res.status = namlst_result_int(2);
  res.signal = namlst_result_int(3);
  return res;
}

}  // namespace

RunResult RunProgram(const RunOptions& opt) {
  return Run(opt, false);
}

RunResult RunWithStderrReadOnly(RunOptions opt) {
  if (opt.stderrPath.empty()) throw std::runtime_error("no file for standard error");
  return Run(opt, true);
}

std::string NodeProgram() {
  std::string path(static_cast<size_t>(namlst_node_length()), '\0');
  namlst_node_path(path.data(), static_cast<int>(path.size()) + 1);
  return path;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "namlst-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path = tmpl;
}
