/*
 * Does 2D affine arithmetic on six floats kept in m_ as m11, m12, m21, m22, dx, dy; the third
 * matrix column is implied to be 0, 0, 1. Translate, Scale, Rotate, RotateAt and Shear each build
 * a temporary matrix and pass it to Multiply, which turns the requested order into the operand
 * order of SetProduct. Bad arguments and a singular Invert are reported through SetStatus before
 * m_ is touched.
 */
#include "platform/gdiplus/matrix.h"

#include <cmath>
#include <cstring>

namespace Gdiplus {

Matrix::Matrix() : m_{1, 0, 0, 1, 0, 0} {}

Matrix::Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
    : m_{m11, m12, m21, m22, dx, dy} {}

Status Matrix::GetElements(REAL* m) const {
  if (!m) return SetStatus(InvalidParameter);
  std::memcpy(m, m_, sizeof(m_));
  return Ok;
}

Status Matrix::SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
  m_[0] = m11;
  m_[1] = m12;
  m_[2] = m21;
  m_[3] = m22;
  m_[4] = dx;
  m_[5] = dy;
  return Ok;
}

Status Matrix::Reset() { return SetElements(1, 0, 0, 1, 0, 0); }

// The result is built in r first, so either operand may be m_ itself. The translation of a is
// carried through b before b's own is added: a shift of 10 followed by a scale of 2 gives dx = 10
// * 2 + 0 = 20.
void Matrix::SetProduct(const REAL* a, const REAL* b) {
  REAL r[6];
  r[0] = a[0] * b[0] + a[1] * b[2];
  r[1] = a[0] * b[1] + a[1] * b[3];
  r[2] = a[2] * b[0] + a[3] * b[2];
  r[3] = a[2] * b[1] + a[3] * b[3];
  r[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  r[5] = a[4] * b[1] + a[5] * b[3] + b[5];
  std::memcpy(m_, r, sizeof(r));
}

Status Matrix::Multiply(const Matrix* matrix, MatrixOrder order) {
  if (!matrix) return SetStatus(InvalidParameter);
  REAL self[6];
  REAL other[6];
  std::memcpy(self, m_, sizeof(self));
  std::memcpy(other, matrix->m_, sizeof(other));
  if (order == MatrixOrderPrepend) {
    SetProduct(other, self);
  } else if (order == MatrixOrderAppend) {
    SetProduct(self, other);
  } else {
    return SetStatus(InvalidParameter);
  }
  return Ok;
}

Status Matrix::Translate(REAL offsetX, REAL offsetY, MatrixOrder order) {
  Matrix t(1, 0, 0, 1, offsetX, offsetY);
  return Multiply(&t, order);
}

Status Matrix::Scale(REAL scaleX, REAL scaleY, MatrixOrder order) {
  Matrix t(scaleX, 0, 0, scaleY, 0, 0);
  return Multiply(&t, order);
}

Status Matrix::Rotate(REAL angle, MatrixOrder order) {
  const double rad = static_cast<double>(angle) * M_PI / 180.0;
  const REAL c = static_cast<REAL>(std::cos(rad));
  const REAL s = static_cast<REAL>(std::sin(rad));
  Matrix t(c, s, -s, c, 0, 0);
  return Multiply(&t, order);
}

Status Matrix::RotateAt(REAL angle, const PointF& center, MatrixOrder order) {
  // Move the centre to the origin, turn, move back; as one transform.
  Matrix t;
  // Append is spelled out because the default is Prepend, which would reverse the three steps. The
  // caller's order decides only where the finished t joins this matrix.
  t.Translate(-center.X, -center.Y, MatrixOrderAppend);
  t.Rotate(angle, MatrixOrderAppend);
  t.Translate(center.X, center.Y, MatrixOrderAppend);
  return Multiply(&t, order);
}

Status Matrix::Shear(REAL shearX, REAL shearY, MatrixOrder order) {
  // shearX sits in the m21 slot, so x gains shearX * y; shearY in m12 makes y gain shearY * x.
  Matrix t(1, shearY, shearX, 1, 0, 0);
  return Multiply(&t, order);
}

BOOL Matrix::IsInvertible() const {
  const REAL det = m_[0] * m_[3] - m_[1] * m_[2];
  // The finite test also turns away NaN and overflowed elements, which a plain comparison with
  // zero would let through.
  return det != 0 && std::isfinite(det) ? TRUE : FALSE;
}

Status Matrix::Invert() {
  const REAL det = m_[0] * m_[3] - m_[1] * m_[2];
  if (det == 0 || !std::isfinite(det)) return SetStatus(InvalidParameter);
  REAL r[6];
  r[0] = m_[3] / det;
  r[1] = -m_[1] / det;
  r[2] = -m_[2] / det;
  r[3] = m_[0] / det;
  // The new offset undoes the old one after the inverse scaling. With a scale of 2 and dx = 10 it
  // is (0 - 2 * 10) / 4 = -5, so 3 maps to 16 and back to 16 * 0.5 - 5 = 3.
  r[4] = (m_[2] * m_[5] - m_[3] * m_[4]) / det;
  r[5] = (m_[1] * m_[4] - m_[0] * m_[5]) / det;
  std::memcpy(m_, r, sizeof(r));
  return Ok;
}

Status Matrix::TransformPoints(PointF* pts, INT count) const {
  if (!pts || count < 0) return SetStatus(InvalidParameter);
  for (INT i = 0; i < count; ++i) {
    // Both coordinates are read first, since X is overwritten before Y is computed.
    const REAL x = pts[i].X;
    const REAL y = pts[i].Y;
    pts[i].X = x * m_[0] + y * m_[2] + m_[4];
    pts[i].Y = x * m_[1] + y * m_[3] + m_[5];
  }
  return Ok;
}

Status Matrix::TransformPoints(Point* pts, INT count) const {
  if (!pts || count < 0) return SetStatus(InvalidParameter);
  for (INT i = 0; i < count; ++i) {
    const REAL x = static_cast<REAL>(pts[i].X);
    const REAL y = static_cast<REAL>(pts[i].Y);
    // Halves go up toward positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
    pts[i].X = static_cast<INT>(std::floor(x * m_[0] + y * m_[2] + m_[4] + 0.5f));
    pts[i].Y = static_cast<INT>(std::floor(x * m_[1] + y * m_[3] + m_[5] + 0.5f));
  }
  return Ok;
}

Status Matrix::TransformVectors(PointF* pts, INT count) const {
  if (!pts || count < 0) return SetStatus(InvalidParameter);
  for (INT i = 0; i < count; ++i) {
    const REAL x = pts[i].X;
    const REAL y = pts[i].Y;
    pts[i].X = x * m_[0] + y * m_[2];
    pts[i].Y = x * m_[1] + y * m_[3];
  }
  return Ok;
}

BOOL Matrix::IsIdentity() const {
  return m_[0] == 1 && m_[1] == 0 && m_[2] == 0 && m_[3] == 1 && m_[4] == 0 && m_[5] == 0;
}

BOOL Matrix::Equals(const Matrix* matrix) const {
  if (!matrix) return FALSE;
  // Compares bit patterns without tolerance, so 0 and -0 count as different here although
  // IsIdentity treats them alike.
  return std::memcmp(m_, matrix->m_, sizeof(m_)) == 0 ? TRUE : FALSE;
}

}  // namespace Gdiplus
