// listing_floor: how fast the listing of an object file can be made when nothing but the listing
// counts, the bound that bench/run.sh holds namlst to. It reads the whole file at once, collects
// the kind and the place of every name of the four listed record types, keys each by its kind and
// its first seven characters folded (big-endian in one 64-bit word), sorts them once (by key, then
// the whole folded name, then file order), keeps the first of equal names, and writes the listing
// through a 128-byte buffer, one write call per full block, as namlst does, asking for each name
// 16 entries before its line.
//
//   listing_floor FILE
//
// It takes the file to be well formed, as gen_omf writes them, and checks nothing else: it is a
// measure, not a lister. For such a file its listing is namlst's, byte for byte (bench/run.sh
// compares them), so both do the same work.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Entry {
  uint64_t key;
  const uint8_t* name;  // a length byte and the characters
  uint32_t order;       // the name's place in the file
};

uint8_t Fold(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

uint64_t Key(uint8_t kind, const uint8_t* name) {
  uint64_t k = uint64_t{kind} << 56;
  for (int i = 0; i < 7 && i < name[0]; ++i) k |= uint64_t{Fold(name[1 + i])} << (48 - 8 * i);
  return k;
}

// The whole names folded: <0, 0 or >0.
int CompareFolded(const uint8_t* a, const uint8_t* b) {
  int n = std::min(a[0], b[0]);
  for (int i = 1; i <= n; ++i) {
    if (Fold(a[i]) != Fold(b[i])) return Fold(a[i]) < Fold(b[i]) ? -1 : 1;
  }
  return a[0] - b[0];
}

uint8_t g_buf[128];
size_t g_pos = 0;

void Put(const void* p, size_t n) {
  auto* s = static_cast<const uint8_t*>(p);
  while (n > 0) {
    size_t k = std::min(n, sizeof g_buf - g_pos);
    std::memcpy(g_buf + g_pos, s, k);
    g_pos += k;
    s += k;
    n -= k;
    if (g_pos == sizeof g_buf) {
      if (write(1, g_buf, g_pos) != static_cast<ssize_t>(g_pos)) std::exit(101);
      g_pos = 0;
    }
  }
}

void PutLine(const std::string& s) {
  Put(s.data(), s.size());
  Put("\r\n", 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: listing_floor FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  std::vector<uint8_t> file;
  for (;;) {
    size_t at = file.size();
    file.resize(at + (1 << 20));
    ssize_t got = read(fd, file.data() + at, 1 << 20);
    if (got < 0) return 1;
    file.resize(at + static_cast<size_t>(got));
    if (got == 0) break;
  }
  close(fd);

  std::vector<Entry> entries;
  const uint8_t* p = file.data();
  const uint8_t* end = p + file.size();
  auto add = [&](uint8_t kind, const uint8_t* name) {
    if (name[0] != 0)
      entries.push_back({Key(kind, name), name, static_cast<uint32_t>(entries.size())});
  };
  auto index = [](const uint8_t*& q) { q += *q < 0x80 ? 1 : 2; };
  while (end - p >= 3) {
    uint8_t type = p[0];
    size_t length = p[1] | p[2] << 8;
    const uint8_t* body = p + 3;
    const uint8_t* bodyEnd = body + length - 1;
    p = body + length;
    const uint8_t* q = body;
    switch (type) {
      case 0x80:
        add(0, q);
        break;
      case 0x96:
        for (; q < bodyEnd; q += 1 + *q) add(1, q);
        break;
      case 0x8C:
        while (q < bodyEnd) {
          add(2, q);
          q += 1 + *q;
          index(q);
        }
        break;
      case 0x90: {
        bool frame = q[0] == 0;
        index(q);
        frame = frame && q[0] == 0;
        index(q);
        if (frame) q += 2;
        while (q < bodyEnd) {
          add(3, q);
          q += 1 + *q;
          q += 2;
          index(q);
        }
        break;
      }
      default:
        break;
    }
  }

  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    int c = CompareFolded(a.name, b.name);
    return c != 0 ? c < 0 : a.order < b.order;
  });

  std::string name;
  for (const char* c = argv[1]; *c != '\0'; ++c)
    name += static_cast<char>(Fold(static_cast<uint8_t>(*c)));
  if (name.find('.') == std::string::npos) name += ".OBJ";
  PutLine(";");
  PutLine(";                   Symbol Listing for " + name);
  PutLine(";");
  static const char* const kMarkers[] = {"%THEADR%", "%LNAMES%", "%EXTDEF%", "%PUBDEF%"};
  static const char kBlanks[] = "                         ";
  int kind = -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i + 16 < entries.size()) __builtin_prefetch(entries[i + 16].name);
    const Entry& e = entries[i];
    if (i > 0 && e.key == entries[i - 1].key && CompareFolded(e.name, entries[i - 1].name) == 0) {
      continue;
    }
    if (static_cast<int>(e.key >> 56) != kind) {
      kind = static_cast<int>(e.key >> 56);
      PutLine(kMarkers[kind]);
    }
    size_t n = e.name[0];
    Put("  ", 2);
    Put(e.name + 1, n);
    if (n < 25) Put(kBlanks, 25 - n);
    Put(" | ", 3);
    Put(e.name + 1, n);
    Put("\r\n", 2);
  }
  if (g_pos > 0 && write(1, g_buf, g_pos) != static_cast<ssize_t>(g_pos)) return 101;
  return 0;
}
