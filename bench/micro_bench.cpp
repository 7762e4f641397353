// Micro benchmarks of the lister's hot routines: the case-blind comparison of stored names, the
// insertion into the sorted tree (random and ascending order), the walk for the listing, and the
// record field readers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/harness.h"
#include "driver/listing.h"
#include "driver/symbols.h"
#include "objrecord/objrecord.h"
#include "strutil/strutil.h"
#include "tree/sorted_tree.h"

namespace {

constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$?@";

struct Lcg {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(x >> 33);
  }
};

// count distinct names of 4 to 30 characters, each as a StoredString (length byte, characters),
// laid end to end in one buffer; offsets gives where each starts.
struct NameSet {
  std::vector<uint8_t> bytes;
  std::vector<size_t> offsets;
  StoredString At(size_t i) { return bytes.data() + offsets[i]; }
};

NameSet MakeNames(size_t count, bool ascending) {
  Lcg r;
  std::vector<std::string> names;
  names.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    size_t len = 4 + r.Next() % 27;
    std::string s(len, ' ');
    for (char& c : s) c = kChars[r.Next() % (sizeof kChars - 1)];
    // A distinct tail keeps the names distinct without regard to case.
    s += std::to_string(i);
    names.push_back(s.substr(0, 255));
  }
  if (ascending) {
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      auto* x = reinterpret_cast<const uint8_t*>(a.data());
      auto* y = reinterpret_cast<const uint8_t*>(b.data());
      size_t n = std::min(a.size(), b.size());
      for (size_t i = 0; i < n; ++i) {
        uint8_t p = x[i] >= 'a' && x[i] <= 'z' ? x[i] - 32 : x[i];
        uint8_t q = y[i] >= 'a' && y[i] <= 'z' ? y[i] - 32 : y[i];
        if (p != q) return p < q;
      }
      return a.size() < b.size();
    });
  }
  NameSet set;
  for (const std::string& s : names) {
    set.offsets.push_back(set.bytes.size());
    set.bytes.push_back(static_cast<uint8_t>(s.size()));
    set.bytes.insert(set.bytes.end(), s.begin(), s.end());
  }
  return set;
}

// Pairs of names that share a prefix of the given length and then differ in case only or in a byte.
void BM_CompareNoCase(benchmark::State& state) {
  auto prefix = static_cast<size_t>(state.range(0));
  std::vector<std::vector<uint8_t>> a, b;
  Lcg r;
  for (int i = 0; i < 256; ++i) {
    std::vector<uint8_t> x(1 + prefix + 4), y;
    x[0] = static_cast<uint8_t>(prefix + 4);
    for (size_t k = 1; k < x.size(); ++k) x[k] = static_cast<uint8_t>(kChars[r.Next() % 52]);
    y = x;
    for (size_t k = 1; k <= prefix; ++k) y[k] ^= 0x20;  // the same letters in the other case
    y[prefix + 1] = static_cast<uint8_t>(kChars[r.Next() % (sizeof kChars - 1)]);
    a.push_back(x);
    b.push_back(y);
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CompareNoCase(a[i].data(), b[i].data()));
    i = (i + 1) & 255;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareNoCase)->Arg(0)->Arg(4)->Arg(16)->Arg(64);

// Building the symbol tree of range(0) distinct names, as the lister does: one SymbolItem per name,
// compared by CompareSymbols, with the symbol keys; and, to show what they give, without them.
void TreeBuild(benchmark::State& state, bool ascending, bool keys) {
  auto count = static_cast<size_t>(state.range(0));
  NameSet names = MakeNames(count, ascending);
  std::vector<SymbolItem> items(count);
  for (size_t i = 0; i < count; ++i) items[i] = {names.At(i), Extdef};
  for (auto _ : state) {
    HeapReset();
    SortedTree* tree = nullptr;
    TreeCreate(tree, sizeof(SymbolItem), CompareSymbols, PrintSymbol);
    if (keys) TreeUseKeys(tree, SymbolKey);
    for (size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(TreeInsert(tree, &items[i]));
    // Inserting them all again finds each present: the path of a dropped duplicate.
    for (size_t i = 0; i < count; i += 16) benchmark::DoNotOptimize(TreeInsert(tree, &items[i]));
    state.counters["heap MiB"] = static_cast<double>(HeapUsed()) / (1 << 20);
  }
  HeapReset();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count + (count + 15) / 16));
}

void BM_TreeInsertRandom(benchmark::State& state) {
  TreeBuild(state, false, true);
}
void BM_TreeInsertRandomNoKeys(benchmark::State& state) {
  TreeBuild(state, false, false);
}
void BM_TreeInsertSorted(benchmark::State& state) {
  TreeBuild(state, true, true);
}
BENCHMARK(BM_TreeInsertRandom)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeInsertRandomNoKeys)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeInsertSorted)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Walking the symbol tree of range(0) distinct names, built as the lister builds it (each name
// stored on the heap just before its node, in random order), each entry laid out as PrintSymbol
// lays it out but into memory, not onto standard output: with the lister's warming of the stored
// names, and without. Without the output's write calls a visit is short, so the warming has less
// time to work than it has in the lister.
uint64_t g_laidOut = 0;

void LayOut(const void* item) {
  static char line[600];
  const auto* s = static_cast<const SymbolItem*>(item);
  size_t n = s->Name != nullptr ? s->Name[0] : 0;
  std::memcpy(line, "  ", 2);
  if (n != 0) std::memcpy(line + 2, s->Name + 1, n);
  size_t at = 2 + n;
  if (n < 25) {
    std::memset(line + at, ' ', 25 - n);
    at += 25 - n;
  }
  std::memcpy(line + at, " | ", 3);
  if (n != 0) std::memcpy(line + at + 3, s->Name + 1, n);
  g_laidOut += static_cast<uint8_t>(line[at + 3 + n / 2]);
}

void TreeWalkBuild(benchmark::State& state, bool warm) {
  auto count = static_cast<size_t>(state.range(0));
  NameSet names = MakeNames(count, false);
  HeapReset();
  SortedTree* tree = nullptr;
  TreeCreate(tree, sizeof(SymbolItem), CompareSymbols, LayOut);
  TreeUseKeys(tree, SymbolKey);
  if (warm) TreeUseWarming(tree, WarmSymbol);
  for (size_t i = 0; i < count; ++i) {
    ShortString s;
    s.Len = names.At(i)[0];
    std::memcpy(s.Ch, names.At(i) + 1, s.Len);
    SymbolItem item{StoreString(s), Extdef};
    TreeInsert(tree, &item);
  }
  for (auto _ : state) TreeWalk(tree);
  benchmark::DoNotOptimize(g_laidOut);
  HeapReset();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

void BM_TreeWalk(benchmark::State& state) {
  TreeWalkBuild(state, true);
}
void BM_TreeWalkNoWarming(benchmark::State& state) {
  TreeWalkBuild(state, false);
}
BENCHMARK(BM_TreeWalk)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWalkNoWarming)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A PUBDEF-like body: group and segment index, then (name, offset word, type index) to the end.
struct PubdefBody {
  ObjRecord record{};
  int names = 0;
};

PubdefBody MakePubdef() {
  PubdefBody p;
  Lcg r;
  size_t at = 0;
  p.record.Body[at++] = 1;
  p.record.Body[at++] = 0x81;  // a two-byte segment index
  p.record.Body[at++] = 0x02;
  for (;;) {
    size_t len = 4 + r.Next() % 27;
    if (at + 1 + len + 2 + 2 > 8000) break;
    p.record.Body[at++] = static_cast<uint8_t>(len);
    for (size_t k = 0; k < len; ++k)
      p.record.Body[at++] = static_cast<uint8_t>(kChars[r.Next() % 52]);
    p.record.Body[at++] = static_cast<uint8_t>(r.Next());
    p.record.Body[at++] = static_cast<uint8_t>(r.Next());
    if (r.Next() % 2 == 0) {
      p.record.Body[at++] = 0x05;
    } else {
      p.record.Body[at++] = 0x80 | static_cast<uint8_t>(r.Next() % 0x7F);
      p.record.Body[at++] = static_cast<uint8_t>(r.Next());
    }
    ++p.names;
  }
  p.record.Type = 0x90;
  p.record.Length = static_cast<uint16_t>(at + 1);
  return p;
}

// The field readers over a whole PUBDEF body, as its handler walks it.
void BM_ReadPubdefFields(benchmark::State& state) {
  PubdefBody p = MakePubdef();
  const int end = p.record.Length - 1;
  for (auto _ : state) {
    BodyPos pos = 0;
    benchmark::DoNotOptimize(ReadRecordIndex(p.record, pos));
    benchmark::DoNotOptimize(ReadRecordIndex(p.record, pos));
    while (pos < end) {
      ShortString name = ReadRecordName(p.record, pos);
      benchmark::DoNotOptimize(name.Len);
      benchmark::DoNotOptimize(ReadRecordWord(p.record, pos));
      benchmark::DoNotOptimize(ReadRecordIndex(p.record, pos));
    }
  }
  state.SetItemsProcessed(state.iterations() * p.names);
  state.SetBytesProcessed(state.iterations() * end);
}
BENCHMARK(BM_ReadPubdefFields);

void BM_ReadRecordName(benchmark::State& state) {
  PubdefBody p = MakePubdef();
  for (auto _ : state) {
    BodyPos pos = 3;
    ShortString name = ReadRecordName(p.record, pos);
    benchmark::DoNotOptimize(name);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRecordName);

void BM_ReadRecordIndex(benchmark::State& state) {
  PubdefBody p = MakePubdef();
  for (auto _ : state) {
    BodyPos pos = 1;  // the two-byte segment index
    benchmark::DoNotOptimize(ReadRecordIndex(p.record, pos));
    benchmark::DoNotOptimize(pos);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRecordIndex);

void BM_ReadRecordWord(benchmark::State& state) {
  PubdefBody p = MakePubdef();
  for (auto _ : state) {
    BodyPos pos = 3;
    benchmark::DoNotOptimize(ReadRecordWord(p.record, pos));
    benchmark::DoNotOptimize(pos);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRecordWord);

}  // namespace
