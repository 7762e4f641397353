// String helpers: file-name handling, padding, heap copies of names, case folding and three-way
// comparisons of short strings, a phonetic code and a letter-set score. Case folding touches only
// the ASCII letters; every other byte passes unchanged. Results are cut at 255 characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/codes.h"
#include "runtime/shortstr.h"

// A heap block of exactly length + 1 bytes: a length byte and the characters; or null.
using StoredString = uint8_t*;

// ---- What the lister uses -------------------------------------------------------------------

// s with a-z made A-Z.
ShortString UpperCase(const ShortString& s);
// name itself when it has an extension (a dot whose following 64 characters hold no backslash);
// otherwise name + "." + ext.
ShortString DefaultExtension(const ShortString& name, const ShortString& ext);
// A heap copy of s, or null when the largest free block is smaller than it.
StoredString StoreString(const ShortString& s);
// Gives s back to the heap, by the size its own length byte gives, when it is the block the heap
// handed out last (the copy that StoreString made last, with nothing taken since); returns whether
// it was given back. Null is never given back.
bool FreeLastString(StoredString s);
// Three-way comparison with a-z folded to A-Z, over length-prefixed bytes in place (a
// StoredString's layout); null counts as empty. A prefix comes first.
CompareResult CompareNoCase(const uint8_t* s1, const uint8_t* s2);
// The first 7 characters of length-prefixed bytes (null counts as empty), folded as CompareNoCase
// folds them, as a number: the first character in bits 48-55, missing ones 0. Of two strings, the
// one with the smaller number is the one CompareNoCase puts first; equal numbers decide nothing.
uint64_t NoCasePrefix(const uint8_t* s);

// ---- Offered for other programs; the lister itself calls none of these ------------------------

// s followed by copies of ch up to width characters; s itself when it is already as long.
ShortString PadRightWith(const ShortString& s, uint8_t ch, uint8_t width);
// PadRightWith with blanks.
ShortString PadRight(const ShortString& s, uint8_t width);
// The string held in p; the empty string for null.
ShortString LoadString(const uint8_t* p);
// CompareNoCase on short strings.
CompareResult CompareNoCase(const ShortString& s1, const ShortString& s2);
// s with A-Z made a-z.
ShortString LowerCase(const ShortString& s);
// Three-way comparison of the bytes as they are; a prefix comes first.
CompareResult CompareStrings(const ShortString& s1, const ShortString& s2);
// Three-way comparison of count bytes of two memory blocks; Equal for a count of 0.
CompareResult CompareBlocks(const void* a, const void* b, uint16_t count);
// The four-character Soundex code of s ("0000" for the empty string).
ShortString SoundexCode(const ShortString& s);
// The set of the letters A-Z (of either case) in s: bit 0 for A to bit 25 for Z.
uint32_t LetterSet(const ShortString& s);
// The sum of the letter weights over the letters two sets share (at most 130).
uint16_t LetterSetScore(uint32_t a, uint32_t b);
// The weight of each letter A-Z in a letter-set score.
extern const uint8_t LetterWeights[26];
