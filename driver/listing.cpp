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

void PrintSymbol(const void* item) {
  const auto* s = static_cast<const SymbolItem*>(item);
  if (s->Kind != g_lastKind) {
    g_lastKind = s->Kind;
    WriteLine(kMarkers[s->Kind & 3]);
  }
  // The name is written from where it is stored, and padded in a small local copy: a listing has an
  // entry per name, and loading and padding whole short strings cost more than writing them.
  std::string_view name = "";
  if (s->Name != nullptr) name = {reinterpret_cast<const char*>(s->Name + 1), s->Name[0]};
  char padded[255];
  size_t width = name.size() < 25 ? 25 : name.size();
  std::memcpy(padded, name.data(), name.size());
  std::memset(padded + name.size(), ' ', width - name.size());
  TextWrite(Output, "  ");
  TextWrite(Output, std::string_view(padded, width));
  TextWrite(Output, " | ");
  TextWrite(Output, name);
  TextWriteLn(Output);
  IoCheck();
}

void SetUpSymbolTree() {
  TreeCreate(SymbolTree, sizeof(SymbolItem), CompareSymbols, PrintSymbol);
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
