// The DOS-style name lookup on a POSIX-like file system, shared by the hosts that have one.
#include "runtime/posix/dos_name.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::string LowerAZ(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

bool EntryExists(const std::string& dir, const std::string& comp) {
  std::string path = dir.empty() ? comp : dir.back() == '/' ? dir + comp : dir + "/" + comp;
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of dir that comp names: comp itself when it exists as spelled, else the first entry in
// byte order that equals it apart from the case of A-Z. A directory that may be searched but not
// listed (mode 0711 or 0333) gives no entries to match: there comp is tried in lower case, the
// usual spelling of files here.
std::optional<std::string> FindEntry(const std::string& dir, const std::string& comp) {
  if (EntryExists(dir, comp)) return comp;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    std::string lower = LowerAZ(comp);
    if (lower != comp && EntryExists(dir, lower)) return lower;
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (struct dirent* e = readdir(d)) {
    std::string_view n = e->d_name;
    if (SameNoCase(n, comp) && (!best || n < *best)) best = std::string(n);
  }
  closedir(d);
  return best;
}

}  // namespace

std::string ResolveDosName(std::string_view name) {
  std::string p(name);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  bool absolute = !p.empty() && p[0] == '/';
  std::string out(absolute ? 1 : 0, '/');
  size_t i = absolute ? 1 : 0;
  for (bool first = true;; first = false) {
    size_t j = p.find('/', i);
    bool last = j == std::string::npos;
    std::string comp = p.substr(i, last ? std::string::npos : j - i);
    std::string got = comp;
    if (!comp.empty() && comp != "." && comp != "..") {
      std::optional<std::string> e = FindEntry(out, comp);
      if (!e && last && comp.size() > 1 && comp.back() == '.') {
        e = FindEntry(out, comp.substr(0, comp.size() - 1));
      }
      if (e) got = *e;
    }
    if (!first && !out.empty() && out.back() != '/') out += '/';
    out += got;
    if (last) return out;
    i = j + 1;
  }
}
