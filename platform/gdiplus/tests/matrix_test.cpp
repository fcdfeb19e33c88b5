/*
 * Checks affine matrices by sending single points through them and comparing the results with
 * values worked out by hand or by applying the factors one after the other. The cases cover
 * composition order, inversion, rounding to integer points, and how vectors differ from points.
 * Each test builds its own matrices.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gdiplus/matrix.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"

using namespace Gdiplus;

namespace {

PointF Apply(const Matrix& m, PointF p) {
  m.TransformPoints(&p, 1);
  return p;
}

}  // namespace

class MatrixTest : public GdiplusTest {};

// Prepend applies the new transform first, Append last.
TEST_F(MatrixTest, OrderOfComposition) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing.
    void (*build)(Matrix*);
    PointF in;
    PointF expected;  // from the order applied by hand
  };
  const Case cases[] = {
      {"translate then scale (append)",
       [](Matrix* m) { m->Translate(10, 0); m->Scale(2, 3, MatrixOrderAppend); },
       PointF(1, 1), PointF((1 + 10) * 2.0f, 1 * 3.0f)},
      {"scale then translate (prepend scale)",
       [](Matrix* m) { m->Translate(10, 0); m->Scale(2, 3, MatrixOrderPrepend); },
       PointF(1, 1), PointF(1 * 2.0f + 10, 1 * 3.0f)},
      {"rotate 90 appended after translate",
       [](Matrix* m) { m->Translate(5, 0); m->Rotate(90, MatrixOrderAppend); },
       PointF(1, 0), PointF(0, 6)},
      {"shear",
       [](Matrix* m) { m->Shear(2, 0); },
       PointF(1, 3), PointF(1 + 2.0f * 3, 3)},
  };
  for (const Case& c : cases) {
    Matrix m;
    c.build(&m);
    const PointF out = Apply(m, c.in);
    // The tolerance is absolute because a rotation may leave a tiny residue where 0 is expected.
    EXPECT_NEAR(out.X, c.expected.X, 1e-4) << c.name;
    EXPECT_NEAR(out.Y, c.expected.Y, 1e-4) << c.name;
  }
}

TEST_F(MatrixTest, MultiplyPrependEqualsApplyingTheArgumentFirst) {
  Matrix a(2, 0, 0, 2, 3, 4);
  Matrix b(1, 1, 0, 1, -1, 0);
  Matrix ab = a;
  // p (3, -2) goes through b to (2, 1), then through a to (7, 6); the other order would give (8,
  // 9).
  ab.Multiply(&b, MatrixOrderPrepend);  // b first, then a
  const PointF p(3, -2);
  const PointF viaB = Apply(b, p);
  const PointF expected = Apply(a, viaB);
  const PointF got = Apply(ab, p);
  EXPECT_FLOAT_EQ(got.X, expected.X);
  EXPECT_FLOAT_EQ(got.Y, expected.Y);
}

TEST_F(MatrixTest, InvertRoundTripsAndRefusesSingular) {
  Matrix m(2, 1, -1, 3, 5, 7);
  Matrix inv = m;
  ASSERT_EQ(inv.Invert(), Ok);
  const PointF back = Apply(inv, Apply(m, PointF(4, -9)));
  EXPECT_NEAR(back.X, 4, 1e-4);
  EXPECT_NEAR(back.Y, -9, 1e-4);

  // The determinant is 1 * 4 - 2 * 2 = 0.
  Matrix singular(1, 2, 2, 4, 0, 0);
  EXPECT_FALSE(singular.IsInvertible());
  EXPECT_EQ(singular.Invert(), InvalidParameter);
  REAL e[6];
  singular.GetElements(e);
  EXPECT_EQ(e[3], 4);  // left alone
}

TEST_F(MatrixTest, IntegerPointsRoundAndVectorsIgnoreTranslation) {
  Matrix m(0.5f, 0, 0, 0.5f, 10, 20);
  Point p(3, -3);
  m.TransformPoints(&p, 1);
  // Halves round up: 11.5 gives 12, and 18.5 below gives 19.
  EXPECT_EQ(p.X, static_cast<INT>(std::floor(3 * 0.5f + 10 + 0.5f)));
  EXPECT_EQ(p.Y, static_cast<INT>(std::floor(-3 * 0.5f + 20 + 0.5f)));
  // Treated as a point, (4, 4) would land on (12, 22).
  PointF v(4, 4);
  m.TransformVectors(&v, 1);
  EXPECT_FLOAT_EQ(v.X, 2);
  EXPECT_FLOAT_EQ(v.Y, 2);
}
