// The lister's string helpers: file names, padding, stored names and the case-blind order.
#include "strutil/strutil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "driver/harness.h"
#include "runtime/heap.h"
#include "shortstr_std.h"

namespace {

TEST(UpperCase, FoldsOnlyAsciiLetters) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  std::string got = ToStd(UpperCase(Str(all.substr(0, 255))));
  for (int c = 0; c < 255; ++c) {
    char want = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
    EXPECT_EQ(got[static_cast<size_t>(c)], want) << c;
  }
}

TEST(DefaultExtension, AddsTheExtensionOnlyWhereThereIsNone) {
  std::string a63 = "A." + std::string(63, 'X') + "\\B";
  std::string a64 = "A." + std::string(64, 'X') + "\\B";
  std::string n254(254, 'N');
  struct {
    std::string name, want;
  } cases[] = {
      {"FOO", "FOO.OBJ"},
      {"FOO.X", "FOO.X"},
      {"TEST.", "TEST."},
      {"C:\\OBJ.DIR\\TEST", "C:\\OBJ.DIR\\TEST.OBJ"},
      {"C:\\OBJ.DIR\\TEST.", "C:\\OBJ.DIR\\TEST."},
      {"..\\TEST", "..\\TEST.OBJ"},
      {"A/B.C/D", "A/B.C/D"},
      {a63, a63 + ".OBJ"},
      {a64, a64},
      {n254, n254 + "."},
      {"", ".OBJ"},
      {".", "."},  // a dot at the start counts as any other
      {".HIDDEN", ".HIDDEN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToStd(DefaultExtension(Str(c.name), Str("OBJ"))), c.want) << c.name;
  }
}

// Padding around the width, where an off-by-one shows: one short, exactly as long, one longer.
TEST(PadRight, PadsToTheWidthAndNeverCuts) {
  struct {
    std::string s;
    uint8_t fill;
    uint8_t width;
    std::string want;
  } cases[] = {
      {"CODE", ' ', 25, "CODE" + std::string(21, ' ')},
      {std::string(23, 'x'), ' ', 25, std::string(23, 'x') + "  "},
      {std::string(24, 'x'), ' ', 25, std::string(24, 'x') + " "},
      {std::string(25, 'x'), ' ', 25, std::string(25, 'x')},
      {std::string(26, 'x'), ' ', 25, std::string(26, 'x')},
      {std::string(24, 'x'), '.', 24, std::string(24, 'x')},
      {std::string(23, 'x'), '.', 24, std::string(23, 'x') + "."},
      {"", ' ', 0, ""},
      {"", '-', 1, "-"},
      {"ab", '.', 255, "ab" + std::string(253, '.')},
      {std::string(254, 'y'), '.', 255, std::string(254, 'y') + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.s.size()) + " characters to width " + std::to_string(c.width));
    EXPECT_EQ(ToStd(PadRightWith(Str(c.s), c.fill, c.width)), c.want);
    if (c.fill == ' ') {
      EXPECT_EQ(ToStd(PadRight(Str(c.s), c.width)), c.want);
    }
  }
}

TEST(StoreString, KeepsExactlyTheLengthByteAndCharacters) {
  for (std::string s : {std::string(), std::string("Name"), std::string(255, 'z')}) {
    size_t before = HeapUsed();
    StoredString p = StoreString(Str(s));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], s.size());
    EXPECT_EQ(ToStd(LoadString(p)), s);
    EXPECT_GE(HeapUsed() - before, s.size() + 1);
  }
  EXPECT_EQ(ToStd(LoadString(nullptr)), "");
}

TEST(StoreString, GivesNullWhenTheHeapIsShort) {
  SetHeapLimit(HeapUsed() + 16);
  EXPECT_EQ(StoreString(Str(std::string(16, 'x'))), nullptr);
  EXPECT_NE(StoreString(Str(std::string(15, 'x'))), nullptr);
  EXPECT_EQ(StoreString(Str("")), nullptr);
  SetHeapLimit(0);
}

// The copy made last goes back by its own length byte, whatever the length: the heap is as it was,
// and hands out the same place again. A copy with another block after it stays, as does null.
TEST(StoreString, TheLastCopyIsGivenBackByItsOwnLength) {
  for (size_t len = 0; len <= 255; ++len) {
    SCOPED_TRACE(std::to_string(len) + " characters");
    size_t before = HeapUsed();
    StoredString p = StoreString(Str(std::string(len, 'n')));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(FreeLastString(p));
    EXPECT_EQ(HeapUsed(), before);
    EXPECT_EQ(StoreString(Str(std::string(len, 'm'))), p);
  }
  StoredString a = StoreString(Str("a"));
  StoredString b = StoreString(Str("b"));
  EXPECT_FALSE(FreeLastString(a));
  EXPECT_FALSE(FreeLastString(nullptr));
  EXPECT_TRUE(FreeLastString(b));
  EXPECT_TRUE(FreeLastString(a));
}

TEST(CompareNoCase, OrdersLikeTheListing) {
  struct {
    std::string a, b;
    CompareResult want;
  } cases[] = {
      {"abc", "ABC", Equal},  {"", "", Equal},
      {"AB", "abc", Less},    {"abc", "AB", Greater},
      {"_A", "ZZ", Greater},  {"_a", "zz", Greater},
      {"abc", "ABD", Less},   {"9", "A", Less},
      {"$", "a", Less},       {"?", "a", Less},
      {"@", "a", Less},       {"[", "a", Greater},  // folded a is A, below [
      {"\x80", "z", Greater}, {"\xe9", "\xc9", Greater},
      {"", "a", Less},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(CompareNoCase(Str(c.a), Str(c.b)), c.want);
    // The in-place form over stored names agrees, and null counts as empty.
    EXPECT_EQ(CompareNoCase(StoreString(Str(c.a)), StoreString(Str(c.b))), c.want);
  }
  EXPECT_EQ(CompareNoCase(nullptr, StoreString(Str(""))), Equal);
  EXPECT_EQ(CompareNoCase(nullptr, StoreString(Str("a"))), Less);
}

// s laid out as a stored name: a length byte and the characters.
const uint8_t* Stored(const std::string& s) {
  static std::string buf;
  buf = std::string(1, static_cast<char>(s.size())) + s;
  return reinterpret_cast<const uint8_t*>(buf.data());
}

TEST(NoCasePrefix, HoldsTheFirstSevenFoldedCharactersFromTheTop) {
  struct {
    std::string s;
    uint64_t want;
  } cases[] = {
      {"", 0},
      {"a", uint64_t{'A'} << 48},
      {"aB_", uint64_t{'A'} << 48 | uint64_t{'B'} << 40 | uint64_t{'_'} << 32},
      {"abcdefg", 0x41424344454647},
      {"ABCDEFGHIJ", 0x41424344454647},  // only seven count
      {"\xff\x80z", 0xff805a00000000},   // bytes above 127 pass unchanged
      {std::string("a\0b", 3), 0x41004200000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(NoCasePrefix(Stored(c.s)), c.want);
  }
  EXPECT_EQ(NoCasePrefix(nullptr), 0u);
}

// Every byte, at each of the first seven places of names of every length up to nine, is folded
// as CompareNoCase folds it (a-z to A-Z, every other byte as it is), in its place, with the bytes
// around it: the prefix is made several bytes at a time, and an edge of a-z or a neighbour's carry
// would show here.
TEST(NoCasePrefix, FoldsEveryByteInItsPlace) {
  for (size_t len = 1; len <= 9; ++len) {
    for (size_t at = 0; at < len; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string s(len, ' ');
        for (size_t i = 0; i < len; ++i) s[i] = "aZ`{@z\x7f\x80\xe1"[(i + len) % 9];
        s[at] = static_cast<char>(c);
        uint64_t want = 0;
        for (size_t i = 0; i < len && i < 7; ++i) {
          auto b = static_cast<uint8_t>(s[i]);
          if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 32);
          want |= uint64_t{b} << (48 - 8 * i);
        }
        ASSERT_EQ(NoCasePrefix(Stored(s)), want) << testing::PrintToString(s);
      }
    }
  }
}

// Wherever two prefixes differ, the smaller one belongs to the string that CompareNoCase puts
// first: over random strings, around seven long, of the bytes where folding and the order have
// their edges.
TEST(NoCasePrefix, NeverContradictsCompareNoCase) {
  const std::string alphabet("\0\x01@AZ[_`az{\x7f\x80\xff", 14);
  std::mt19937 rng(7);
  auto random = [&] {
    std::string s(rng() % 10, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  int decided = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string a = random(), b = random();
    if (rng() % 4 == 0) b = a.substr(0, rng() % (a.size() + 1));  // prefixes, often
    uint64_t ka = NoCasePrefix(Stored(a)), kb = NoCasePrefix(Stored(b));
    if (ka == kb) continue;
    ++decided;
    ASSERT_EQ(CompareNoCase(Str(a), Str(b)), ka < kb ? Less : Greater)
        << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
  }
  EXPECT_GT(decided, 100000);
}

TEST(ShortString, AssignmentsAndConcatenationsAreCutAt255) {
  EXPECT_EQ(Str(std::string(300, 'a')).Len, 255);
  EXPECT_EQ(Concat(Str(std::string(200, 'a')), std::string(100, 'b')).Len, 255);
  EXPECT_EQ(ToStd(Concat(Str(std::string(254, 'a')), "xyz")), std::string(254, 'a') + "x");
}

TEST(Heap, TheLastBlockCanBeGivenBack) {
  size_t before = HeapUsed();
  void* a = AllocateHeap(10);
  void* b = AllocateHeap(10);
  EXPECT_FALSE(FreeLast(a, 10));
  EXPECT_TRUE(FreeLast(b, 10));
  EXPECT_EQ(AllocateHeap(10), b);
  EXPECT_GT(HeapUsed(), before);
}

}  // namespace
