/*
 * Checks the points and types a path stores, its flattening into line segments, and its widening
 * into the outline of a pen stroke.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gdiplus/path.h"
#include "platform/gdiplus/pen.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"

using namespace Gdiplus;

class GraphicsPathTest : public GdiplusTest {};

TEST_F(GraphicsPathTest, FiguresAndPointTypes) {
  GraphicsPath p;
  p.AddLine(0, 0, 10, 0);
  p.AddLine(10, 0, 10, 10);  // continues the figure without repeating (10,0)
  p.CloseFigure();
  p.AddBezier(PointF(0, 20), PointF(5, 25), PointF(10, 25), PointF(15, 20));
  // Three points for the two joined lines and four for the curve; closing the figure adds a flag,
  // not a point.
  ASSERT_EQ(p.GetPointCount(), 7);
  const std::vector<BYTE> expected = {PathPointTypeStart, PathPointTypeLine,
                                      PathPointTypeLine | PathPointTypeCloseSubpath, PathPointTypeStart,
                                      PathPointTypeBezier, PathPointTypeBezier, PathPointTypeBezier};
  EXPECT_EQ(p.Types(), expected);
}

TEST_F(GraphicsPathTest, FlattenReplacesCurvesWithinFlatness) {
  GraphicsPath p;
  p.AddEllipse(0, 0, 100, 100);
  p.Flatten(nullptr, 0.25f);
  // Chords within 0.25 of a circle of radius 50 take about 31 segments, so 16 is a loose lower
  // limit.
  ASSERT_GT(p.GetPointCount(), 16);
  for (size_t i = 0; i < p.Points().size(); ++i) {
    // The mask removes flags such as the closing one.
    EXPECT_NE(p.Types()[i] & PathPointTypePathTypeMask, PathPointTypeBezier);
    const double r = std::hypot(p.Points()[i].X - 50.0, p.Points()[i].Y - 50.0);
    EXPECT_NEAR(r, 50.0, 0.5);
  }
  EXPECT_TRUE(p.Types().back() & PathPointTypeCloseSubpath);
}

TEST_F(GraphicsPathTest, WidenCoversTheStroke) {
  GraphicsPath p;
  p.AddLine(0, 0, 100, 0);
  p.AddLine(100, 0, 100, 100);
  Pen pen(Color(0, 0, 0), 10);
  ASSERT_EQ(p.Widen(&pen), Ok);
  // Overlapping pieces of the outline must add up; alternate filling would cut holes there.
  EXPECT_EQ(p.GetFillMode(), FillModeWinding);
  // The pen reaches 5 to each side, so y 4 is inside and 6 outside.
  EXPECT_TRUE(p.IsVisible(50, 4));
  EXPECT_FALSE(p.IsVisible(50, 6));
  EXPECT_TRUE(p.IsVisible(102, -1));  // only the bevel at the corner covers this
  EXPECT_FALSE(p.IsVisible(50, 50));
  RectF b;
  p.GetBounds(&b);
  EXPECT_FLOAT_EQ(b.X, 0);
  EXPECT_FLOAT_EQ(b.Y, -5);
}
