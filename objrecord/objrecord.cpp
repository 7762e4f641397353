/*
 * Fills the caller's record buffer from the file and decodes fields out of its body. The field
 * readers share a cursor that each moves past what it read, so calls must follow the order of the
 * fields in the record. Malformed framing comes back as false, while a field position outside the
 * buffer ends the run.
 */
#include "objrecord/objrecord.h"

#include <cstring>

#include "runtime/codes.h"
#include "runtime/system.h"

namespace {

// The byte at pos, which must lie within the buffer.
inline uint8_t At(const ObjRecord& record, BodyPos pos) {
  if (pos < 0 || pos >= kBodySize) RaiseFatalError(kRangeError);
  return record.Body[pos];
}

// Reads exactly count bytes; false when fewer were there. A failing read is fatal.
bool ReadExact(File& file, void* dst, size_t count) {
  size_t got;
  ReadBlock(file, dst, count, got);
  CheckIoStatus();
  return got == count;
}

}  // namespace

bool ReadObjRecord(File& file, ObjRecord& record) {
  uint8_t len[2];
  if (!ReadExact(file, &record.Type, 1)) return false;
  if (!ReadExact(file, len, 2)) return false;
  record.Length = static_cast<uint16_t>(len[0] | len[1] << 8);
  uint16_t body = static_cast<uint16_t>(record.Length - 1);  // a length of 0 gives 65535
  // A length field of 8193 gives a body of 8192, the largest accepted; 0 wraps to 65535 and is
  // refused here, before anything is written to Body.
  if (body > kBodySize) return false;
  if (!ReadExact(file, record.Body, body)) return false;
  return ReadExact(file, &record.Checksum, 1);
}

uint8_t ReadRecordByte(const ObjRecord& record, BodyPos& pos) {
  uint8_t b = At(record, pos);
  pos = static_cast<BodyPos>(pos + 1);
  return b;
}

uint16_t ReadRecordWord(const ObjRecord& record, BodyPos& pos) {
  uint8_t lo = At(record, pos);
  uint8_t hi = At(record, static_cast<BodyPos>(pos + 1));
  pos = static_cast<BodyPos>(pos + 2);
  return static_cast<uint16_t>(lo | hi << 8);
}

uint16_t ReadRecordIndex(const ObjRecord& record, BodyPos& pos) {
  uint8_t b = At(record, pos);
  pos = static_cast<BodyPos>(pos + 1);
  if (b < 0x80) return b;
  uint8_t lo = At(record, pos);
  pos = static_cast<BodyPos>(pos + 1);
  // Bytes 0x81 0x05 give 0x0105, which is 261.
  return static_cast<uint16_t>((b & 0x7F) << 8 | lo);
}

ShortString ReadRecordName(const ObjRecord& record, BodyPos& pos) {
  uint8_t n = At(record, pos);
  ShortString s;
  int from = pos + 1;
  int take = from + n <= kBodySize ? n : kBodySize - from;
  s.Len = static_cast<uint8_t>(take);
  std::memcpy(s.Ch, record.Body + from, static_cast<size_t>(take));
  // The cursor moves by the stated length even when the name was cut: length 10 at 8189 copies 2
  // characters and leaves 8200, where the next field read fails.
  pos = static_cast<BodyPos>(pos + n + 1);
  return s;
}
