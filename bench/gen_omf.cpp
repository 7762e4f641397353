// gen_omf: writes large, valid OMF object files for the benchmarks, and on request the same names
// as text lines (one per occurrence, in file order) for the sort baseline.
//
//   gen_omf [-n OCCURRENCES] [-d DISTINCT] [-m MODULES] [-s] [-D DATA_BYTES] [-r SEED]
//           [-t TEXT_FILE] OUT_FILE
//
// -n  name occurrences in all (default 1000000)
// -d  distinct names (default: as many as occurrences); the first DISTINCT occurrences are each
//     distinct name once, every further occurrence repeats one of them, with the case of some of
//     its letters changed half of the time, so that names differing only in case occur
// -m  modules (default 100); each starts with a THEADR (its name one of the distinct names) and
// ends
//     with a MODEND
// -s  names in ascending order (by kind, then without regard to the case of a-z) instead of random
// -D  bytes of data records in all, spread evenly between the name records in records of the
// largest
//     size; without it, each name record is followed by one data record of 16 to 1024 data bytes
// -r  a seed mixed into every random choice, for many different files of the same options
//     (default 0: the choices made without one)
// -t  also write the names as text lines to TEXT_FILE
//
// Names are 4 to 30 characters of letters (mixed case), digits and _$?@, distinct without regard to
// case; a name keeps one kind (LNAMES, EXTDEF or PUBDEF; THEADR for the module names). The output
// depends only on the options: the generator's random numbers come from fixed seeds, and the
// distinct names depend on DISTINCT, MODULES and SEED alone, so files with the same -d, -m and -r
// share them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// xoshiro256** seeded through splitmix64: the same numbers on every platform.
struct Rng {
  uint64_t s[4];
};

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The seed given with -r, spread over all the bits (0 stays 0, so that without -r every choice is
// as it was before the option).
uint64_t g_seed = 0;

Rng Seeded(uint64_t seed) {
  seed ^= g_seed * 0x9E3779B97F4A7C15ull;
  Rng r;
  for (uint64_t& w : r.s) w = SplitMix(seed);
  return r;
}

uint64_t Next(Rng& r) {
  uint64_t* s = r.s;
  uint64_t result = ((s[1] * 5) << 7 | (s[1] * 5) >> 57) * 9;
  uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = s[3] << 45 | s[3] >> 19;
  return result;
}

// A number in [0, n).
uint64_t Below(Rng& r, uint64_t n) {
  return static_cast<uint64_t>((__uint128_t{Next(r)} * n) >> 64);
}

enum Kind : uint8_t { Theadr = 0, Lnames = 1, Extdef = 2, Pubdef = 3 };
constexpr uint8_t kRecordType[4] = {0x80, 0x96, 0x8C, 0x90};

constexpr size_t kMaxBody = 8192;
constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$?@";

uint8_t Fold(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

std::string Folded(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(Fold(static_cast<uint8_t>(c)));
  return r;
}

struct Name {
  std::string text;
  Kind kind;
};

struct Occurrence {
  uint32_t name;
  uint32_t variant;  // 0: as generated; else the seed of a change of case
};

// The distinct names: the first `modules` are THEADR names, the rest LNAMES (1 in 10), EXTDEF or
// PUBDEF.
std::vector<Name> MakeNames(size_t distinct, size_t modules) {
  Rng r = Seeded(0x6E616D6C73740001ull ^ distinct);
  std::vector<Name> names;
  names.reserve(distinct);
  std::unordered_set<std::string> seen;
  seen.reserve(distinct * 2);
  while (names.size() < distinct) {
    size_t len = 4 + Below(r, 27);
    std::string s(len, ' ');
    // Mostly letters, so that the case of a name can be changed and folding matters.
    for (char& c : s) c = kChars[Below(r, 8) < 6 ? Below(r, 52) : Below(r, sizeof kChars - 1)];
    if (!seen.insert(Folded(s)).second) continue;
    Kind k;
    if (names.size() < modules) {
      k = Theadr;
    } else {
      uint64_t x = Below(r, 20);
      k = x < 2 ? Lnames : x < 11 ? Extdef : Pubdef;
    }
    names.push_back({std::move(s), k});
  }
  return names;
}

// The name of an occurrence: the distinct name, or with the case of some letters changed.
std::string Spelling(const Name& n, uint32_t variant) {
  if (variant == 0) return n.text;
  std::string s = n.text;
  Rng r = Seeded(variant);
  for (char& c : s) {
    if (Below(r, 3) != 0) continue;
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  }
  return s;
}

// Buffered output with a checked end.
struct Out {
  std::FILE* f;
  const char* path;
  std::string buf;
};

void Flush(Out& o) {
  if (!o.buf.empty() && std::fwrite(o.buf.data(), 1, o.buf.size(), o.f) != o.buf.size()) {
    std::perror(o.path);
    std::exit(1);
  }
  o.buf.clear();
}

void Put(Out& o, std::string_view s) {
  o.buf += s;
  if (o.buf.size() >= (size_t{1} << 20)) Flush(o);
}

Out Open(const char* path) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::perror(path);
    std::exit(1);
  }
  Out o{f, path, {}};
  o.buf.reserve((size_t{1} << 20) + 65536);
  return o;
}

void Close(Out& o) {
  Flush(o);
  if (std::fclose(o.f) != 0) {
    std::perror(o.path);
    std::exit(1);
  }
}

void PutRecord(Out& o, uint8_t type, std::string_view body) {
  size_t len = body.size() + 1;
  char head[3] = {static_cast<char>(type), static_cast<char>(len & 0xFF),
                  static_cast<char>(len >> 8)};
  size_t sum = type + (len & 0xFF) + (len >> 8);
  for (char c : body) sum += static_cast<unsigned char>(c);
  Put(o, std::string_view(head, 3));
  Put(o, body);
  char check = static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF);
  Put(o, std::string_view(&check, 1));
}

void PutIndex(std::string& b, uint16_t v) {
  if (v < 0x80) {
    b += static_cast<char>(v);
  } else {
    b += static_cast<char>(0x80 | v >> 8);
    b += static_cast<char>(v & 0xFF);
  }
}

void PutWord(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}

// A data record (LEDATA 0xA0) with `bytes` data bytes (at most 8189), or a FIXUPP-like record
// (0x9C) now and then; both are passed over by the lister.
void PutData(Out& o, Rng& r, size_t bytes) {
  std::string b;
  b.reserve(bytes + 3);
  PutIndex(b, static_cast<uint16_t>(1 + Below(r, 100)));
  PutWord(b, static_cast<uint16_t>(Next(r)));
  size_t start = b.size();
  b.resize(start + bytes);
  for (size_t i = 0; i < bytes; i += 8) {
    uint64_t w = Next(r);
    std::memcpy(&b[start + i], &w, std::min<size_t>(8, bytes - i));
  }
  PutRecord(o, Below(r, 8) == 0 ? 0x9C : 0xA0, b);
}

struct Options {
  size_t occurrences = 1000000;
  size_t distinct = 0;
  size_t modules = 100;
  bool sorted = false;
  uint64_t dataBytes = 0;  // 0: the default small data records
  uint64_t seed = 0;
  const char* text = nullptr;
  const char* out = nullptr;
};

[[noreturn]] void Usage() {
  std::fputs(
      "usage: gen_omf [-n OCCURRENCES] [-d DISTINCT] [-m MODULES] [-s] [-D DATA_BYTES] "
      "[-r SEED] [-t TEXT_FILE] OUT_FILE\n",
      stderr);
  std::exit(2);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (a == "-n")
      o.occurrences = std::strtoull(value(), nullptr, 10);
    else if (a == "-d")
      o.distinct = std::strtoull(value(), nullptr, 10);
    else if (a == "-m")
      o.modules = std::strtoull(value(), nullptr, 10);
    else if (a == "-s")
      o.sorted = true;
    else if (a == "-D")
      o.dataBytes = std::strtoull(value(), nullptr, 10);
    else if (a == "-r")
      o.seed = std::strtoull(value(), nullptr, 10);
    else if (a == "-t")
      o.text = value();
    else if (!a.empty() && a[0] != '-' && o.out == nullptr)
      o.out = argv[i];
    else
      Usage();
  }
  if (o.out == nullptr || o.modules == 0) Usage();
  if (o.distinct == 0 || o.distinct > o.occurrences) o.distinct = o.occurrences;
  if (o.distinct < o.modules) o.distinct = std::min(o.modules, o.occurrences);
  if (o.distinct < o.modules) Usage();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = Parse(argc, argv);
  g_seed = opt.seed;
  std::vector<Name> names = MakeNames(opt.distinct, opt.modules);

  // The occurrences other than the module names: each non-THEADR name once, then repeats.
  Rng r = Seeded(0x6E616D6C73740002ull);
  std::vector<Occurrence> occ;
  size_t others = opt.occurrences - opt.modules;
  occ.reserve(others);
  for (size_t i = opt.modules; i < names.size(); ++i) occ.push_back({static_cast<uint32_t>(i), 0});
  size_t pool = names.size() - opt.modules;
  while (occ.size() < others && pool > 0) {
    auto i = static_cast<uint32_t>(opt.modules + Below(r, pool));
    uint32_t variant = Below(r, 2) == 0 ? 0 : static_cast<uint32_t>(1 + Below(r, 0xFFFFFFFEu));
    occ.push_back({i, variant});
  }
  if (opt.sorted) {
    std::vector<std::string> key(names.size());
    for (size_t i = 0; i < names.size(); ++i) key[i] = Folded(names[i].text);
    std::stable_sort(occ.begin(), occ.end(), [&](const Occurrence& a, const Occurrence& b) {
      if (names[a.name].kind != names[b.name].kind) return names[a.name].kind < names[b.name].kind;
      return key[a.name] < key[b.name];
    });
  } else {
    for (size_t i = occ.size(); i > 1; --i) std::swap(occ[i - 1], occ[Below(r, i)]);
  }

  // Data after each name record. With -D, the number of name records is found by a first pass that
  // makes the same choices, so that the data is spread evenly.
  Out obj = Open(opt.out);
  Out text{};
  if (opt.text != nullptr) text = Open(opt.text);

  for (int pass = (opt.dataBytes != 0 ? 0 : 1), records = 0; pass < 2; ++pass) {
    Rng layout = Seeded(0x6E616D6C73740003ull);
    Rng data = Seeded(0x6E616D6C73740004ull);
    uint64_t perRecord = records > 0 ? opt.dataBytes / static_cast<uint64_t>(records) : 0;
    uint64_t dataLeft = opt.dataBytes;
    int counted = 0;
    auto afterRecord = [&]() {
      ++counted;
      if (pass == 0) return;
      uint64_t bytes = opt.dataBytes == 0 ? 16 + Below(data, 1009) : std::min(perRecord, dataLeft);
      dataLeft -= std::min(bytes, dataLeft);
      while (bytes > 0) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, kMaxBody - 3));
        PutData(obj, data, n);
        bytes -= n;
      }
    };
    auto emit = [&](const std::string& body, Kind k) {
      if (pass == 1) PutRecord(obj, kRecordType[k], body);
    };
    for (size_t m = 0; m < opt.modules; ++m) {
      size_t from = others * m / opt.modules;
      size_t to = others * (m + 1) / opt.modules;
      const std::string& mod = names[m].text;
      std::string b(1, static_cast<char>(mod.size()));
      b += mod;
      emit(b, Theadr);
      if (pass == 1 && opt.text != nullptr) Put(text, mod + "\n");
      afterRecord();
      // Pending record of each kind, sent when it reaches its chosen size.
      std::string body[4];
      size_t target[4] = {0, 0, 0, 0};
      auto start = [&](Kind k) {
        body[k].clear();
        target[k] = 256 + Below(layout, kMaxBody - 256 - 300);
        if (k == Pubdef) {
          if (Below(layout, 8) == 0) {
            PutIndex(body[k], 0);
            PutIndex(body[k], 0);
            PutWord(body[k], static_cast<uint16_t>(Next(layout)));
          } else {
            PutIndex(body[k], static_cast<uint16_t>(Below(layout, 4)));
            PutIndex(body[k], static_cast<uint16_t>(1 + Below(layout, 200)));
          }
        }
      };
      auto send = [&](Kind k) {
        emit(body[k], k);
        afterRecord();
        body[k].clear();
      };
      for (size_t i = from; i < to; ++i) {
        const Name& n = names[occ[i].name];
        Kind k = n.kind;
        std::string s = Spelling(n, occ[i].variant);
        if (pass == 1 && opt.text != nullptr) Put(text, s + "\n");
        if (body[k].empty()) start(k);
        body[k] += static_cast<char>(s.size());
        body[k] += s;
        if (k == Pubdef) PutWord(body[k], static_cast<uint16_t>(Next(layout)));
        if (k != Lnames) PutIndex(body[k], static_cast<uint16_t>(Below(layout, 300)));
        if (body[k].size() >= target[k]) send(k);
      }
      for (Kind k : {Lnames, Extdef, Pubdef}) {
        if (!body[k].empty()) send(k);
      }
      if (pass == 1) PutRecord(obj, 0x8A, std::string(1, '\0'));
    }
    records = counted;
  }
  Close(obj);
  if (opt.text != nullptr) Close(text);
  return 0;
}
