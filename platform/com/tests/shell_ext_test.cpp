/*
 * Checks that IsNumericVerb treats a value as a number only when the whole pointer-sized value is
 * at most 0xFFFF.
 */
#include "platform/com/shell_ext.h"

#include <gtest/gtest.h>

TEST(ShellExtTest, VerbIsNumericOnlyBelowTheFirstPage) {
  struct Case {
    uintptr_t value;
    bool numeric;
  } cases[] = {
      {0, true},
      {1, true},
      {0xFFFF, true},
      {0x10000, false},
      // A text pointer with zero in bits 16 to 31 is still text.
      {uintptr_t{0x7F0000000005}, false},
      {uintptr_t{0x100000000}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lw::com::IsNumericVerb(reinterpret_cast<const void*>(c.value)), c.numeric) << std::hex << c.value;
  }
  // The address of a real string is above 0xFFFF, so it counts as text.
  const char verb[] = "open";
  EXPECT_FALSE(lw::com::IsNumericVerb(verb));
}
