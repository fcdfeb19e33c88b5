/*
 * Checks regions built from rectangles and paths: how two of them combine, what bounds and
 * emptiness they report, how they follow offsets and matrices, and which points they contain. The
 * tests build their own regions and read them back through point probes, bounding boxes and state
 * queries.
 */
#include <gtest/gtest.h>

#include "platform/gdiplus/region.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"

using namespace Gdiplus;

class RegionTest : public GdiplusTest {};

// Two overlapping squares A = [0,10)^2 and B = [5,15)^2 under each
// operation, probed at points inside A only, both, B only and neither.
TEST_F(RegionTest, CombineModes) {
  const RectF a(0, 0, 10, 10), b(5, 5, 10, 10);
  const PointF onlyA(2, 2), both(7, 7), onlyB(12, 12), neither(20, 20);
  struct Case {
    CombineMode mode;
    bool inA, inBoth, inB;
  };
  const Case cases[] = {
      {CombineModeReplace, false, true, true},   {CombineModeIntersect, false, true, false},
      {CombineModeUnion, true, true, true},      {CombineModeXor, true, false, true},
      {CombineModeExclude, true, false, false},  {CombineModeComplement, false, false, true},
  };
  for (const Case& c : cases) {
    // Combine writes its result into r, so r has to start again from A for each mode.
    Region r(a);
    Region other(b);
    ASSERT_EQ(r.Combine(&other, c.mode), Ok);
    EXPECT_EQ(r.IsVisible(onlyA) != FALSE, c.inA) << c.mode;
    EXPECT_EQ(r.IsVisible(both) != FALSE, c.inBoth) << c.mode;
    EXPECT_EQ(r.IsVisible(onlyB) != FALSE, c.inB) << c.mode;
    EXPECT_FALSE(r.IsVisible(neither)) << c.mode;
  }
}

TEST_F(RegionTest, BoundsAndEmptiness) {
  Region r(RectF(0, 0, 10, 10));
  r.Exclude(RectF(0, 0, 10, 10));
  EXPECT_TRUE(r.IsEmpty());

  Region u(RectF(0, 0, 10, 10));
  u.Union(RectF(20, 5, 5, 20));
  RectF bounds;
  u.GetBounds(&bounds);
  EXPECT_FLOAT_EQ(bounds.X, 0);
  EXPECT_FLOAT_EQ(bounds.Y, 0);
  // The second rectangle spans 20 to 25 across and 5 to 25 down, so the joint box runs from 0 to
  // 25 both ways.
  EXPECT_FLOAT_EQ(bounds.Width, 25);
  EXPECT_FLOAT_EQ(bounds.Height, 25);

  Region inf;
  EXPECT_TRUE(inf.IsInfinite());
  inf.Intersect(RectF(1, 2, 3, 4));
  EXPECT_FALSE(inf.IsInfinite());
  EXPECT_TRUE(inf.Equals(std::make_unique<Region>(RectF(1, 2, 3, 4)).get()));
}

TEST_F(RegionTest, TranslateAndTransform) {
  Region r(RectF(0, 0, 10, 10));
  r.Translate(5, -5);
  EXPECT_TRUE(r.IsVisible(14, 4));
  EXPECT_FALSE(r.IsVisible(4, 4));

  // After the offset the region spans 5 to 15 across; times -2 that is -30 to -10, hence a left
  // edge of -30 and a width of 20.
  Matrix flip(-2, 0, 0, 1, 0, 0);  // mirrored and stretched
  r.Transform(&flip);
  RectF b;
  r.GetBounds(&b);
  EXPECT_FLOAT_EQ(b.X, -30);
  EXPECT_FLOAT_EQ(b.Width, 20);

  Region sq(RectF(-1, -1, 2, 2));
  Matrix rot;
  rot.Rotate(45);
  sq.Transform(&rot);  // a diamond
  // The diamond's corners lie about 1.414 out on the axes. The second probe is inside its bounding
  // box but outside the shape, so a result kept only as a box would fail.
  EXPECT_TRUE(sq.IsVisible(0, 1.3f));
  EXPECT_FALSE(sq.IsVisible(1.2f, 1.2f));
}

TEST_F(RegionTest, PathRegionFollowsFillMode) {
  // A square inside a square, both clockwise: a hole under alternate, none
  // under winding.
  GraphicsPath path(FillModeAlternate);
  path.AddRectangle(RectF(0, 0, 30, 30));
  path.AddRectangle(RectF(10, 10, 10, 10));
  Region alternate(&path);
  EXPECT_TRUE(alternate.IsVisible(5, 5));
  EXPECT_FALSE(alternate.IsVisible(15, 15));
  path.SetFillMode(FillModeWinding);
  Region winding(&path);
  EXPECT_TRUE(winding.IsVisible(15, 15));
}
