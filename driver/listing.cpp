#include "driver/listing.h"

#include <cstring>
#include <string_view>

#include "driver/symbols.h"
#include "runtime/system.h"
#include "runtime/textio.h"

SortedTree* SymbolTree = nullptr;

namespace {

uint8_t g_lastKind = NoKind;

const char* const kMarkers[] = {"%THEADR%", "%LNAMES%", "%EXTDEF%", "%PUBDEF%"};

// An entry's first column: the name padded with blanks to this width (a longer one is written
// whole), before " | " and the name again.
constexpr size_t kNameColumn = 25;
constexpr std::string_view kBlanks = "                         ";
static_assert(kBlanks.size() == kNameColumn);

// Each kind's rank in the order of CompareSymbols, the top byte of the keys: the number of kinds it
// puts before that kind. One kind comes before another when CompareSymbols puts a symbol of the one
// with the greatest name (255 bytes 0xFF) before a symbol of the other with the empty name, so that
// the kind decides whatever the names; kinds it doesn't order so share a rank, and their names
// decide. Asked of CompareSymbols itself, so that the keys follow the order it states.
struct KindRanks {
  uint8_t Of[NoKind];
};

KindRanks RankKinds() {
  static uint8_t greatest[256];
  greatest[0] = 255;
  for (int i = 1; i < 256; ++i) greatest[i] = 0xFF;
  KindRanks r{};
  for (int k = 0; k < NoKind; ++k) {
    for (int j = 0; j < NoKind; ++j) {
      SymbolItem before{greatest, static_cast<SymbolKind>(j)};
      SymbolItem after{nullptr, static_cast<SymbolKind>(k)};
      if (CompareSymbols(&before, &after) == Less) ++r.Of[k];
    }
  }
  return r;
}

const KindRanks kKindRanks = RankKinds();

void WriteLine(std::string_view s) {
  TextWriteLine(Output, &s, 1);
  CheckIoStatus();
}

}  // namespace

CompareResult CompareSymbols(const void* a, const void* b) {
  const auto* x = static_cast<const SymbolItem*>(a);
  const auto* y = static_cast<const SymbolItem*>(b);
  if (x->Kind == y->Kind) return CompareNoCase(x->Name, y->Name);
  return x->Kind < y->Kind ? Less : Greater;
}

uint64_t SymbolKey(const void* item) {
  const auto* s = static_cast<const SymbolItem*>(item);
  return uint64_t{kKindRanks.Of[s->Kind]} << 56 | NoCasePrefix(s->Name);
}

void WarmSymbol(const void* item) {
  __builtin_prefetch(static_cast<const SymbolItem*>(item)->Name);
}

void PrintSymbol(const void* item) {
  const auto* s = static_cast<const SymbolItem*>(item);
  if (s->Kind != g_lastKind) {
    g_lastKind = s->Kind;
    WriteLine(kMarkers[s->Kind & 3]);
  }
  // The entry is laid out from the stored name, padded to the column's width by a fixed run of
  // blanks of which the next piece overwrites what it doesn't need, and handed over whole.
  const uint8_t* name = s->Name != nullptr ? s->Name : reinterpret_cast<const uint8_t*>("");
  size_t n = name[0];
  char line[2 + 255 + 3 + 255];
  std::memcpy(line, "  ", 2);
  std::memcpy(line + 2, name + 1, n);
  size_t at = 2 + n;
  if (n < kNameColumn) {
    std::memcpy(line + at, kBlanks.data(), kNameColumn);
    at = 2 + kNameColumn;
  }
  std::memcpy(line + at, " | ", 3);
  std::memcpy(line + at + 3, name + 1, n);
  const std::string_view entry{line, at + 3 + n};
  TextWriteLine(Output, &entry, 1);
  CheckIoStatus();
}

void SetUpSymbolTree() {
  TreeCreate(SymbolTree, sizeof(SymbolItem), CompareSymbols, PrintSymbol);
  TreeUseKeys(SymbolTree, SymbolKey);
  TreeUseWarming(SymbolTree, WarmSymbol);
}

void WriteListing(const ShortString& fileName) {
  WriteLine(";");
  const std::string_view title[] = {";                   Symbol Listing for ", View(fileName)};
  TextWriteLine(Output, title, 2);
  CheckIoStatus();
  WriteLine(";");
  g_lastKind = NoKind;
  TreeWalk(SymbolTree);
}
