/*
 * Exercises the library's start and stop calls: two starts give different tokens, and the library
 * runs until both are given back. The tests call GdiplusTestReset first so that they do not lean
 * on startups left by one another.
 */
#include <gtest/gtest.h>

#include "platform/gdiplus/matrix.h"
#include "platform/gdiplus/startup.h"

using namespace Gdiplus;

TEST(GdiplusStartupTest, NestedStartupsRunUntilEveryTokenIsBack) {
  GdiplusTestReset();
  GdiplusStartupInput input;
  ULONG_PTR a = 0, b = 0;
  ASSERT_EQ(GdiplusStartup(&a, &input, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&b, &input, nullptr), Ok);
  EXPECT_NE(a, b);
  GdiplusShutdown(a);
  EXPECT_TRUE(GdiplusIsRunning());
  GdiplusShutdown(a);  // given back twice: ignored
  EXPECT_TRUE(GdiplusIsRunning());
  GdiplusShutdown(b);
  EXPECT_FALSE(GdiplusIsRunning());
}

TEST(GdiplusStartupTest, RejectsBadInput) {
  GdiplusTestReset();
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
  input.GdiplusVersion = 9;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), UnsupportedGdiplusVersion);
  // The version goes back to 1 so that the next call fails over the thread flag alone.
  input.GdiplusVersion = 1;
  input.SuppressBackgroundThread = TRUE;  // needs the output hooks
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), InvalidParameter);
  EXPECT_FALSE(GdiplusIsRunning());
}

TEST(GdiplusStartupTest, ObjectsMadeBeforeStartupReportIt) {
  GdiplusTestReset();
  Matrix m;
  EXPECT_EQ(m.GetLastStatus(), GdiplusNotInitialized);
  EXPECT_EQ(m.GetLastStatus(), Ok);  // reading the status clears it
}
