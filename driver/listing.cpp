#include "driver/listing.h"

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
  ShortString name = LoadString(s->Name);
  TextWrite(Output, "  ");
  TextWrite(Output, PadRight(name, 25));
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
