// The listing as a user gets it: records in, bytes and status out.
#include "driver/listing.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "driver/symbols.h"
#include "expect.h"
#include "tree/sorted_tree.h"

using omf::Idx;
using omf::Modend;
using omf::Name;
using omf::Rec;
using omf::Word;
using namespace std::string_literals;
using expect::Entry;
using expect::Header;
using expect::Lines;
using expect::Marker;

namespace {

// A record of another type whose body leaves bytes behind in the record buffer.
std::string Filler(std::string_view body) {
  return Rec(0x88, body);
}

struct ListCase {
  const char* what;
  std::string data;
  std::string body;  // the listing after its three header lines
};

std::vector<ListCase> ListCases() {
  std::string n25(25, 'N'), n255(255, 'L'), n24(24, 'M');
  std::string twoModules = omf::Theadr("one") + omf::Lnames({"", "CODE"}) +
                           omf::Extdef({"shared"}) + Modend() + omf::Theadr("two") +
                           omf::Lnames({"", "code", "DATA"}) + omf::Pubdef(0, 0, {"shared"}) +
                           Modend();
  return {
      {"empty file", "", ""},
      {"only records that are passed over", Rec(0xA0, "\x01\x00\x00xyz"s) + Modend(), ""},
      {"kinds in their fixed order whatever the file order",
       omf::Pubdef(1, 1, {"p"}) + omf::Extdef({"e"}) + omf::Lnames({"l"}) + omf::Theadr("t"),
       Lines("%THEADR%\n"
             "  t                         | t\n"
             "%LNAMES%\n"
             "  l                         | l\n"
             "%EXTDEF%\n"
             "  e                         | e\n"
             "%PUBDEF%\n"
             "  p                         | p\n")},
      {"prefix first, case-blind order, underscore after letters, digits $ ? @ before",
       omf::Pubdef(1, 1, {"_A", "ZZ", "abc", "ABD", "AB", "b", "9X", "$X", "?X", "@X", "a"}),
       Lines("%PUBDEF%\n"
             "  $X                        | $X\n"
             "  9X                        | 9X\n"
             "  ?X                        | ?X\n"
             "  @X                        | @X\n"
             "  a                         | a\n"
             "  AB                        | AB\n"
             "  abc                       | abc\n"
             "  ABD                       | ABD\n"
             "  b                         | b\n"
             "  ZZ                        | ZZ\n"
             "  _A                        | _A\n")},
      {"the form met first stays, across records",
       omf::Pubdef(1, 1, {"Foo"}) + omf::Pubdef(1, 1, {"FOO", "foo"}) + omf::Extdef({"bar", "BAR"}),
       Lines("%EXTDEF%\n"
             "  bar                       | bar\n"
             "%PUBDEF%\n"
             "  Foo                       | Foo\n")},
      {"bytes above 127 are not folded", omf::Lnames({"\xe9", "\xc9", "e"}),
       Marker("LNAMES") + Entry("e") + Entry("\xc9") + Entry("\xe9")},
      {"the same name in two kinds is listed in both",
       omf::Extdef({"both"}) + omf::Pubdef(1, 1, {"both"}),
       Lines("%EXTDEF%\n"
             "  both                      | both\n"
             "%PUBDEF%\n"
             "  both                      | both\n")},
      {"empty names are dropped", omf::Lnames({"", "A", ""}) + omf::Extdef({""}),
       Lines("%LNAMES%\n"
             "  A                         | A\n")},
      {"names of 24, 25 and 255 characters", omf::Lnames({n24, n25, n255}),
       Lines("%LNAMES%\n") + "  " + n255 + " | " + n255 + "\r\n" + "  " + n24 + "  | " + n24 +
           "\r\n" + "  " + n25 + " | " + n25 + "\r\n"},
      {"two modules give one listing", twoModules,
       Lines("%THEADR%\n"
             "  one                       | one\n"
             "  two                       | two\n"
             "%LNAMES%\n"
             "  CODE                      | CODE\n"
             "  DATA                      | DATA\n"
             "%EXTDEF%\n"
             "  shared                    | shared\n"
             "%PUBDEF%\n"
             "  shared                    | shared\n")},
      {"the 32-bit PUBDEF 0x91 is passed over", Rec(0x91, "\x01\x01\x03BIG\0\0\0\0\0"s), ""},
      {"PUBDEF with group and segment 0 reads the base frame first",
       Rec(0x90, Idx(0) + Idx(0) + Word(0x4142) + Name("X") + Word(1) + Idx(0)),
       Lines("%PUBDEF%\n"
             "  X                         | X\n")},
      {"PUBDEF with a group and segment 0 has no frame",
       Rec(0x90, Idx(1) + Idx(0) + Name("Y") + Word(1) + Idx(0)),
       Lines("%PUBDEF%\n"
             "  Y                         | Y\n")},
      {"two-byte indexes wherever an index stands",
       Rec(0x90, Idx(0x102) + Idx(0x180) + Name("P1") + Word(7) + Idx(0x2345) + Name("P2") +
                     Word(8) + Idx(5)) +
           Rec(0x8C, Name("E1") + Idx(0x1FF) + Name("E2") + Idx(1)),
       Lines("%EXTDEF%\n"
             "  E1                        | E1\n"
             "  E2                        | E2\n"
             "%PUBDEF%\n"
             "  P1                        | P1\n"
             "  P2                        | P2\n")},
      {"a name that runs past the body takes what the buffer holds and ends LNAMES",
       Filler(std::string(40, 'x')) + Rec(0x96,
                                          "\x02"
                                          "AB"
                                          "\x05"
                                          "CD"),
       Lines("%LNAMES%\n"
             "  AB                        | AB\n"
             "  CDxxx                     | CDxxx\n")},
      {"EXTDEF reads the type index past the body, then ends",
       Filler(std::string(40, 'x')) + Rec(0x8C,
                                          "\x01"
                                          "A"
                                          "\x00"
                                          "\x03"
                                          "BC"s),
       Lines("%EXTDEF%\n"
             "  A                         | A\n"
             "  BCx                       | BCx\n")},
      {"a PUBDEF with an empty body reads its indexes from the buffer and adds nothing",
       Filler("\x00\x00\x00\x00\x03"
              "OLD"s) +
           Rec(0x90, ""),
       ""},
      {"a THEADR with an empty body takes the name the buffer holds",
       Filler("\x04"
              "PREV") +
           Rec(0x80, ""),
       Lines("%THEADR%\n"
             "  PREV                      | PREV\n")},
      {"a THEADR with an empty body as the first record: the buffer starts zeroed", Rec(0x80, ""),
       ""},
      {"only the first THEADR name is taken", Rec(0x80, Name("first") + Name("second")),
       Lines("%THEADR%\n"
             "  first                     | first\n")},
  };
}

TEST(Listing, CasesListAsExpected) {
  for (const auto& c : ListCases()) {
    SCOPED_TRACE(c.what);
    RunResult r = ListBytes(c.data);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Header("F.OBJ") + c.body);
    EXPECT_EQ(r.err, "");
  }
}

// The small example module, listed byte for byte as it has always been.
TEST(Listing, SmallModuleByteForByte) {
  std::string data = omf::Theadr("hello.c") +
                     omf::Lnames({"", "_TEXT", "CODE", "_DATA", "DATA", "CGROUP"}) +
                     Rec(0x98, "\x28\x02\x00\x03\x02\x01") + Rec(0x9A, "\x06\xff\x01\xff\x02") +
                     omf::Extdef({"_printf"}) + omf::Pubdef(1, 1, {"_main"}) +
                     omf::Pubdef(1, 2, {"_message_text_for_the_user"}) + Modend();
  TempDir dir;
  WriteFile(dir.File("hello.obj"), data);
  RunResult r = ListIn(dir.path, "hello");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            ";\r\n"
            ";                   Symbol Listing for HELLO.OBJ\r\n"
            ";\r\n"
            "%THEADR%\r\n"
            "  hello.c                   | hello.c\r\n"
            "%LNAMES%\r\n"
            "  CGROUP                    | CGROUP\r\n"
            "  CODE                      | CODE\r\n"
            "  DATA                      | DATA\r\n"
            "  _DATA                     | _DATA\r\n"
            "  _TEXT                     | _TEXT\r\n"
            "%EXTDEF%\r\n"
            "  _printf                   | _printf\r\n"
            "%PUBDEF%\r\n"
            "  _main                     | _main\r\n"
            "  _message_text_for_the_user | _message_text_for_the_user\r\n");
}

// Field positions past the record buffer stop the run with the program's own message.
TEST(Listing, FieldsPastTheBufferStopWith201) {
  // 31 entries of a 255-character name and its type index, then a name that ends at position
  // 8191: its type index would be read at 8192.
  std::string body;
  for (int i = 0; i < 31; ++i)
    body += Name(std::string(254, 'a') + static_cast<char>('A' + i)) + Idx(0);
  body += Name(std::string(224, 'z'));
  ASSERT_EQ(body.size(), 8192u);
  std::string pubBody = Idx(1) + Idx(1);
  while (pubBody.size() + 1 + 255 + 3 <= 8192)
    pubBody += Name(std::string(255, 'p')) + Word(0) + Idx(0);
  // A last name whose offset would start at 8191.
  pubBody += Name(std::string(8192 - pubBody.size() - 1 - 1, 'q'));
  ASSERT_EQ(pubBody.size(), 8191u);
  struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"EXTDEF type index at 8192", omf::Theadr("t") + Rec(0x8C, body)},
      {"PUBDEF offset at 8191 and 8192", Rec(0x90, pubBody)},
      {"a name that runs past the buffer's end leads its type index past it",
       Rec(0x8C, body.substr(0, 31 * 257) + "\xff")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = ListBytes(c.data);
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.out, "Record size too large to process\r\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Listing, LnamesAndTheadrNeverRunPastTheBuffer) {
  // A name whose length byte is the body's last byte: its characters would lie past 8191.
  std::string body = std::string(8191, '\0') + "\xff";
  RunResult r = ListBytes(Rec(0x96, body) + Rec(0x80, body));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Header("F.OBJ"));
}

// A name that finds no room for its copy ends the run with 203 there, with the default report
// alone: no entry is listed, blank or not. The heap is the smallest on which the same file with
// that name one character long is listed, found by halving.
TEST(Listing, ANameWithoutRoomEndsTheRunWith203) {
  using Make = std::string (*)(const std::string& name);
  struct {
    const char* what;
    Make make;  // the file, with name where the name without room stands
  } cases[] = {
      {"the THEADR name", [](const std::string& n) { return omf::Theadr(n); }},
      {"an LNAMES name among others",
       [](const std::string& n) {
         return omf::Lnames({"", "A", "B", n, "C"});
       }},
      {"an EXTDEF name",
       [](const std::string& n) {
         return omf::Extdef({"A", n, "B"});
       }},
      {"a PUBDEF name",
       [](const std::string& n) {
         return omf::Pubdef(1, 1, {"A", n, "B"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = [&](size_t heap, const std::string& name) {
      RunOptions opt;
      opt.exe = NAMLST_CAPPED_BIN;
      opt.args = {std::to_string(heap), "f"};
      return ListBytes(c.make(name), opt);
    };
    size_t small = 0, enough = size_t{1} << 16;
    ASSERT_EQ(run(enough, "n").status, 0);
    while (enough - small > 1) {
      size_t mid = small + (enough - small) / 2;
      (run(mid, "n").status == 0 ? enough : small) = mid;
    }
    RunResult r = run(enough, std::string(200, 'n'));
    EXPECT_EQ(r.status, 203);
    EXPECT_TRUE(expect::IsDefaultReport(r.out, 203)) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// Wherever two symbol keys differ, the smaller belongs to the symbol that CompareSymbols puts
// first: the kind decides before any character.
TEST(Listing, SymbolKeysNeverContradictTheOrder) {
  const std::string alphabet("\0aAzZ_@9\x80", 9);
  std::mt19937 rng(11);
  std::vector<std::string> names;  // stored forms: a length byte and the characters
  for (int i = 0; i < 400; ++i) {
    std::string s(rng() % 10, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    names.push_back(std::string(1, static_cast<char>(s.size())) + s);
  }
  int decided = 0;
  for (int i = 0; i < 100000; ++i) {
    auto& x = names[rng() % names.size()];
    auto& y = names[rng() % names.size()];
    SymbolItem a{reinterpret_cast<uint8_t*>(x.data()), static_cast<SymbolKind>(rng() % 4)};
    SymbolItem b{reinterpret_cast<uint8_t*>(y.data()), static_cast<SymbolKind>(rng() % 4)};
    if (rng() % 8 == 0) b.Name = nullptr;  // a null name counts as empty
    uint64_t ka = SymbolKey(&a), kb = SymbolKey(&b);
    if (ka == kb) continue;
    ++decided;
    ASSERT_EQ(CompareSymbols(&a, &b), ka < kb ? Less : Greater) << i;
  }
  EXPECT_GT(decided, 50000);
}

// Records full of names, of every kind, shuffled: many share their first seven characters or
// differ only in case, type indexes take one or two bytes, and empty names stand between them.
// The listing holds each name once per kind, in its first form, in order.
TEST(Listing, RecordsOfManyNamesListInOrder) {
  std::mt19937 rng(13);
  const char* stems[] = {"Shared_", "SHARED_", "shared", "Sh", "x", "LongerPrefix"};
  std::vector<std::string> pool;
  for (int i = 0; i < 3000; ++i) {
    std::string s = stems[rng() % 6];
    for (int k = rng() % 4; k > 0; --k) s += "aBz_9"[rng() % 5];
    pool.push_back(s);
  }
  expect::Names names;  // every name in the order met, empty ones included
  std::string data = omf::Theadr("mod");
  names[0].push_back("mod");
  for (int rec = 0; rec < 60; ++rec) {
    int kind = 1 + rec % 3;
    std::string body = kind == 3 ? Idx(1) + Idx(2) : "";
    for (int i = 0; i < 150; ++i) {
      const std::string& s = rng() % 20 == 0 ? std::string() : pool[rng() % pool.size()];
      names[static_cast<size_t>(kind)].push_back(s);
      body += Name(s);
      if (kind == 2) body += Idx(rng() % 2 ? 5 : 0x1234);
      if (kind == 3) body += Word(static_cast<uint16_t>(i)) + Idx(rng() % 2 ? 0 : 0x200);
    }
    data += Rec(kind == 1 ? 0x96 : kind == 2 ? 0x8C : 0x90, body);
  }
  RunResult r = ListBytes(data + Modend());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expect::Listing("F.OBJ", names));
}

}  // namespace
