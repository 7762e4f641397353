#include "driver/listing.h"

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

// A symbol's key from its kind and its name's folded prefix: the kind in the top byte, so that it
// decides before any character, as in CompareSymbols.
uint64_t KindKey(SymbolKind kind, uint64_t prefix) {
  return uint64_t{kind} << 56 | prefix;
}

void WriteLine(std::string_view s) {
  TextWrite(Output, s);
  TextWriteLn(Output);
  IoCheck();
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
  return KindKey(s->Kind, NoCasePrefix(s->Name));
}

uint64_t NameKey(const ShortString& name, SymbolKind kind) {
  return KindKey(kind, NoCasePrefix(name));
}

void PrintSymbol(const void* item) {
  const auto* s = static_cast<const SymbolItem*>(item);
  if (s->Kind != g_lastKind) {
    g_lastKind = s->Kind;
    WriteLine(kMarkers[s->Kind & 3]);
  }
  // The name is written from where it is stored and followed by the blanks that pad it to the
  // column's width: loading and padding it as short strings would copy two of them for every
  // entry.
  std::string_view name;
  if (s->Name != nullptr) name = {reinterpret_cast<const char*>(s->Name + 1), s->Name[0]};
  TextWrite(Output, "  ");
  TextWrite(Output, name);
  if (name.size() < kNameColumn) TextWrite(Output, {kBlanks.data(), kNameColumn - name.size()});
  TextWrite(Output, " | ");
  TextWrite(Output, name);
  TextWriteLn(Output);
  IoCheck();
}

void SetUpSymbolTree() {
  TreeCreate(SymbolTree, sizeof(SymbolItem), CompareSymbols, PrintSymbol);
  TreeUseKeys(SymbolTree, SymbolKey);
}

void WriteListing(const ShortString& fileName) {
  WriteLine(";");
  TextWrite(Output, ";                   Symbol Listing for ");
  TextWrite(Output, fileName);
  TextWriteLn(Output);
  IoCheck();
  WriteLine(";");
  g_lastKind = NoKind;
  TreeWalk(SymbolTree);
}
