// GraphicsPath: figures of lines and cubic Béziers kept as a record of points
// and point types, with its fill mode. Flatten and Widen reshape the record.
#pragma once

#include <vector>

#include "platform/gdiplus/matrix.h"

namespace Gdiplus {

class Pen;

enum PathPointType : BYTE {
  PathPointTypeStart = 0,
  PathPointTypeLine = 1,
  PathPointTypeBezier = 3,
  PathPointTypePathTypeMask = 0x07,
  PathPointTypeDashMode = 0x10,
  PathPointTypePathMarker = 0x20,
  PathPointTypeCloseSubpath = 0x80,
};

inline constexpr REAL FlatnessDefault = 0.25f;

class GraphicsPath : public GdiplusBase {
 public:
  explicit GraphicsPath(FillMode fillMode = FillModeAlternate);
  GraphicsPath(const PointF* points, const BYTE* types, INT count,
               FillMode fillMode = FillModeAlternate);
  GraphicsPath(const GraphicsPath&) = default;
  GraphicsPath& operator=(const GraphicsPath&) = default;
  virtual ~GraphicsPath() = default;
  GraphicsPath* Clone() const { return new GraphicsPath(*this); }

  Status Reset();
  FillMode GetFillMode() const { return fillMode_; }
  Status SetFillMode(FillMode mode);
  Status StartFigure();
  Status CloseFigure();
  Status CloseAllFigures();
  Status SetMarker();

  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
  Status AddLines(const PointF* points, INT count);
  Status AddLines(const Point* points, INT count);
  Status AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4);
  // 3n + 1 points: a start point and n segments of three.
  Status AddBeziers(const PointF* points, INT count);
  Status AddPolygon(const PointF* points, INT count);
  Status AddPolygon(const Point* points, INT count);
  Status AddRectangle(const RectF& rect);
  Status AddRectangle(const Rect& rect);
  Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
  Status AddEllipse(const RectF& r) { return AddEllipse(r.X, r.Y, r.Width, r.Height); }
  // Angles in degrees, clockwise in a y-down space, from the x axis.
  Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status AddArc(const RectF& r, REAL startAngle, REAL sweepAngle) {
    return AddArc(r.X, r.Y, r.Width, r.Height, startAngle, sweepAngle);
  }
  Status AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status AddPath(const GraphicsPath* path, BOOL connect);

  INT GetPointCount() const { return static_cast<INT>(points_.size()); }
  Status GetPathPoints(PointF* points, INT count) const;
  Status GetPathTypes(BYTE* types, INT count) const;
  Status GetLastPoint(PointF* point) const;
  const std::vector<PointF>& Points() const { return points_; }
  const std::vector<BYTE>& Types() const { return types_; }

  Status Transform(const Matrix* matrix);
  // Replaces the curves by line segments within `flatness` of them, after
  // transforming by `matrix` when one is given.
  Status Flatten(const Matrix* matrix = nullptr, REAL flatness = FlatnessDefault);
  // Replaces the path by the outline that stroking it with `pen` covers, as
  // filled figures under the winding rule: a quadrilateral per segment and a
  // bevel at each joint. Dashes and caps other than flat are not traced.
  Status Widen(const Pen* pen, const Matrix* matrix = nullptr, REAL flatness = FlatnessDefault);
  Status GetBounds(RectF* bounds, const Matrix* matrix = nullptr, const Pen* pen = nullptr) const;
  BOOL IsVisible(REAL x, REAL y) const;

  // The figures as closed polygons after flattening (for regions and hit tests).
  std::vector<std::vector<PointF>> FlattenedFigures(const Matrix* matrix = nullptr,
                                                    REAL flatness = FlatnessDefault) const;

 private:
  // Appends points continuing the current figure (or starting one).
  void AppendFigurePoints(const PointF* points, INT count, BYTE kind);
  void AppendBezierSegments(const PointF* points, INT count);
  void AppendClosedFigure(const std::vector<PointF>& points, BYTE kind);
  void ArcBeziers(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep,
                  std::vector<PointF>* out) const;

  std::vector<PointF> points_;
  std::vector<BYTE> types_;
  FillMode fillMode_;
  bool newFigure_ = true;
};

}  // namespace Gdiplus
