// Collecting the names of the four decoded record types into the symbol tree, once per kind and
// name (apart from the case of a-z; the form met first stays).
#pragma once

#include <cstdint>

#include "objrecord/objrecord.h"
#include "runtime/shortstr.h"
#include "strutil/strutil.h"

enum SymbolKind : uint8_t { Theadr = 0, Lnames = 1, Extdef = 2, Pubdef = 3, NoKind = 4 };

struct SymbolItem {
  StoredString Name;
  SymbolKind Kind;
};

// Adds a non-empty name of the given kind to the symbol tree. The handlers add each name as soon as
// they have read it, before the fields that follow it. A name that finds no room for its copy is
// fatal run-time error 203, there.
void AddSymbol(const ShortString& name, SymbolKind kind);
// The handlers of THEADR (0x80), LNAMES (0x96), EXTDEF (0x8C) and PUBDEF (0x90) records.
void HandleTheadr(const ObjRecord& record);
void HandleLnames(const ObjRecord& record);
void HandleExtdef(const ObjRecord& record);
void HandlePubdef(const ObjRecord& record);
