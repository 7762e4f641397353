// The parts of tests/process.h that are the same on every host: files and their removal.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "process.h"

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // best effort: a test's leftovers must not fail it
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!f) throw std::runtime_error("write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
