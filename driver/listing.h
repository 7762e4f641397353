// The listing: the order of the symbols, and the header, marker and entry lines on standard output.
#pragma once

#include "driver/symbols.h"
#include "runtime/shortstr.h"
#include "strutil/strutil.h"
#include "tree/sorted_tree.h"

// The one tree of SymbolItems.
extern SortedTree* SymbolTree;

// By kind (THEADR, LNAMES, EXTDEF, PUBDEF), then by name with a-z folded to A-Z.
CompareResult CompareSymbols(const void* a, const void* b);
// The kind and the folded first characters of the name, as the tree's key: agrees with
// CompareSymbols wherever two keys differ.
uint64_t SymbolKey(const void* item);
// The key that a SymbolItem of this name and kind will have once the name is stored.
uint64_t NameKey(const ShortString& name, SymbolKind kind);
// One entry, after its kind's marker line when the kind changes.
void PrintSymbol(const void* item);
// Creates SymbolTree.
void SetUpSymbolTree();
// Writes the three header lines, naming fileName, and the sorted entries.
void WriteListing(const ShortString& fileName);
