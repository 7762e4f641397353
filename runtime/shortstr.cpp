/*
 * Builds, joins and compares counted strings of at most 255 bytes; building and joining go through
 * Append, which silently drops what doesn't fit.
 */
#include "runtime/shortstr.h"

#include <algorithm>
#include <cstring>

namespace {

// Appends as much of [p, p + n) as fits into s.
void Append(ShortString& s, const void* p, size_t n) {
  // With Len 250 and n 10, room is 5: five bytes are copied and Len stops at 255, so the narrowing
  // cast loses nothing.
  size_t room = 255 - s.Len;
  n = std::min(n, room);
  std::memcpy(s.Ch + s.Len, p, n);
  s.Len = static_cast<uint8_t>(s.Len + n);
}

}  // namespace

ShortString Str(std::string_view s) {
  ShortString r;
  Append(r, s.data(), s.size());
  return r;
}

ShortString Concat(const ShortString& a, const ShortString& b) {
  ShortString r = a;
  Append(r, b.Ch, b.Len);
  return r;
}

ShortString Concat(const ShortString& a, std::string_view b) {
  ShortString r = a;
  Append(r, b.data(), b.size());
  return r;
}

ShortString Concat(std::string_view a, const ShortString& b) {
  ShortString r = Str(a);
  Append(r, b.Ch, b.Len);
  return r;
}

// The view points into s itself, so it must not outlive s.
std::string_view View(const ShortString& s) {
  return {reinterpret_cast<const char*>(s.Ch), s.Len};
}

bool operator==(const ShortString& a, const ShortString& b) {
  return View(a) == View(b);
}
