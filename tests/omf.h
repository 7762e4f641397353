// A tiny OMF record writer for test fixtures: type, length, body, checksum.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace omf {

// A whole record: type, length (body + checksum), body, checksum (the bytes sum to 0 mod 256).
inline std::string Rec(uint8_t type, std::string_view body) {
  size_t len = body.size() + 1;
  std::string r;
  r += static_cast<char>(type);
  r += static_cast<char>(len & 0xFF);
  r += static_cast<char>(len >> 8 & 0xFF);
  r += body;
  unsigned sum = 0;
  for (char c : r) sum += static_cast<unsigned char>(c);
  r += static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF);
  return r;
}

// A record with an arbitrary length field (for framing faults); no checksum is added.
inline std::string RawRec(uint8_t type, uint16_t lengthField, std::string_view rest) {
  std::string r;
  r += static_cast<char>(type);
  r += static_cast<char>(lengthField & 0xFF);
  r += static_cast<char>(lengthField >> 8);
  r += rest;
  return r;
}

// A length-prefixed name (at most 255 characters are meant to be given).
inline std::string Name(std::string_view s) {
  return std::string(1, static_cast<char>(s.size())) + std::string(s);
}

inline std::string Idx(uint16_t v) {
  if (v < 0x80) return std::string(1, static_cast<char>(v));
  return {static_cast<char>(0x80 | v >> 8), static_cast<char>(v & 0xFF)};
}

inline std::string Word(uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string Theadr(std::string_view name) {
  return Rec(0x80, Name(name));
}

inline std::string Lnames(std::initializer_list<std::string_view> names) {
  std::string b;
  for (auto n : names) b += Name(n);
  return Rec(0x96, b);
}

// Each name with type index 0.
inline std::string Extdef(std::initializer_list<std::string_view> names) {
  std::string b;
  for (auto n : names) b += Name(n) + Idx(0);
  return Rec(0x8C, b);
}

// Group and segment index, the base frame when both are 0, then each name with offset 0 and type 0.
inline std::string Pubdef(uint16_t group, uint16_t segment,
                          std::initializer_list<std::string_view> names) {
  std::string b = Idx(group) + Idx(segment);
  if (group == 0 && segment == 0) b += Word(0);
  for (auto n : names) b += Name(n) + Word(0) + Idx(0);
  return Rec(0x90, b);
}

// LNAMES records of at most 8192 body bytes holding these names, in order.
inline std::string LnamesRecords(const std::vector<std::string>& names) {
  std::string out, body;
  for (const auto& n : names) {
    std::string field = Name(n);
    if (body.size() + field.size() > 8192) {
      out += Rec(0x96, body);
      body.clear();
    }
    body += field;
  }
  if (!body.empty()) out += Rec(0x96, body);
  return out;
}

// An EXTDEF record whose last name ends where the type index after it would lie past the record
// buffer: a run on it ends with 201, "Record size too large to process".
inline std::string PastTheBuffer() {
  std::string body;
  for (int i = 0; i < 32; ++i) {
    body += Name(std::string(253, static_cast<char>('A' + i))) + Idx(0);
  }
  return Rec(0x8C, body + Name(std::string(31, 'z')));
}

inline std::string Modend() {
  return Rec(0x8A, std::string(1, '\0'));
}

}  // namespace omf
