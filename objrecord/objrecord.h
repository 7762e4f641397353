// Reading OMF records: one record at a time into a fixed buffer, and the fields of its body.
//
// A record is a type byte, a 16-bit length (low byte first) counting the body and the checksum, the
// body and a checksum byte, which is read and never verified. The buffer's body holds 8192 bytes;
// a record's body fills its start and the rest keeps what earlier, longer records left there (it
// starts zeroed). Field readers check each position they read against the buffer's 8192 bytes, not
// against the current body: a position outside them is fatal run-time error 201.
#pragma once

#include <cstdint>

#include "runtime/fileio.h"
#include "runtime/shortstr.h"

constexpr int kBodySize = 8192;

struct ObjRecord {
  uint8_t Type;
  uint16_t Length;  // the length field as read
  uint8_t Body[kBodySize];
  uint8_t Checksum;
};

// Cursor into a record's body.
using BodyPos = int16_t;

// Reads the next record; false when the file ends inside it or its body would exceed the buffer.
bool ReadObjRecord(File& file, ObjRecord& record);
uint8_t ReadRecordByte(const ObjRecord& record, BodyPos& pos);
// Two bytes, low byte first.
uint16_t ReadRecordWord(const ObjRecord& record, BodyPos& pos);
// One byte below 0x80; else two: (first AND 0x7F) * 256 + second.
uint16_t ReadRecordIndex(const ObjRecord& record, BodyPos& pos);
// A length byte and that many characters as they lie in the buffer. Only the length byte's position
// is checked; characters that would lie past the buffer's end are cut off.
ShortString ReadRecordName(const ObjRecord& record, BodyPos& pos);
