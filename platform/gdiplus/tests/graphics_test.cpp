#include <gtest/gtest.h>

#include "platform/gdi/dc.h"
#include "platform/gdiplus/graphics.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"

using namespace Gdiplus;

class GraphicsStateTest : public GdiplusTest {
 protected:
  void SetUp() override {
    GdiplusTest::SetUp();
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
  }
  void TearDown() override {
    DeleteDC(dc_);
    GdiplusTest::TearDown();
  }
  HDC dc_ = nullptr;
};

TEST_F(GraphicsStateTest, NullDeviceContextFails) {
  Graphics g(static_cast<HDC>(nullptr));
  EXPECT_NE(g.GetLastStatus(), Ok);
}

// Restore brings back the state saved under its token and forgets every
// state saved after it.
TEST_F(GraphicsStateTest, SaveRestoreTokens) {
  Graphics g(dc_);
  struct Step {
    enum { kSave, kRestore } op;
    int slot;        // token slot to save into / restore from
    REAL translate;  // applied after a save
    REAL expectDx;   // transform offset after a restore
  };
  const Step steps[] = {
      {Step::kSave, 0, 10, 0},      // t0 saves identity, dx -> 10
      {Step::kSave, 1, 5, 0},       // t1 saves dx 10, dx -> 15
      {Step::kSave, 2, 1, 0},       // t2 saves dx 15, dx -> 16
      {Step::kRestore, 1, 0, 10},   // back to t1: dx 10; t1 and t2 gone
      {Step::kRestore, 2, 0, 10},   // t2 was discarded: nothing changes
      {Step::kRestore, 0, 0, 0},    // back to t0: identity
  };
  GraphicsState tokens[3] = {};
  for (const Step& s : steps) {
    if (s.op == Step::kSave) {
      tokens[s.slot] = g.Save();
      g.TranslateTransform(s.translate, 0);
    } else {
      EXPECT_EQ(g.Restore(tokens[s.slot]), Ok);
      Matrix m;
      g.GetTransform(&m);
      EXPECT_FLOAT_EQ(m.OffsetX(), s.expectDx) << "restore slot " << s.slot;
    }
  }
}

TEST_F(GraphicsStateTest, SaveRestoreCoversClipQualityAndPage) {
  Graphics g(dc_);
  const GraphicsState t = g.Save();
  g.SetClip(RectF(0, 0, 10, 10));
  g.SetSmoothingMode(SmoothingModeHighQuality);
  g.SetPageUnit(UnitPixel);
  g.SetPageScale(2.0f);
  g.Restore(t);
  Region clip;
  g.GetClip(&clip);
  EXPECT_TRUE(clip.IsInfinite());
  EXPECT_EQ(g.GetSmoothingMode(), SmoothingModeNone);
  EXPECT_EQ(g.GetPageUnit(), UnitDisplay);
  EXPECT_EQ(g.GetPageScale(), 1.0f);
}

// The clip is kept in device space: a later transform does not move it, and
// GetClip reports it in the world coordinates of the moment.
TEST_F(GraphicsStateTest, ClipStaysInDeviceSpace) {
  Graphics g(dc_);
  g.TranslateTransform(100, 0);
  g.SetClip(RectF(0, 0, 10, 10));  // device x 100..110
  g.ResetTransform();
  RectF bounds;
  g.GetClipBounds(&bounds);
  EXPECT_FLOAT_EQ(bounds.X, 100);
  EXPECT_FLOAT_EQ(bounds.Width, 10);
  EXPECT_TRUE(g.IsVisible(105, 5));
  EXPECT_FALSE(g.IsVisible(5, 5));

  g.IntersectClip(RectF(105, 0, 100, 100));
  g.ExcludeClip(RectF(107, 0, 1, 100));
  EXPECT_TRUE(g.IsVisible(106, 5));
  EXPECT_FALSE(g.IsVisible(107.5f, 5));
  g.TranslateClip(-100, 0);
  EXPECT_TRUE(g.IsVisible(6, 5));
  g.ResetClip();
  Region clip;
  g.GetClip(&clip);
  EXPECT_TRUE(clip.IsInfinite());
}

TEST_F(GraphicsStateTest, PageUnitScalesIntoDevice) {
  Graphics g(dc_);
  g.SetPageUnit(UnitPixel);
  g.SetPageScale(2.0f);
  PointF p(3, 4);
  g.TransformPoints(CoordinateSpaceDevice, CoordinateSpaceWorld, &p, 1);
  EXPECT_FLOAT_EQ(p.X, 6);
  EXPECT_FLOAT_EQ(p.Y, 8);
  EXPECT_EQ(g.SetPageScale(0), InvalidParameter);
  EXPECT_EQ(g.SetPageUnit(UnitWorld), InvalidParameter);
}

TEST_F(GraphicsStateTest, DrawingChecksArgumentsOnly) {
  Graphics g(dc_);
  Pen pen(Color(255, 0, 0));
  SolidBrush brush(Color(0, 0, 255));
  EXPECT_EQ(g.DrawLine(&pen, 0, 0, 10, 10), Ok);
  EXPECT_EQ(g.FillRectangle(&brush, 0, 0, 5, 5), Ok);
  EXPECT_EQ(g.DrawLine(nullptr, 0, 0, 1, 1), InvalidParameter);
  EXPECT_EQ(g.FillRectangle(static_cast<Brush*>(nullptr), 0, 0, 1, 1), InvalidParameter);
}
