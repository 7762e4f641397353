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

// Hands the tree the names that start at pos, up to kMaxWarm of them, each followed by skip bytes
// and, with index, an index field, to be warmed. Only names that lie whole within the body are
// taken, and nothing is checked or changed: the handler reads them in its own order afterwards.
// The field readers are not used here because a position they refuse stops the run, and a look
// ahead must not stop it before the names in front have been added.
void WarmNames(const ObjRecord& record, int pos, SymbolKind kind, int skip, bool index) {
  SymbolItem items[kMaxWarm];
  int end = BodyLength(record) < kBodySize ? BodyLength(record) : kBodySize;
  int n = 0;
  while (n < kMaxWarm && pos < end) {
    int len = record.Body[pos];
    if (pos + 1 + len > end) break;
    if (len > 0) items[n++] = SymbolItem{const_cast<uint8_t*>(record.Body + pos), kind};
    pos += 1 + len + skip;
    if (index) {
      if (pos >= end) break;
      pos += record.Body[pos] < 0x80 ? 1 : 2;
    }
  }
  if (n > 1) TreeWarm(SymbolTree, items, n);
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
  for (int i = 0; pos < BodyLength(record); ++i) {
    if (i % kMaxWarm == 0) WarmNames(record, pos, Lnames, 0, false);
    AddSymbol(ReadRecordName(record, pos), Lnames);
  }
}

void HandleExtdef(const ObjRecord& record) {
  BodyPos pos = 0;
  for (int i = 0; pos < BodyLength(record); ++i) {
    if (i % kMaxWarm == 0) WarmNames(record, pos, Extdef, 0, true);
    AddSymbol(ReadRecordName(record, pos), Extdef);
    ReadRecordIndex(record, pos);  // type index
  }
}

void HandlePubdef(const ObjRecord& record) {
  BodyPos pos = 0;
  uint16_t group = ReadRecordIndex(record, pos);
  uint16_t segment = ReadRecordIndex(record, pos);
  if (group == 0 && segment == 0) ReadRecordWord(record, pos);  // base frame
  for (int i = 0; pos < BodyLength(record); ++i) {
    if (i % kMaxWarm == 0) WarmNames(record, pos, Pubdef, 2, true);
    AddSymbol(ReadRecordName(record, pos), Pubdef);
    ReadRecordWord(record, pos);   // public offset
    ReadRecordIndex(record, pos);  // type index
  }
}
