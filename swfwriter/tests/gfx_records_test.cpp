// The gfx records and their tools.
#include <gtest/gtest.h>

#include <vector>

#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tests/gfx_path_util.h"
#include "swfwriter/tests/swf_test_util.h"

namespace {

using gfx_test::MakePath;
using gfx_test::Node;

// Builds small paths by hand, passes each through one gfxline, matrix or image helper, and
// compares the result with values worked out in advance. Most comparisons are exact, because the
// inputs are chosen so that the arithmetic is exact in doubles; the general matrix product allows
// for rounding. Paths returned by MakePath, gfxline_clone and gfxline_makerectangle all belong to
// the test, which hands them to gfxline_free.
struct BBoxCase {
  const char* what;
  std::vector<Node> path;
  gfxbbox box;
};

TEST(GfxLine, BoundingBoxCountsDrawnPointsOnly) {
  // A move counts only once a segment leaves from it: (1, 2) enters the box through the line to
  // (3, 4), while the trailing (100, 100) does not. All zeros is the answer for a path that draws
  // nothing, so a line lying wholly on the origin must give xmax 1e-7 to stay distinct from it.
  const BBoxCase cases[] = {
      {"empty path", {}, {0, 0, 0, 0}},
      {"moves only", {{gfx_moveTo, 5, 5, 0, 0}, {gfx_moveTo, 7, 9, 0, 0}}, {0, 0, 0, 0}},
      {"line at the origin is not empty",
       {{gfx_moveTo, 0, 0, 0, 0}, {gfx_lineTo, 0, 0, 0, 0}},
       {0, 0, 1e-7, 0}},
      {"spline control point counts",
       {{gfx_moveTo, 0, 0, 0, 0}, {gfx_splineTo, 10, 0, 10, -5}},
       {0, -5, 10, 0}},
      {"trailing move adds nothing",
       {{gfx_moveTo, 1, 2, 0, 0}, {gfx_lineTo, 3, 4, 0, 0}, {gfx_moveTo, 100, 100, 0, 0}},
       {1, 2, 3, 4}},
      {"a segment without a move starts from its predecessor only",
       {{gfx_lineTo, -3, 8, 0, 0}, {gfx_lineTo, 2, -1, 0, 0}},
       {-3, -1, 2, 8}},
      {"second subpath joins the box",
       {{gfx_moveTo, 0, 0, 0, 0},
        {gfx_lineTo, 1, 1, 0, 0},
        {gfx_moveTo, -4, 6, 0, 0},
        {gfx_lineTo, -2, 5, 0, 0}},
       {-4, 0, 1, 6}},
  };
  for (const BBoxCase& c : cases) {
    gfxline* line = MakePath(c.path);
    gfxbbox b = gfxline_getbbox(line);
    EXPECT_EQ(b.xmin, c.box.xmin) << c.what;
    EXPECT_EQ(b.ymin, c.box.ymin) << c.what;
    EXPECT_EQ(b.xmax, c.box.xmax) << c.what;
    EXPECT_EQ(b.ymax, c.box.ymax) << c.what;
    gfxline_free(line);
  }
}

TEST(GfxLine, IsEmptyUntilTheFirstSegment) {
  EXPECT_EQ(gfxline_isempty(nullptr), 1);
  gfxline* moves = MakePath({{gfx_moveTo, 1, 1, 0, 0}, {gfx_moveTo, 2, 2, 0, 0}});
  EXPECT_EQ(gfxline_isempty(moves), 1);
  gfxline_free(moves);
  gfxline* spline = MakePath({{gfx_moveTo, 1, 1, 0, 0}, {gfx_splineTo, 2, 2, 3, 3}});
  EXPECT_EQ(gfxline_isempty(spline), 0);
  gfxline_free(spline);
}

TEST(GfxLine, RectangleIsClosedAndFreesLikeAnyPath) {
  gfxline* r = gfxline_makerectangle(0, 0, 10, 20);
  // Five nodes for four corners: the last line returns to (0, 0) explicitly.
  const double xs[] = {0, 10, 10, 0, 0}, ys[] = {0, 0, 20, 20, 0};
  int i = 0;
  for (gfxline* l = r; l; l = l->next, i++) {
    // Stops the test before xs and ys are read past their end if the list is too long.
    ASSERT_LT(i, 5);
    EXPECT_EQ(l->type, i == 0 ? gfx_moveTo : gfx_lineTo);
    EXPECT_EQ(l->x, xs[i]);
    EXPECT_EQ(l->y, ys[i]);
  }
  EXPECT_EQ(i, 5);
  // A rectangle and a clone of it go through the same free rule (the
  // sanitizer build catches a mismatch).
  gfxline* copy = gfxline_clone(r);
  // The original goes first, so a clone that shared nodes with it would be freed twice.
  gfxline_free(r);
  gfxline_free(copy);
  gfxline_free(nullptr);
}

TEST(GfxLine, CloneCopiesEveryField) {
  // The move carries 77 and 88 in fields that only a spline uses, so a clone that copied control
  // points by type would be caught.
  gfxline* a = MakePath({{gfx_moveTo, 1, 2, 77, 88}, {gfx_splineTo, 3, 4, 5, 6}});
  gfxline* b = gfxline_clone(a);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b, a);
  ASSERT_NE(b->next, nullptr);
  EXPECT_EQ(b->type, gfx_moveTo);
  EXPECT_EQ(b->sx, 77);
  EXPECT_EQ(b->next->type, gfx_splineTo);
  EXPECT_EQ(b->next->sx, 5);
  EXPECT_EQ(b->next->sy, 6);
  EXPECT_EQ(b->next->next, nullptr);
  EXPECT_EQ(gfxline_clone(nullptr), nullptr);
  gfxline_free(a);
  gfxline_free(b);
}

TEST(GfxLine, TransformMapsEndAndSplineControlPointsOnly) {
  gfxline* l = MakePath({{gfx_moveTo, 1, 2, 55, 66},
                         {gfx_lineTo, 3, 4, 77, 88},
                         {gfx_splineTo, 5, 6, 7, 8}});
  // With these numbers x' = 2x + y + 10 and y' = 0.5x + 3y - 4, so (1, 2) goes to (14, 2.5) and
  // the control point (7, 8) to (32, 23.5).
  gfxmatrix m = {2, 1, 10, 0.5, 3, -4};  // m00 m10 tx m01 m11 ty
  gfxline_transform(l, &m);
  auto mx = [&](double x, double y) { return m.m00 * x + m.m10 * y + m.tx; };
  auto my = [&](double x, double y) { return m.m01 * x + m.m11 * y + m.ty; };
  EXPECT_EQ(l->x, mx(1, 2));
  EXPECT_EQ(l->y, my(1, 2));
  EXPECT_EQ(l->sx, 55);  // untouched on a move
  EXPECT_EQ(l->sy, 66);
  EXPECT_EQ(l->next->x, mx(3, 4));
  EXPECT_EQ(l->next->sx, 77);  // untouched on a line
  EXPECT_EQ(l->next->sy, 88);
  gfxline* s = l->next->next;
  EXPECT_EQ(s->x, mx(5, 6));
  EXPECT_EQ(s->y, my(5, 6));
  EXPECT_EQ(s->sx, mx(7, 8));
  EXPECT_EQ(s->sy, my(7, 8));
  gfxline_free(l);
}

TEST(GfxMatrix, MultiplyAppliesBFirst) {
  gfxmatrix translate, scale, out;
  gfxmatrix_unit(&translate);
  translate.tx = 5;
  gfxmatrix_unit(&scale);
  scale.m00 = scale.m11 = 2;
  // Scaling first takes (1, 1) to (2, 2) and then to (7, 2); the other order would give (12, 2).
  gfxmatrix_multiply(&translate, &scale, &out);
  gfxline* p = MakePath({{gfx_moveTo, 1, 1, 0, 0}});
  gfxline_transform(p, &out);
  EXPECT_EQ(p->x, 7);
  EXPECT_EQ(p->y, 2);
  gfxline_free(p);

  // A general pair, also with the output aliasing an input.
  gfxmatrix a = {1.5, -2, 3, 0.25, 4, -1}, b = {-1, 0.5, 2, 3, -0.75, 6};
  gfxmatrix ab;
  gfxmatrix_multiply(&a, &b, &ab);
  const double x = 1.25, y = -3.5;
  // Applies b and then a step by step; the single product matrix must land on the same point up to
  // rounding.
  double bx = b.m00 * x + b.m10 * y + b.tx, by = b.m01 * x + b.m11 * y + b.ty;
  EXPECT_DOUBLE_EQ(ab.m00 * x + ab.m10 * y + ab.tx, a.m00 * bx + a.m10 * by + a.tx);
  EXPECT_DOUBLE_EQ(ab.m01 * x + ab.m11 * y + ab.ty, a.m01 * bx + a.m11 * by + a.ty);
  // The new ty needs a's old m01, m11 and ty, so a product that wrote into its output too early
  // would differ from ab.
  gfxmatrix_multiply(&a, &b, &a);
  EXPECT_EQ(a.m00, ab.m00);
  EXPECT_EQ(a.ty, ab.ty);
}

TEST(GfxImage, MissingPngIsLoggedAndGivesNull) {
  swf_test::DiagRecorder diag;
  EXPECT_EQ(gfximage_loadpng("/nonexistent/picture.png"), nullptr);
  EXPECT_TRUE((diag.text().find("<error> Couldn't load image /nonexistent/picture.png") != std::string::npos));
  gfximage_free(nullptr);
}

}  // namespace
