#include "strutil/strutil.h"

#include <bit>
#include <cstring>

#include "runtime/heap.h"

namespace {

// Whether name has an extension; dotPos is the 1-based position of its last dot, 0 when none.
bool HasExtension(const ShortString& name, uint16_t& dotPos) {
  dotPos = 0;
  for (uint16_t i = name.Len; i > 0; --i) {
    if (name.Ch[i - 1] == '.') {
      dotPos = i;
      break;
    }
  }
  if (dotPos == 0) return false;
  size_t end = dotPos + 64u < name.Len ? dotPos + 64u : name.Len;
  for (size_t i = dotPos; i < end; ++i) {
    if (name.Ch[i] == '\\') return false;
  }
  return true;
}

CompareResult CompareFolded(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  size_t n = na < nb ? na : nb;
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = FoldByte(a[i]);
    uint8_t y = FoldByte(b[i]);
    if (x != y) return x > y ? Greater : Less;
  }
  return na == nb ? Equal : na < nb ? Less : Greater;
}

// count bytes (1 to 4) from p, the first in the low byte: two loads that overlap when count is
// odd or 3, so that no byte past p + count is read.
uint64_t LoadLow(const uint8_t* p, size_t count) {
  if (count >= 2) {
    uint16_t a, b;
    std::memcpy(&a, p, 2);
    std::memcpy(&b, p + count - 2, 2);
    return uint64_t{a} | uint64_t{b} << 8 * (count - 2);
  }
  return p[0];
}

// A missing character counts 0, below or equal to any byte: a prefix then never comes after the
// longer string, and a 0 byte in the name only makes the numbers equal. The characters are folded
// eight at a time: a byte below 0x80 whose low seven bits lie in a-z loses 0x20.
uint64_t FoldedPrefix(const uint8_t* ch, size_t len) {
  size_t n = len < 7 ? len : 7;
  if constexpr (std::endian::native != std::endian::little) {
    uint64_t k = 0;
    for (size_t i = 0; i < n; ++i) k |= uint64_t{FoldByte(ch[i])} << (48 - 8 * i);
    return k;
  }
  if (n == 0) return 0;
  uint64_t v;  // the characters, the first in the low byte
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, ch, 4);
    std::memcpy(&b, ch + n - 4, 4);
    v = uint64_t{a} | uint64_t{b} << 8 * (n - 4);
  } else {
    v = LoadLow(ch, n);
  }
  constexpr uint64_t kOnes = 0x0101010101010101;
  uint64_t low = v & 0x7F * kOnes;
  uint64_t atLeastA = low + (0x80 - 'a') * kOnes;    // top bit set where low >= 'a'
  uint64_t aboveZ = low + (0x80 - 'z' - 1) * kOnes;  // top bit set where low > 'z'
  uint64_t lower = atLeastA & ~aboveZ & ~v & 0x80 * kOnes;
  v -= lower >> 2;
  return __builtin_bswap64(v) >> 8;
}

}  // namespace

ShortString UpperCase(const ShortString& s) {
  ShortString r;
  r.Len = s.Len;
  for (size_t i = 0; i < s.Len; ++i) r.Ch[i] = FoldByte(s.Ch[i]);
  return r;
}

ShortString DefaultExtension(const ShortString& name, const ShortString& ext) {
  uint16_t dot;
  if (HasExtension(name, dot)) return name;
  return Concat(Concat(name, "."), ext);
}

ShortString PadRightWith(const ShortString& s, uint8_t ch, uint8_t width) {
  ShortString r = s;
  if (r.Len < width) {
    std::memset(r.Ch + r.Len, ch, width - r.Len);
    r.Len = width;
  }
  return r;
}

ShortString PadRight(const ShortString& s, uint8_t width) {
  return PadRightWith(s, ' ', width);
}

StoredString StoreString(const ShortString& s) {
  size_t n = size_t{s.Len} + 1;
  if (MaxAvail() < n) return nullptr;
  auto* p = static_cast<uint8_t*>(AllocateHeap(n));
  p[0] = s.Len;
  std::memcpy(p + 1, s.Ch, s.Len);
  return p;
}

bool FreeLastString(StoredString s) {
  return s != nullptr && FreeLast(s, size_t{s[0]} + 1);
}

ShortString LoadString(const uint8_t* p) {
  ShortString r;
  if (p != nullptr) {
    r.Len = p[0];
    std::memcpy(r.Ch, p + 1, r.Len);
  }
  return r;
}

CompareResult CompareNoCase(const ShortString& s1, const ShortString& s2) {
  return CompareFolded(s1.Ch, s1.Len, s2.Ch, s2.Len);
}

CompareResult CompareNoCase(const uint8_t* s1, const uint8_t* s2) {
  static const uint8_t empty = 0;
  if (s1 == nullptr) s1 = &empty;
  if (s2 == nullptr) s2 = &empty;
  return CompareFolded(s1 + 1, s1[0], s2 + 1, s2[0]);
}

uint64_t NoCasePrefix(const uint8_t* s) {
  return s == nullptr ? 0 : FoldedPrefix(s + 1, s[0]);
}
