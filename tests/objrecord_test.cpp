// The record reader and its field readers, against files and buffers made here.
#include "objrecord/objrecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "omf.h"
#include "process.h"
#include "runtime/system.h"
#include "shortstr_std.h"

using namespace std::string_literals;

namespace {

// Opens data as a file for the record reader.
struct OpenBytes {
  TempDir dir;
  File f;
  explicit OpenBytes(const std::string& data) {
    WriteFile(dir.File("r.obj"), data);
    OpenForInput(f, Str(dir.File("r.obj")));
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  ~OpenBytes() { FileClose(f); }
};

TEST(ReadObjRecord, FramesRecordsByTheirLengthField) {
  struct {
    const char* what;
    std::string data;
    bool ok;
    uint16_t length;
    size_t left;  // bytes of the file left after the record
  } cases[] = {
      {"length 1: an empty body", omf::RawRec(0x8A, 1, "\x55X"), true, 1, 1},
      {"a body of 8192 bytes", omf::Rec(0xA0, std::string(8192, 'd')), true, 8193, 0},
      {"a body of 8193 bytes", omf::Rec(0xA0, std::string(8193, 'd')), false, 8194, 0},
      {"length 0 is a body of 65535", omf::RawRec(0xA0, 0, std::string(65536, 'd')), false, 0, 0},
      {"cut short in the body", omf::RawRec(0x96, 10, "abc"), false, 10, 0},
      {"cut short before the checksum", omf::RawRec(0x96, 4, "abc"), false, 4, 0},
      {"cut short in the length", "\x96\x04"s, false, 0, 0},
      {"nothing at all", "", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OpenBytes in(c.data);
    ObjRecord rec{};
    EXPECT_EQ(ReadObjRecord(in.f, rec), c.ok);
    if (c.ok || c.length != 0) {
      EXPECT_EQ(rec.Length, c.length);
    }
    if (c.ok) {
      EXPECT_EQ(in.f.Pos, c.data.size() - c.left);
      EXPECT_EQ(FileEof(in.f), c.left == 0);
    }
  }
}

TEST(ReadObjRecord, ReadsTypeBodyAndChecksumAndKeepsStaleBytes) {
  std::string data = omf::Rec(0x88, "0123456789") + omf::Rec(0x96, "ab");
  OpenBytes in(data);
  ObjRecord rec{};
  ASSERT_TRUE(ReadObjRecord(in.f, rec));
  EXPECT_EQ(rec.Type, 0x88);
  EXPECT_EQ(rec.Checksum, static_cast<uint8_t>(data[13]));
  ASSERT_TRUE(ReadObjRecord(in.f, rec));
  EXPECT_EQ(rec.Type, 0x96);
  EXPECT_EQ(rec.Length, 3);
  // The new body over the start of the old one; the rest as the first record left it.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.Body), 10), "ab23456789");
  EXPECT_TRUE(FileEof(in.f));
}

ObjRecord Filled(size_t at, const std::string& bytes) {
  ObjRecord rec{};
  std::memcpy(rec.Body + at, bytes.data(), bytes.size());
  return rec;
}

TEST(FieldReaders, DecodeAndAdvance) {
  ObjRecord rec = Filled(0,
                         "\x7f\x81\x02\xff\xff\x34\x12\x03"
                         "abc\x00z"s);
  BodyPos pos = 0;
  EXPECT_EQ(ReadRecordIndex(rec, pos), 0x7f);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(ReadRecordIndex(rec, pos), 258);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(ReadRecordIndex(rec, pos), 0x7fff);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(ReadRecordWord(rec, pos), 0x1234);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(ToStd(ReadRecordName(rec, pos)), "abc");
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(ToStd(ReadRecordName(rec, pos)), "");
  EXPECT_EQ(pos, 12);
  EXPECT_EQ(ReadRecordByte(rec, pos), 'z');
  EXPECT_EQ(pos, 13);
}

TEST(FieldReaders, TheLastPositionOfTheBufferCanBeRead) {
  ObjRecord rec = Filled(8190, "\x12\x34");
  BodyPos pos = 8190;
  EXPECT_EQ(ReadRecordWord(rec, pos), 0x3412);
  pos = 8191;
  EXPECT_EQ(ReadRecordByte(rec, pos), 0x34);
  pos = 8191;
  EXPECT_EQ(ReadRecordIndex(rec, pos), 0x34);
  // A name whose length byte is the buffer's last byte: its characters are cut off, and the cursor
  // moves past them all the same.
  rec = Filled(8188, "\x05xyz");
  pos = 8188;
  EXPECT_EQ(ToStd(ReadRecordName(rec, pos)), "xyz");
  EXPECT_EQ(pos, 8194);
  rec = Filled(8191, "\xff");
  pos = 8191;
  EXPECT_EQ(ToStd(ReadRecordName(rec, pos)), "");
  EXPECT_EQ(pos, 8191 + 256);
}

// A death test runs the fatal read in a process of its own, which a test under Node can't fork
// (listing_test shows 201 as the program's status there).
#if GTEST_HAS_DEATH_TEST
using FieldRead = void (*)(const ObjRecord&, BodyPos&);

TEST(FieldReadersDeathTest, PositionsPastTheBufferAreFatal201) {
  struct {
    const char* what;
    BodyPos pos;
    FieldRead read;
  } cases[] = {
      {"byte at 8192", 8192, [](const ObjRecord& r, BodyPos& p) { ReadRecordByte(r, p); }},
      {"word at 8191", 8191, [](const ObjRecord& r, BodyPos& p) { ReadRecordWord(r, p); }},
      {"two-byte index at 8191", 8191,
       [](const ObjRecord& r, BodyPos& p) { ReadRecordIndex(r, p); }},
      {"index at 8447", 8447, [](const ObjRecord& r, BodyPos& p) { ReadRecordIndex(r, p); }},
      {"name at 8192", 8192, [](const ObjRecord& r, BodyPos& p) { ReadRecordName(r, p); }},
      {"byte at -1", -1, [](const ObjRecord& r, BodyPos& p) { ReadRecordByte(r, p); }},
  };
  ObjRecord rec = Filled(8191, "\x80");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BodyPos pos = c.pos;
    EXPECT_EXIT(c.read(rec, pos), testing::ExitedWithCode(201), "");
  }
}

#endif  // GTEST_HAS_DEATH_TEST

}  // namespace
