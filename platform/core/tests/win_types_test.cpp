/*
 * Checks colour packing, handle conversions and constants at compile time, and word packing and
 * status codes at run time.
 */
#include "platform/core/win_types.h"

#include <gtest/gtest.h>

#include <type_traits>

static_assert(RGB(0x12, 0x34, 0x56) == 0x00563412u);
static_assert(GetRValue(0x00563412u) == 0x12 && GetGValue(0x00563412u) == 0x34 && GetBValue(0x00563412u) == 0x56);
static_assert(!std::is_same_v<HFONT, HPEN> && !std::is_same_v<HDC, HWND>);
// A typed handle converts to the void pointer by itself; the way back needs a cast.
static_assert(std::is_convertible_v<HFONT, HGDIOBJ> && !std::is_convertible_v<HGDIOBJ, HFONT>);
static_assert(sizeof(HENHMETAFILE) == sizeof(void*));
static_assert(ERROR_PATH_NOT_FOUND == 3 && ERROR_ALREADY_EXISTS == 183);

TEST(WinTypesTest, WordPackingAndStatusCodes) {
  EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
  EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
  EXPECT_EQ(MAKELONG(0xFFFF, 0x8000), static_cast<LONG>(0x8000FFFFu));
  // The word holds 0xFFFD for -3, so unpacking must extend the sign.
  EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(static_cast<WORD>(-3), 7)), -3);
  EXPECT_EQ(GET_Y_LPARAM(MAKELPARAM(1, static_cast<WORD>(-9))), -9);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}
