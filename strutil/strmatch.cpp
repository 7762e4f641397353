// Further string helpers: exact comparisons, lower-casing, a phonetic code and a letter-set score.
#include "strutil/strutil.h"

namespace {

// The Soundex digit character of each byte; 0 for bytes that carry no sound of their own (vowels,
// H, W, Y and every non-letter).
struct SoundexTable {
  uint8_t d[256] = {};
  constexpr SoundexTable() {
    const char* groups[] = {"BFPV", "CGJKQSXZ", "DT", "L", "MN", "R"};
    for (int g = 0; g < 6; ++g) {
      for (const char* p = groups[g]; *p != 0; ++p) {
        uint8_t c = static_cast<uint8_t>(*p);
        d[c] = static_cast<uint8_t>('1' + g);
        d[c + 32] = d[c];  // the lower-case letter
      }
    }
  }
};

constexpr SoundexTable kSoundex;

}  // namespace

const uint8_t LetterWeights[26] = {3, 6, 5, 4, 3, 5, 5, 4, 3, 8, 7, 4, 5,
                                   3, 3, 5, 7, 4, 3, 3, 4, 6, 5, 8, 8, 9};

ShortString LowerCase(const ShortString& s) {
  ShortString r;
  r.Len = s.Len;
  for (size_t i = 0; i < s.Len; ++i) {
    uint8_t c = s.Ch[i];
    r.Ch[i] = c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c;
  }
  return r;
}

CompareResult CompareStrings(const ShortString& s1, const ShortString& s2) {
  // The lengths decide only when the shorter string is a prefix of the longer.
  CompareResult r = s1.Len == s2.Len ? Equal : s1.Len < s2.Len ? Less : Greater;
  size_t n = s1.Len < s2.Len ? s1.Len : s2.Len;
  for (size_t i = 0; i < n; ++i) {
    if (s1.Ch[i] != s2.Ch[i]) return s1.Ch[i] > s2.Ch[i] ? Greater : Less;
  }
  return r;
}

CompareResult CompareBlocks(const void* a, const void* b, uint16_t count) {
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] > y[i] ? Greater : Less;
  }
  return Equal;
}

ShortString SoundexCode(const ShortString& s) {
  ShortString r;
  r.Len = 4;
  for (size_t i = 0; i < 4; ++i) r.Ch[i] = '0';
  if (s.Len == 0) return r;
  r.Ch[0] = FoldByte(s.Ch[0]);
  // prev starts as the first character, not its digit, so the first letter's digit does not
  // swallow an equal digit right after it.
  uint8_t prev = r.Ch[0];
  size_t out = 1;
  for (size_t i = 1; i < s.Len && out < 4; ++i) {
    uint8_t d = kSoundex.d[s.Ch[i]];
    // Silent letters neither count nor part two equal digits.
    if (d == 0 || d == prev) continue;
    r.Ch[out++] = d;
    prev = d;
  }
  return r;
}

uint32_t LetterSet(const ShortString& s) {
  uint32_t set = 0;
  for (size_t i = 0; i < s.Len; ++i) {
    uint8_t c = FoldByte(s.Ch[i]);
    if (c >= 'A' && c <= 'Z') set |= uint32_t{1} << (c - 'A');
  }
  return set;
}

uint16_t LetterSetScore(uint32_t a, uint32_t b) {
  uint32_t both = a & b;
  uint16_t sum = 0;
  // Only bits 0-25 stand for letters; the rest are never looked at.
  for (int i = 0; i < 26; ++i) {
    if ((both >> i) & 1u) sum = static_cast<uint16_t>(sum + LetterWeights[i]);
  }
  return sum;
}
