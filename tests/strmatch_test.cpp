#include <gtest/gtest.h>

#include <string>

#include "shortstr_std.h"
#include "strutil/strutil.h"

namespace {

const char* Name(CompareResult r) {
  return r == Less ? "Less" : r == Equal ? "Equal" : "Greater";
}

struct CompareCase {
  std::string a, b;
  CompareResult exact;   // CompareStrings(a, b)
  CompareResult folded;  // CompareNoCase(a, b), to show where the two differ
};

TEST(CompareStrings, OrdersBytesWithoutFolding) {
  const CompareCase cases[] = {
      {"", "", Equal, Equal},
      {"abc", "abc", Equal, Equal},
      {"abc", "ABC", Greater, Equal},
      {"ABC", "abc", Less, Equal},
      {"Zebra", "apple", Less, Greater},  // 'Z' < 'a' as bytes, but Z > A folded
      {"ab", "abc", Less, Less},          // a prefix comes first
      {"abc", "ab", Greater, Greater},
      {"", "a", Less, Less},
      {"b", "abc", Greater, Greater},  // a byte difference outranks the lengths
      {"abd", "abcz", Greater, Greater},
      {"a\x80", "a\x7f", Greater, Greater},  // bytes compare unsigned
      {"\xff", "\x01\x01", Greater, Greater},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.a + "\" vs \"" + c.b + "\"");
    EXPECT_STREQ(Name(CompareStrings(Str(c.a), Str(c.b))), Name(c.exact));
    EXPECT_STREQ(Name(CompareNoCase(Str(c.a), Str(c.b))), Name(c.folded));
  }
}

TEST(CompareStrings, LooksAtAllOfALongString) {
  std::string a(255, 'x'), b(255, 'x');
  b[254] = 'y';
  EXPECT_EQ(CompareStrings(Str(a), Str(b)), Less);
  EXPECT_EQ(CompareStrings(Str(b), Str(a)), Greater);
  EXPECT_EQ(CompareStrings(Str(a), Str(a)), Equal);
}

TEST(CompareBlocks, OrdersCountBytes) {
  struct Case {
    const char* a;
    const char* b;
    uint16_t count;
    CompareResult want;
  };
  const Case cases[] = {
      {"abc", "xyz", 0, Equal},  // nothing compared, whatever the bytes
      {"\xff", "\x00", 0, Equal},
      {"abc", "abc", 3, Equal},
      {"abX", "abY", 2, Equal},  // bytes past count are not looked at
      {"abX", "abY", 3, Less},
      {"abY", "abX", 3, Greater},
      {"Bz", "aa", 2, Less},           // first difference decides, no folding
      {"a\x80", "a\x7f", 2, Greater},  // unsigned
      {"\x01\xff", "\xfe\x00", 2, Less},
      {"a\0b", "a\0c", 3, Less},  // a zero byte does not end a block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b + " count " + std::to_string(c.count));
    EXPECT_STREQ(Name(CompareBlocks(c.a, c.b, c.count)), Name(c.want));
  }
}

TEST(CompareBlocks, ZeroCountDoesNotTouchMemory) {
  EXPECT_EQ(CompareBlocks(nullptr, nullptr, 0), Equal);
}

TEST(LowerCase, FoldsOnlyAsciiCapitals) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"ABCXYZ", "abcxyz"},
      {"MiXeD 123", "mixed 123"},
      {"@[`{", "@[`{"},  // the neighbours of A-Z and a-z stay
      {"\xc4\xd6\xdc\x80\xff", "\xc4\xd6\xdc\x80\xff"},
      {std::string("A\0Z", 3), std::string("a\0z", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToStd(LowerCase(Str(c.in))), c.want);
  }
}

TEST(LowerCase, KeepsTheFullLength) {
  std::string in(255, 'Q');
  EXPECT_EQ(ToStd(LowerCase(Str(in))), std::string(255, 'q'));
}

TEST(SoundexCode, Codes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", "0000"},
      {"a", "A000"},
      {"Robert", "R163"},
      {"Rupert", "R163"},
      {"Pfister", "P123"},  // P's own digit does not swallow the F after it
      {"Tymczak", "T520"},  // Z, and K across the A, repeat the 2 of C
      {"Lloyd", "L430"},    // the second L gives a 4: previous is the letter L, not its digit
      {"Lee", "L000"},
      {"Ashcraft", "A261"},    // H does not part the S and the C
      {"robert", "R163"},      // a lower-case first letter is raised, later ones coded too
      {"Washington", "W252"},  // stops after three digits
      {"B-b", "B100"},         // a non-letter neither codes nor separates
      {"1B", "1000"},          // a first digit character counts as previous
      {"1AB", "1000"},
      {"1CB", "1210"},
      {"#bcd", "#123"},  // any other first byte kept as it is
      {"\xe9tienne",
       "\xe9"
       "350"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    ShortString r = SoundexCode(Str(c.in));
    EXPECT_EQ(r.Len, 4);
    EXPECT_EQ(ToStd(r), c.want);
  }
}

TEST(SoundexCode, DigitGroups) {
  // One letter of each group after a vowel first letter, upper and lower case alike.
  struct Case {
    const char* letters;
    char digit;
  };
  const Case cases[] = {{"BFPVbfpv", '1'}, {"CGJKQSXZcgjkqsxz", '2'},
                        {"DTdt", '3'},     {"Ll", '4'},
                        {"MNmn", '5'},     {"Rr", '6'}};
  for (const auto& c : cases) {
    for (const char* p = c.letters; *p != 0; ++p) {
      SCOPED_TRACE(*p);
      EXPECT_EQ(ToStd(SoundexCode(Str(std::string("A") + *p))), std::string("A") + c.digit + "00");
    }
  }
  for (const char* p = "AEHIOUWYaehiouwy"; *p != 0; ++p) {
    SCOPED_TRACE(*p);
    EXPECT_EQ(ToStd(SoundexCode(Str(std::string("B") + *p))), "B000");
  }
}

TEST(LetterSet, Bits) {
  auto bit = [](char c) { return uint32_t{1} << (c - 'A'); };
  struct Case {
    std::string in;
    uint32_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"a-B c!", bit('A') | bit('B') | bit('C')},
      {"zZ", bit('Z')},
      {"@[`{0\x80\xff", 0},  // neighbours of the letters and high bytes count for nothing
      {"abcdefghijklmnopqrstuvwxyz", 0x03FFFFFFu},
      {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG", 0x03FFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(LetterSet(Str(c.in)), c.want);
  }
}

TEST(LetterSetScore, Scores) {
  struct Case {
    const char* a;
    const char* b;
    uint16_t want;
  };
  const Case cases[] = {
      {"JAZZ", "ZONE", 9},  // only Z is shared
      {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 130},
      {"abc", "xyz", 0},
      {"", "abc", 0},
      {"JQXY", "jqxy", 8 + 7 + 8 + 8},
      {"AEIOU", "aeiou", 3 + 3 + 3 + 3 + 4},
      {"KV", "VKW", 7 + 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(LetterSetScore(LetterSet(Str(c.a)), LetterSet(Str(c.b))), c.want);
  }
}

TEST(LetterSetScore, IgnoresBitsAbove25) {
  const uint32_t all = 0x03FFFFFFu;
  const uint32_t high = 0xFC000000u;
  EXPECT_EQ(LetterSetScore(0xFFFFFFFFu, 0xFFFFFFFFu), 130);
  EXPECT_EQ(LetterSetScore(high, high), 0);
  EXPECT_EQ(LetterSetScore(high | all, high), 0);
  EXPECT_EQ(LetterSetScore(high | (1u << 25), 0xFFFFFFFFu), 9);  // Z alone
}

TEST(LetterWeights, EachLetterScoresItsOwnWeight) {
  const uint8_t want[26] = {3, 6, 5, 4, 3, 5, 5, 4, 3, 8, 7, 4, 5,
                            3, 3, 5, 7, 4, 3, 3, 4, 6, 5, 8, 8, 9};
  for (int i = 0; i < 26; ++i) {
    SCOPED_TRACE(static_cast<char>('A' + i));
    EXPECT_EQ(LetterWeights[i], want[i]);
    std::string one(1, static_cast<char>('A' + i));
    EXPECT_EQ(LetterSetScore(LetterSet(Str(one)), 0xFFFFFFFFu), want[i]);
  }
}

}  // namespace
