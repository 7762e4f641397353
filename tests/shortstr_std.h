// A short string's characters as a std::string, for the tests' comparisons. (The program itself
// holds no std::string: it needs nothing of the C++ library at run time.)
#pragma once

#include <string>

#include "runtime/shortstr.h"

inline std::string ToStd(const ShortString& s) {
  return std::string(View(s));
}
