#include <gtest/gtest.h>

#include "pageconv/util/gdiplus_startup.h"
#include "platform/gdiplus/startup.h"

class GdiplusGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { Gdiplus::GdiplusTestReset(); }
  void TearDown() override { Gdiplus::GdiplusTestReset(); }
};

// Two Startup calls and one Shutdown leave GDI+ running; the second Shutdown
// stops it; a further Shutdown changes nothing and returns 1.
TEST_F(GdiplusGuardTest, CountsItsUsers) {
  CGdiplusStartup guard;
  struct Step {
    bool start;  // Startup, else Shutdown
    BOOL result;
    int users;
    bool running;
  };
  const Step steps[] = {
      {true, TRUE, 1, true},  {true, TRUE, 2, true},    {false, 1, 1, true},
      {false, 1, 0, false},   {false, 1, 0, false},     {true, TRUE, 1, true},
      {false, 1, 0, false},
  };
  int i = 0;
  for (const Step& s : steps) {
    EXPECT_EQ(s.start ? guard.Startup() : guard.Shutdown(), s.result) << "step " << i;
    EXPECT_EQ(guard.Users(), s.users) << "step " << i;
    EXPECT_EQ(Gdiplus::GdiplusIsRunning(), s.running) << "step " << i;
    ++i;
  }
}

TEST_F(GdiplusGuardTest, FailedStartIsTriedAgain) {
  CGdiplusStartup guard;
  Gdiplus::GdiplusTestFailNextStartups(1);
  EXPECT_FALSE(guard.Startup());
  EXPECT_EQ(guard.Users(), 0);
  EXPECT_EQ(guard.Shutdown(), 1);  // nothing to give back
  EXPECT_TRUE(guard.Startup());
  EXPECT_EQ(guard.Users(), 1);
  EXPECT_TRUE(Gdiplus::GdiplusIsRunning());
  guard.Shutdown();
  EXPECT_FALSE(Gdiplus::GdiplusIsRunning());
}
