// Short strings: text of 0 to 255 bytes, held as a length byte and the characters, the string type
// of every routine of the program. Assignments and concatenations are cut at 255 characters.
#pragma once

#include <cstdint>
#include <string_view>

struct ShortString {
  uint8_t Len = 0;
  uint8_t Ch[255];
};

// c with a-z made A-Z, every other byte unchanged: the program's one case fold, applied byte by
// byte whatever the bytes stand for (in a double-byte code page the second byte of a character
// too, as on DOS).
constexpr uint8_t FoldByte(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c;
}

// The text of s, cut at 255 characters.
ShortString Str(std::string_view s);
// a followed by b, cut at 255 characters.
ShortString Concat(const ShortString& a, const ShortString& b);
ShortString Concat(const ShortString& a, std::string_view b);
ShortString Concat(std::string_view a, const ShortString& b);
// The characters of s, as a view into s.
std::string_view View(const ShortString& s);
bool operator==(const ShortString& a, const ShortString& b);
