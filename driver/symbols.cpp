#include "driver/symbols.h"

#include "driver/listing.h"
#include "runtime/heap.h"
#include "strutil/strutil.h"
#include "tree/sorted_tree.h"

namespace {

SymbolItem g_scratch;

// The body's length: the length field less the checksum byte. Compared as a wide integer with the
// signed cursor, so the loops below test plainly for a cursor before the body's end.
int BodyLength(const ObjRecord& record) {
  return static_cast<uint16_t>(record.Length - 1);
}

}  // namespace

void AddSymbol(const ShortString& name, SymbolKind kind) {
  if (name.len == 0) return;
  g_scratch.Name = StoreString(name);
  g_scratch.Kind = kind;
  // A dropped name's copy is the heap's last block: give it back, so that memory follows the
  // distinct names rather than their occurrences.
  if (!TreeInsert(SymbolTree, &g_scratch) && g_scratch.Name != nullptr) {
    FreeLast(g_scratch.Name, size_t{name.len} + 1);
  }
}

void HandleTheadr(const ObjRecord& record) {
  BodyPos pos = 0;
  AddSymbol(ReadRecordName(record, pos), Theadr);
}

void HandleLnames(const ObjRecord& record) {
  BodyPos pos = 0;
  while (pos < BodyLength(record)) AddSymbol(ReadRecordName(record, pos), Lnames);
}

void HandleExtdef(const ObjRecord& record) {
  BodyPos pos = 0;
  while (pos < BodyLength(record)) {
    AddSymbol(ReadRecordName(record, pos), Extdef);
    ReadRecordIndex(record, pos);  // type index
  }
}

void HandlePubdef(const ObjRecord& record) {
  BodyPos pos = 0;
  uint16_t group = ReadRecordIndex(record, pos);
  uint16_t segment = ReadRecordIndex(record, pos);
  if (group == 0 && segment == 0) ReadRecordWord(record, pos);  // base frame
  while (pos < BodyLength(record)) {
    AddSymbol(ReadRecordName(record, pos), Pubdef);
    ReadRecordWord(record, pos);   // public offset
    ReadRecordIndex(record, pos);  // type index
  }
}
