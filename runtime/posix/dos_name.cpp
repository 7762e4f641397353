// The DOS-style name lookup on a POSIX-like file system, shared by the hosts that have one.
#include "runtime/posix/dos_name.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

#include "runtime/shortstr.h"

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldByte(static_cast<uint8_t>(a[i])) != FoldByte(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

// dir and comp joined by a slash (comp alone when dir is empty; no second slash when dir ends in
// one) into buf, with a terminating null; false when that does not fit.
bool JoinPath(std::string_view dir, std::string_view comp, char (&buf)[kPathRoom]) {
  bool slash = !dir.empty() && !comp.empty() && dir.back() != '/';
  size_t n = dir.size() + (slash ? 1 : 0) + comp.size();
  if (n >= kPathRoom) return false;
  std::memcpy(buf, dir.data(), dir.size());
  if (slash) buf[dir.size()] = '/';
  std::memcpy(buf + n - comp.size(), comp.data(), comp.size());
  buf[n] = '\0';
  return true;
}

bool EntryExists(std::string_view dir, std::string_view comp) {
  char path[kPathRoom];
  struct stat st;
  return JoinPath(dir, comp, path) && lstat(path, &st) == 0;
}

// What a listing looks for: the first entry in byte order that equals Comp apart from the case of
// A-Z, written to Got.
struct Match {
  std::string_view Comp;
  char* Got;
  bool Found;
};

void TakeMatch(void* ctx, std::string_view n) {
  auto* m = static_cast<Match*>(ctx);
  if (SameNoCase(n, m->Comp) && (!m->Found || n < std::string_view(m->Got, m->Comp.size()))) {
    std::memcpy(m->Got, n.data(), n.size());
    m->Found = true;
  }
}

// The entry of dir that comp names, written to got (as long as comp): comp itself when it exists
// as spelled, else the first entry in byte order that equals it apart from the case of A-Z. A
// directory that may be searched but not listed (mode 0711 or 0333) gives no entries to match:
// there comp is tried in lower case, the usual spelling of files here. False when none is found.
bool FindEntry(std::string_view dir, std::string_view comp, char* got, DirLister list) {
  if (EntryExists(dir, comp)) {
    std::memcpy(got, comp.data(), comp.size());
    return true;
  }
  char at[kPathRoom];
  Match m{comp, got, false};
  if (!JoinPath(dir.empty() ? "." : dir, "", at) || !list(at, TakeMatch, &m)) {
    char lower[kPathRoom];
    bool changed = false;
    for (size_t i = 0; i < comp.size(); ++i) {
      char c = comp[i];
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c + 32);
        changed = true;
      }
      lower[i] = c;
    }
    if (!changed || !EntryExists(dir, {lower, comp.size()})) return false;
    std::memcpy(got, lower, comp.size());
    return true;
  }
  return m.Found;
}

}  // namespace

bool ListWithReaddir(const char* path, DirEntryTaker take, void* ctx) {
  DIR* d = opendir(path);
  if (d == nullptr) return false;
  while (struct dirent* e = readdir(d)) take(ctx, e->d_name);
  closedir(d);
  return true;
}

size_t ResolveDosName(std::string_view name, char (&out)[kPathRoom], DirLister list) {
  char buf[kPathRoom];
  for (size_t k = 0; k < name.size(); ++k) buf[k] = name[k] == '\\' ? '/' : name[k];
  std::string_view p(buf, name.size());
  bool absolute = !p.empty() && p[0] == '/';
  size_t n = 0;
  if (absolute) out[n++] = '/';
  size_t i = absolute ? 1 : 0;
  for (bool first = true;; first = false) {
    size_t j = p.find('/', i);
    bool last = j == std::string_view::npos;
    std::string_view comp(p.data() + i, (last ? p.size() : j) - i);
    std::string_view dir(out, n);
    char got[kPathRoom];
    size_t len = comp.size();
    std::memcpy(got, comp.data(), len);
    if (!comp.empty() && comp != "." && comp != "..") {
      if (!FindEntry(dir, comp, got, list) && last && len > 1 && comp.back() == '.' &&
          FindEntry(dir, {comp.data(), len - 1}, got, list)) {
        --len;
      }
    }
    if (!first && n > 0 && out[n - 1] != '/') out[n++] = '/';
    std::memcpy(out + n, got, len);
    n += len;
    if (last) {
      out[n] = '\0';
      return n;
    }
    i = j + 1;
  }
}
