#include "driver/symbols.h"

#include "driver/listing.h"
#include "runtime/codes.h"
#include "runtime/system.h"
#include "tree/sorted_tree.h"

namespace {

// What follows the name in each entry of a record's list of names.
enum class Tail : uint8_t {
  None,       // LNAMES
  Index,      // EXTDEF: the type index
  WordIndex,  // PUBDEF: the public offset and the type index
};

// The body's length: the length field less the checksum byte. Compared as a wide integer with the
// signed cursor, so the loops below test plainly for a cursor before the body's end.
int BodyLength(const ObjRecord& record) {
  return static_cast<uint16_t>(record.Length - 1);
}

// Adds the names of a record's list of entries from pos to the body's end, each as soon as it is
// read, before the fields after it.
void AddNames(const ObjRecord& record, BodyPos pos, SymbolKind kind, Tail tail) {
  while (pos < BodyLength(record)) {
    AddSymbol(ReadRecordName(record, pos), kind);
    if (tail == Tail::WordIndex) ReadRecordWord(record, pos);  // public offset
    if (tail != Tail::None) ReadRecordIndex(record, pos);      // type index
  }
}

}  // namespace

void AddSymbol(const ShortString& name, SymbolKind kind) {
  if (name.Len == 0) return;
  SymbolItem item{StoreString(name), kind};
  // A name without room for its copy ends the run here, before the fields after it take effect:
  // listed, it would read as empty.
  if (item.Name == nullptr) RaiseFatalError(kHeapExhausted);
  // A dropped name's copy is the heap's last block: give it back, so that memory follows the
  // distinct names rather than their occurrences.
  if (!TreeInsert(SymbolTree, &item)) {
    FreeLastString(item.Name);
  }
}

void HandleTheadr(const ObjRecord& record) {
  BodyPos pos = 0;
  AddSymbol(ReadRecordName(record, pos), Theadr);
}

void HandleLnames(const ObjRecord& record) {
  AddNames(record, 0, Lnames, Tail::None);
}

void HandleExtdef(const ObjRecord& record) {
  AddNames(record, 0, Extdef, Tail::Index);
}

void HandlePubdef(const ObjRecord& record) {
  BodyPos pos = 0;
  uint16_t group = ReadRecordIndex(record, pos);
  uint16_t segment = ReadRecordIndex(record, pos);
  if (group == 0 && segment == 0) ReadRecordWord(record, pos);  // base frame
  AddNames(record, pos, Pubdef, Tail::WordIndex);
}
