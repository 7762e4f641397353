#include "strutil/strutil.h"

#include <gtest/gtest.h>

TEST(Placeholder, Builds) { EXPECT_EQ(UpperCase(Str("a")), Str("A")); }
