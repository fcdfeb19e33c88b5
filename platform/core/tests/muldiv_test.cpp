/*
 * Checks MulDiv, which multiplies two ints, divides by a third and rounds halves away from zero.
 * Fixed cases cover signs and the ends of the int range, and a generated sequence is compared with
 * floating-point arithmetic. The result -1 also reports a failure, so it is ambiguous to a caller.
 */
#include "platform/core/muldiv.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

// For example, -5 * 1 / 2 is -2.5 and gives -3, and 2970 * 96 / 254 is about 1122.52 and gives
// 1123.
TEST(MulDivTest, RoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, want;
  } cases[] = {
      {1, 1, 2, 1},    {-1, 1, 2, -1},  {1, -1, 2, -1}, {-1, -1, 2, 1}, {1, 1, -2, -1},
      {3, 1, 2, 2},    {5, 1, 2, 3},    {-5, 1, 2, -3}, {7, 1, 3, 2},   {8, 1, 3, 3},
      {-8, 1, 3, -3},  {0, 5, 7, 0},    {10, 10, 10, 10},
      // The page sizes the text import computes: 210 x 297 mm at 96 dpi.
      {2100, 96, 254, 794}, {2970, 96, 254, 1123}, {250, 1440, 254, 1417},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
}

TEST(MulDivTest, UsesA64BitProductAndRefusesOverflow) {
  EXPECT_EQ(MulDiv(INT_MAX, INT_MAX, INT_MAX), INT_MAX);
  EXPECT_EQ(MulDiv(INT_MIN, 2, 2), INT_MIN);
  EXPECT_EQ(MulDiv(100000, 100000, 1000), 10000000);
  EXPECT_EQ(MulDiv(INT_MAX, 2, 1), -1);
  // The quotient is 2147483648, one more than INT_MAX, so it is refused like the zero divisor
  // below.
  EXPECT_EQ(MulDiv(INT_MIN, -1, 1), -1);
  EXPECT_EQ(MulDiv(5, 5, 0), -1);
  static_assert(MulDiv(1, 1, 2) == 1);
}

TEST(MulDivTest, AgreesWithExactRounding) {
  // A fixed sequence from the project's 15-bit generator, checked against
  // long-double arithmetic rounded half away from zero.
  uint32_t state = 1;
  const auto next = [&] {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFF);
  };
  for (int i = 0; i < 2000; ++i) {
    // The product stays within about 537 million either way, so it fits an int.
    const int a = (next() - 16384) * (next() + 1);
    const int b = next() - 16384;
    int c = (next() - 16384) * ((i % 7) + 1);
    if (c == 0) c = 3;
    const long double exact = static_cast<long double>(a) * b / c;
    // llround also rounds halves away from zero, so both sides follow one rule.
    const long long want = std::llround(exact);
    const int got = MulDiv(a, b, c);
    if (want > INT_MAX || want < INT_MIN) EXPECT_EQ(got, -1);
    else EXPECT_EQ(got, want) << a << "*" << b << "/" << c;
  }
}
