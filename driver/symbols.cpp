#include "driver/symbols.h"

#include "driver/listing.h"
#include "runtime/codes.h"
#include "runtime/heap.h"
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

// Where the fields after a name that ends at pos end, as the field readers read them; -1 when one
// of them lies outside the buffer, where the readers stop the run.
int SkipTail(const ObjRecord& record, int pos, Tail tail) {
  if (tail == Tail::None) return pos;
  if (tail == Tail::WordIndex) pos += 2;
  if (pos >= kBodySize) return -1;
  pos += record.Body[pos] < 0x80 ? 1 : 2;
  return pos <= kBodySize ? pos : -1;
}

// Warms the tree with the keys of the names of the next kMaxWarm entries from pos, so that the
// waits of their descents overlap: the tree's nodes lie scattered over the heap. It looks ahead
// without any effect on the run: it reads the entries as the handler will, but only within the
// buffer, stops before an entry that the handler's reads would stop the run in (a field outside
// the buffer) or whose name runs past the buffer's end, and raises nothing. Returns the number of
// entries it went over.
int WarmAhead(const ObjRecord& record, int pos, SymbolKind kind, Tail tail) {
  uint64_t keys[kMaxWarm];
  int count = 0, entries = 0;
  for (; entries < kMaxWarm && pos < BodyLength(record) && pos < kBodySize; ++entries) {
    const uint8_t* name = record.Body + pos;
    int end = pos + 1 + name[0];
    if (end > kBodySize) break;  // the reader cuts the name at the buffer's end
    int next = SkipTail(record, end, tail);
    if (next < 0) break;
    if (name[0] != 0) keys[count++] = NameKey(name, kind);
    pos = next;
  }
  if (count > 1) TreeWarm(SymbolTree, keys, count);
  return entries;
}

// Adds the names of a record's list of entries from pos to the body's end, each as soon as it is
// read, before the fields after it.
void AddNames(const ObjRecord& record, BodyPos pos, SymbolKind kind, Tail tail) {
  // The entries from here on that the last look-ahead went over.
  for (int warmed = 0; pos < BodyLength(record); --warmed) {
    if (warmed <= 0) warmed = WarmAhead(record, pos, kind, tail);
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
  if (item.Name == nullptr) RunError(kHeapExhausted);
  // A dropped name's copy is the heap's last block: give it back, so that memory follows the
  // distinct names rather than their occurrences.
  if (!TreeInsert(SymbolTree, &item)) {
    FreeLast(item.Name, size_t{name.Len} + 1);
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
