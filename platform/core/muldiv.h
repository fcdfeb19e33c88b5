// MulDiv: a * b / c with a 64-bit intermediate product, rounded half away
// from zero; -1 when c is 0 or the result does not fit in 32 bits.
#pragma once

#include <cstdint>

#include "platform/core/win_types.h"

constexpr int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  const int64_t d = c;
  int64_t q = p / d;
  const int64_t r = p % d;
  const int64_t ar = r < 0 ? -r : r;
  const int64_t ad = d < 0 ? -d : d;
  if (2 * ar >= ad && r != 0) q += ((p < 0) != (d < 0)) ? -1 : 1;
  if (q > INT32_MAX || q < INT32_MIN) return -1;
  return static_cast<int>(q);
}
