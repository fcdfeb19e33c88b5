// An affine transform in GDI+'s row-vector form: a point (x, y) becomes
// (x·m11 + y·m21 + dx, x·m12 + y·m22 + dy). "Prepend" applies the new
// transform before the existing one, "Append" after it.
#pragma once

#include "platform/gdiplus/object.h"

namespace Gdiplus {

class Matrix : public GdiplusBase {
 public:
  Matrix();
  Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  Matrix(const Matrix&) = default;
  Matrix& operator=(const Matrix&) = default;
  virtual ~Matrix() = default;

  Matrix* Clone() const { return new Matrix(*this); }

  Status GetElements(REAL* m) const;
  Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy);
  REAL OffsetX() const { return m_[4]; }
  REAL OffsetY() const { return m_[5]; }
  Status Reset();

  Status Multiply(const Matrix* matrix, MatrixOrder order = MatrixOrderPrepend);
  Status Translate(REAL offsetX, REAL offsetY, MatrixOrder order = MatrixOrderPrepend);
  Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend);
  // Degrees; positive turns the x axis toward the y axis.
  Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend);
  Status RotateAt(REAL angle, const PointF& center, MatrixOrder order = MatrixOrderPrepend);
  Status Shear(REAL shearX, REAL shearY, MatrixOrder order = MatrixOrderPrepend);
  // Fails with InvalidParameter (and leaves the matrix alone) when singular.
  Status Invert();

  Status TransformPoints(PointF* pts, INT count = 1) const;
  // Integer points are rounded to the nearest integer after the transform.
  Status TransformPoints(Point* pts, INT count = 1) const;
  // Like TransformPoints without the translation.
  Status TransformVectors(PointF* pts, INT count = 1) const;

  BOOL IsInvertible() const;
  BOOL IsIdentity() const;
  BOOL Equals(const Matrix* matrix) const;

 private:
  // Sets this = first · second: `first` applied first.
  void SetProduct(const REAL* first, const REAL* second);
  REAL m_[6];
};

}  // namespace Gdiplus
