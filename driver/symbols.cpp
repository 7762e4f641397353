#include "driver/symbols.h"

#include <cstring>

#include "driver/listing.h"
#include "runtime/heap.h"
#include "tree/sorted_tree.h"

namespace {

// The names of one record kept in hand, up to kMaxWarm of them, before they are added: the tree's
// nodes lie scattered over the heap, and warming the tree with their keys first lets the waits of
// their descents overlap. The names are then added in the order they were read, so the listing is
// the same; and a run that stops inside a record lists nothing, so names still in hand when it
// stops don't matter.
struct NameBatch {
  explicit NameBatch(SymbolKind kind) : Kind(kind) {}
  SymbolKind Kind;
  int Count = 0;
  ShortString Names[kMaxWarm];  // only their lengths are set until a name is kept
};

void AddBatch(NameBatch& b) {
  if (b.Count > 1) {
    uint64_t keys[kMaxWarm];
    for (int i = 0; i < b.Count; ++i) keys[i] = NameKey(b.Names[i], b.Kind);
    TreeWarm(SymbolTree, keys, b.Count);
  }
  for (int i = 0; i < b.Count; ++i) AddSymbol(b.Names[i], b.Kind);
  b.Count = 0;
}

// Keeps a non-empty name for adding, and adds the batch once it is full.
void Collect(NameBatch& b, const ShortString& name) {
  if (name.Len == 0) return;
  ShortString& to = b.Names[b.Count++];
  to.Len = name.Len;
  std::memcpy(to.Ch, name.Ch, name.Len);
  if (b.Count == kMaxWarm) AddBatch(b);
}

// The body's length: the length field less the checksum byte. Compared as a wide integer with the
// signed cursor, so the loops below test plainly for a cursor before the body's end.
int BodyLength(const ObjRecord& record) {
  return static_cast<uint16_t>(record.Length - 1);
}

}  // namespace

void AddSymbol(const ShortString& name, SymbolKind kind) {
  if (name.Len == 0) return;
  SymbolItem item{StoreString(name), kind};
  // A dropped name's copy is the heap's last block: give it back, so that memory follows the
  // distinct names rather than their occurrences.
  if (!TreeInsert(SymbolTree, &item) && item.Name != nullptr) {
    FreeLast(item.Name, size_t{name.Len} + 1);
  }
}

void HandleTheadr(const ObjRecord& record) {
  BodyPos pos = 0;
  AddSymbol(ReadRecordName(record, pos), Theadr);
}

void HandleLnames(const ObjRecord& record) {
  NameBatch b(Lnames);
  BodyPos pos = 0;
  while (pos < BodyLength(record)) Collect(b, ReadRecordName(record, pos));
  AddBatch(b);
}

void HandleExtdef(const ObjRecord& record) {
  NameBatch b(Extdef);
  BodyPos pos = 0;
  while (pos < BodyLength(record)) {
    Collect(b, ReadRecordName(record, pos));
    ReadRecordIndex(record, pos);  // type index
  }
  AddBatch(b);
}

void HandlePubdef(const ObjRecord& record) {
  NameBatch b(Pubdef);
  BodyPos pos = 0;
  uint16_t group = ReadRecordIndex(record, pos);
  uint16_t segment = ReadRecordIndex(record, pos);
  if (group == 0 && segment == 0) ReadRecordWord(record, pos);  // base frame
  while (pos < BodyLength(record)) {
    Collect(b, ReadRecordName(record, pos));
    ReadRecordWord(record, pos);   // public offset
    ReadRecordIndex(record, pos);  // type index
  }
  AddBatch(b);
}
