/*
 * Tests the strict parsers for integers and decimals: surrounding blanks are allowed, and any
 * other stray character, a second sign or an out-of-range value makes the parse fail without
 * writing to the output.
 */
#include "core/text_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace vedograf {
namespace {

// Surrounding spaces and tabs are trimmed, but a trailing newline is not; INT32_MIN is accepted
// while 2147483648 overflows and fails.
TEST(TextParse, IntegersAreDigitsWithOneSignWithinThirtyTwoBits) {
  std::int32_t v = 7;
  EXPECT_TRUE(ParseInteger(" \t-0120 ", v));
  EXPECT_EQ(v, -120);
  EXPECT_TRUE(ParseInteger("-2147483648", v));
  EXPECT_EQ(v, INT32_MIN);
  v = 7;
  for (const char* bad : {"", " ", "+", "+-5", "--5", "1 2", "12.5", "2147483648", "0x10", "5\n"}) {
    EXPECT_FALSE(ParseInteger(bad, v)) << bad;
  }
  EXPECT_EQ(v, 7);
}

// Comma or point serves as the decimal mark; an exponent is taken unless the third argument is
// false; 1e999, inf and nan fail and leave v at 42.
TEST(TextParse, DecimalsTakeEitherMarkAndAnExponentOnlyWhenAsked) {
  double v = 0;
  EXPECT_TRUE(ParseDecimal(" 2,5 ", v));
  EXPECT_EQ(v, 2.5);
  EXPECT_TRUE(ParseDecimal("-.5e1", v));
  EXPECT_EQ(v, -5.0);
  EXPECT_TRUE(ParseDecimal("1.", v));
  EXPECT_EQ(v, 1.0);
  EXPECT_FALSE(ParseDecimal("1e3", v, false));
  v = 42;
  for (const char* bad : {"", ".", "+-1", "1,2,3", "1e", "inf", "nan", "0x10", "1e999", "5 kg"}) {
    EXPECT_FALSE(ParseDecimal(bad, v)) << bad;
  }
  EXPECT_EQ(v, 42.0);
  // Longer than the stack buffer: the same rule, on the heap.
  const std::string longText = "0." + std::string(100, '0') + "25";
  EXPECT_TRUE(ParseDecimal(longText, v));
  EXPECT_DOUBLE_EQ(v, 25e-102);
}

}  // namespace
}  // namespace vedograf
