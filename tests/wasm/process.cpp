// Running the built program as a process from a test that runs under Node, as the wasm build's
// tests do: tests/process.h for what Node's child_process gives (through tests/wasm/process.js). A
// program built as JavaScript (namlst.js and the other helpers) runs under the same Node. Standard
// input is /dev/null. The options that stand for what Node can't set up for a child (a closed
// handle, limits, another user, a socket on standard input, a pipe with no reader or one left
// unread, signals at chosen moments) are refused.
#include "process.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "wasm_process.h"

namespace {

// In tests/wasm/process.js.
extern "C" {
void namlst_spawn(const char* exe, const char* const* argv, int argc, const char* cwd,
                  const char* outPath, const char* errPath, int errReadOnly, int timeoutMs);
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

RunResult Run(const RunOptions& opt, bool errReadOnly) {
  if (!opt.argv0.empty() || opt.closeStdout || opt.fileSizeLimit >= 0 ||
      opt.addressSpaceLimit >= 0 || opt.killAfterSigintMs >= 0 || opt.sigintIgnored ||
      opt.asNobody || opt.stdoutReaderGone || opt.sigintWhen || opt.stallStdoutForSigint ||
      opt.sigintWhenWaiting || opt.sigintWhenStdoutFull || opt.stdinSocket) {
    throw std::runtime_error("an option that Node can't give a child process");
  }
  std::vector<const char*> argv;
  for (const auto& a : opt.args) argv.push_back(a.c_str());
  namlst_spawn(opt.exe.c_str(), argv.data(), static_cast<int>(argv.size()), opt.cwd.c_str(),
               opt.stdoutPath.c_str(), opt.stderrPath.c_str(), errReadOnly, opt.timeoutMs);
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
