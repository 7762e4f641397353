// The listing: the order of the symbols, and the header, marker and entry lines on standard output.
#pragma once

#include "driver/symbols.h"
#include "runtime/shortstr.h"
#include "strutil/strutil.h"
#include "tree/sorted_tree.h"

// The one tree of SymbolItems.
extern SortedTree* SymbolTree;

// By kind (THEADR, LNAMES, EXTDEF, PUBDEF), then by name with a-z folded to A-Z. The one statement
// of the symbols' order: the keys below take the order of the kinds from it.
CompareResult CompareSymbols(const void* a, const void* b);
// The tree's key of a SymbolItem: its kind's rank, then the folded first characters of its name.
// Agrees with CompareSymbols wherever two keys differ.
uint64_t SymbolKey(const void* item);
// Asks for an item's stored name ahead of its entry, as the tree's warming routine: a name lies in
// a block of its own, where the walk has no other way to reach it early.
void WarmSymbol(const void* item);
// One entry, after its kind's marker line when the kind changes.
void PrintSymbol(const void* item);
// Creates SymbolTree.
void SetUpSymbolTree();
// Writes the three header lines, naming fileName, and the sorted entries.
void WriteListing(const ShortString& fileName);
