// The program with stand-ins for some of its host calls, for tests of what no real file or device
// does on demand: `namlst_seamed SEAMS args...` runs namlst args... with the stand-ins that SEAMS
// names, a comma-separated list (or "-" for none) of:
//
//   read-fails=N:ERR   reads of the object file give its bytes up to N in all, then fail with the
//                      host's error number ERR
//   size-fails=ERR     the query of the object file's size fails with ERR
//   unsized=1          the object file is opened as one without a size (a pipe, a file that
//                      reports 0): its end is found by reading ahead
//
// A stand-in goes on to the host's own call wherever it has nothing to change.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/harness.h"
#include "driver/main_flow.h"

namespace {

HostCallTable g_host;  // the host's own calls

uint64_t g_readLimit = 0;
int g_readError = 0;
uint64_t g_readSoFar = 0;

int ReadThenFail(int file, void* dst, size_t count, size_t& got) {
  got = 0;
  if (g_readSoFar >= g_readLimit) return g_readError;
  uint64_t left = g_readLimit - g_readSoFar;
  int err = g_host.Read(file, dst, count < left ? count : static_cast<size_t>(left), got);
  g_readSoFar += got;
  return err;
}

int g_sizeError = 0;

int SizeFails(int, uint64_t&) {
  return g_sizeError;
}

int OpenUnsized(std::string_view name, int& file, bool& sized, uint64_t& pos) {
  int err = g_host.OpenRead(name, file, sized, pos);
  sized = false;
  return err;
}

// Turns one "name=value" on; false when it names no stand-in or its value is malformed.
bool Seam(std::string_view s) {
  size_t eq = s.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view name = s.substr(0, eq);
  const char* value = s.data() + eq + 1;
  char* end = nullptr;
  if (name == "read-fails") {
    g_readLimit = std::strtoull(value, &end, 10);
    if (*end != ':') return false;
    g_readError = static_cast<int>(std::strtol(end + 1, &end, 10));
    HostCalls.Read = ReadThenFail;
  } else if (name == "size-fails") {
    g_sizeError = static_cast<int>(std::strtol(value, &end, 10));
    HostCalls.FileSize = SizeFails;
  } else if (name == "unsized") {
    if (std::strtol(value, &end, 10) != 1) return false;
    HostCalls.OpenRead = OpenUnsized;
  } else {
    return false;
  }
  return end == s.data() + s.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 120;
  g_host = HostCalls;
  std::string_view seams = argv[1];
  while (seams != "-" && !seams.empty()) {
    size_t comma = seams.find(',');
    std::string_view one = seams.substr(0, comma);
    // Each seam is parsed from a copy ended by a NUL, as strtol wants.
    char buf[128];
    if (one.size() >= sizeof buf) return 120;
    std::memcpy(buf, one.data(), one.size());
    buf[one.size()] = '\0';
    if (!Seam({buf, one.size()})) return 120;
    seams = comma == std::string_view::npos ? std::string_view{} : seams.substr(comma + 1);
  }
  argv[1] = argv[0];
  NamlstMain(argc - 1, argv + 1);
}
