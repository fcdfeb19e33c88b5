/*
 * Keeps a shape as two parallel arrays, points and type bytes, and derives outlines, bounds and
 * hit tests from them. The Add methods append to both arrays together, while newFigure_ carries
 * from one call to the next whether an open shape starts a figure or continues the last. Ellipses,
 * arcs and pies become cubic curves in ArcBeziers before they are stored. Flatten, Widen,
 * FlattenedFigures and IsVisible rely on SplitFlattened, which cuts the record into figures of
 * straight segments.
 */
#include "platform/gdiplus/path.h"

#include <algorithm>
#include <cmath>

#include "platform/gdiplus/pen.h"

namespace Gdiplus {
namespace {

// Bounds the recursion: one curve yields at most 2^16 = 65536 segments, even if the flatness is
// never met.
constexpr int kMaxBezierDepth = 16;

double DistanceToLine(const PointF& p, const PointF& a, const PointF& b) {
  const double dx = b.X - a.X;
  const double dy = b.Y - a.Y;
  const double len = std::hypot(dx, dy);
  // A curve ending where it starts has no chord direction, so the distance to that point serves
  // instead.
  if (len == 0) return std::hypot(p.X - a.X, p.Y - a.Y);
  return std::fabs((p.X - a.X) * dy - (p.Y - a.Y) * dx) / len;
}

PointF Mid(const PointF& a, const PointF& b) { return PointF((a.X + b.X) / 2, (a.Y + b.Y) / 2); }

// Appends the points of a cubic after its start point, within `flatness`.
void FlattenBezier(const PointF& p0, const PointF& p1, const PointF& p2, const PointF& p3,
                   double flatness, int depth, std::vector<PointF>* out) {
  // A cubic stays within the hull of its control points, so once both inner ones are near the
  // chord's line the curve is too, and its end point alone can stand for it.
  if (depth >= kMaxBezierDepth ||
      (DistanceToLine(p1, p0, p3) <= flatness && DistanceToLine(p2, p0, p3) <= flatness)) {
    out->push_back(p3);
    return;
  }
  // Repeated halving splits the curve at m, which lies on it; each half is again a cubic with four
  // control points.
  const PointF p01 = Mid(p0, p1), p12 = Mid(p1, p2), p23 = Mid(p2, p3);
  const PointF p012 = Mid(p01, p12), p123 = Mid(p12, p23);
  const PointF m = Mid(p012, p123);
  FlattenBezier(p0, p01, p012, m, flatness, depth + 1, out);
  FlattenBezier(m, p123, p23, p3, flatness, depth + 1, out);
}

// Shoelace sum, joining the last point to the first. The square (0,0), (1,0), (1,1), (0,1) gives 2
// / 2 = 1, and -1 when listed the other way round.
double SignedArea(const std::vector<PointF>& poly) {
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const PointF& p = poly[i];
    const PointF& q = poly[(i + 1) % poly.size()];
    a += static_cast<double>(p.X) * q.Y - static_cast<double>(q.X) * p.Y;
  }
  return a / 2;
}

// One flattened figure: its points and whether it was closed explicitly.
struct Figure {
  std::vector<PointF> points;
  bool closed = false;
};

std::vector<Figure> SplitFlattened(const std::vector<PointF>& pts, const std::vector<BYTE>& types,
                                   double flatness) {
  std::vector<Figure> figures;
  for (size_t i = 0; i < pts.size(); ++i) {
    const BYTE kind = types[i] & PathPointTypePathTypeMask;
    // The empty test opens a figure even if the first type isn't Start, so back() below has an
    // element.
    if (kind == PathPointTypeStart || figures.empty()) {
      figures.emplace_back();
      figures.back().points.push_back(pts[i]);
    } else if (kind == PathPointTypeBezier && i + 2 < pts.size()) {
      // Copied by value, because FlattenBezier pushes into this same vector and a reallocation
      // would leave a reference dangling.
      const PointF start = figures.back().points.back();
      FlattenBezier(start, pts[i], pts[i + 1], pts[i + 2], flatness, 0, &figures.back().points);
      // Moves to the curve's end point, which is where the test below must look for the close
      // flag.
      i += 2;
    } else {
      figures.back().points.push_back(pts[i]);
    }
    if (types[i] & PathPointTypeCloseSubpath) figures.back().closed = true;
  }
  return figures;
}

}  // namespace

GraphicsPath::GraphicsPath(FillMode fillMode) : fillMode_(fillMode) {}

GraphicsPath::GraphicsPath(const PointF* points, const BYTE* types, INT count, FillMode fillMode)
    : fillMode_(fillMode) {
  if (count < 0 || (count > 0 && (!points || !types))) {
    SetStatus(InvalidParameter);
    return;
  }
  points_.assign(points, points + count);
  types_.assign(types, types + count);
  // After a closed figure the next open shape must start its own; otherwise it continues the last
  // one copied.
  newFigure_ = count == 0 || (types_.back() & PathPointTypeCloseSubpath);
}

// The fill mode goes back to alternate too, whatever the constructor was given.
Status GraphicsPath::Reset() {
  points_.clear();
  types_.clear();
  fillMode_ = FillModeAlternate;
  newFigure_ = true;
  return Ok;
}

Status GraphicsPath::SetFillMode(FillMode mode) {
  if (mode != FillModeAlternate && mode != FillModeWinding) return SetStatus(InvalidParameter);
  fillMode_ = mode;
  return Ok;
}

Status GraphicsPath::StartFigure() {
  newFigure_ = true;
  return Ok;
}

Status GraphicsPath::CloseFigure() {
  if (!types_.empty()) types_.back() |= PathPointTypeCloseSubpath;
  newFigure_ = true;
  return Ok;
}

Status GraphicsPath::CloseAllFigures() {
  // A figure ends just before the next Start or at the end of the record. Types 0, 1, 1, 0, 1
  // become 0, 1, 0x81, 0, 0x81.
  for (size_t i = 0; i < types_.size(); ++i) {
    const bool last = i + 1 == types_.size() ||
                      (types_[i + 1] & PathPointTypePathTypeMask) == PathPointTypeStart;
    if (last) types_[i] |= PathPointTypeCloseSubpath;
  }
  newFigure_ = true;
  return Ok;
}

Status GraphicsPath::SetMarker() {
  if (!types_.empty()) types_.back() |= PathPointTypePathMarker;
  return Ok;
}

// Needs at least one point, which the callers ensure. A line from (0,0) to (5,0) followed by one
// from (5,0) to (5,5) stores three points, as the shared corner isn't repeated.
void GraphicsPath::AppendFigurePoints(const PointF* points, INT count, BYTE kind) {
  INT first = 0;
  if (newFigure_ || points_.empty()) {
    points_.push_back(points[0]);
    types_.push_back(PathPointTypeStart);
    first = 1;
    newFigure_ = false;
  } else if (points_.back().X == points[0].X && points_.back().Y == points[0].Y &&
             kind == PathPointTypeLine) {
    first = 1;  // the figure already ends there
  }
  for (INT i = first; i < count; ++i) {
    points_.push_back(points[i]);
    types_.push_back(kind);
  }
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2) {
  const PointF pts[2] = {PointF(x1, y1), PointF(x2, y2)};
  AppendFigurePoints(pts, 2, PathPointTypeLine);
  return Ok;
}

Status GraphicsPath::AddLines(const PointF* points, INT count) {
  if (!points || count <= 0) return SetStatus(InvalidParameter);
  AppendFigurePoints(points, count, PathPointTypeLine);
  return Ok;
}

Status GraphicsPath::AddLines(const Point* points, INT count) {
  if (!points || count <= 0) return SetStatus(InvalidParameter);
  std::vector<PointF> f;
  for (INT i = 0; i < count; ++i) f.emplace_back(static_cast<REAL>(points[i].X), static_cast<REAL>(points[i].Y));
  return AddLines(f.data(), count);
}

// Takes 3n + 1 points. The first is stored as Start or Line, so the curve points stay in the
// groups of three that SplitFlattened reads.
void GraphicsPath::AppendBezierSegments(const PointF* points, INT count) {
  // The start point joins the figure with a line; the rest are curve points.
  if (newFigure_ || points_.empty()) {
    points_.push_back(points[0]);
    types_.push_back(PathPointTypeStart);
    newFigure_ = false;
  } else if (points_.back().X != points[0].X || points_.back().Y != points[0].Y) {
    points_.push_back(points[0]);
    types_.push_back(PathPointTypeLine);
  }
  for (INT i = 1; i < count; ++i) {
    points_.push_back(points[i]);
    types_.push_back(PathPointTypeBezier);
  }
}

Status GraphicsPath::AddBezier(const PointF& p1, const PointF& p2, const PointF& p3, const PointF& p4) {
  const PointF pts[4] = {p1, p2, p3, p4};
  AppendBezierSegments(pts, 4);
  return Ok;
}

Status GraphicsPath::AddBeziers(const PointF* points, INT count) {
  if (!points || count < 4 || (count - 1) % 3 != 0) return SetStatus(InvalidParameter);
  AppendBezierSegments(points, count);
  return Ok;
}

// Writes its own Start whatever newFigure_ says, then sets the flag so that later lines don't
// attach to the closed shape. pts must not be empty.
void GraphicsPath::AppendClosedFigure(const std::vector<PointF>& pts, BYTE kind) {
  points_.push_back(pts[0]);
  types_.push_back(PathPointTypeStart);
  for (size_t i = 1; i < pts.size(); ++i) {
    points_.push_back(pts[i]);
    types_.push_back(kind);
  }
  types_.back() |= PathPointTypeCloseSubpath;
  newFigure_ = true;
}

Status GraphicsPath::AddPolygon(const PointF* points, INT count) {
  if (!points || count < 3) return SetStatus(InvalidParameter);
  AppendClosedFigure(std::vector<PointF>(points, points + count), PathPointTypeLine);
  return Ok;
}

Status GraphicsPath::AddPolygon(const Point* points, INT count) {
  if (!points || count < 3) return SetStatus(InvalidParameter);
  std::vector<PointF> f;
  for (INT i = 0; i < count; ++i) f.emplace_back(static_cast<REAL>(points[i].X), static_cast<REAL>(points[i].Y));
  return AddPolygon(f.data(), count);
}

Status GraphicsPath::AddRectangle(const RectF& r) {
  if (r.Width <= 0 || r.Height <= 0) return Ok;  // an empty rectangle adds nothing
  AppendClosedFigure({PointF(r.X, r.Y), PointF(r.X + r.Width, r.Y),
                      PointF(r.X + r.Width, r.Y + r.Height), PointF(r.X, r.Y + r.Height)},
                     PathPointTypeLine);
  return Ok;
}

Status GraphicsPath::AddRectangle(const Rect& r) {
  return AddRectangle(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y),
                            static_cast<REAL>(r.Width), static_cast<REAL>(r.Height)));
}

void GraphicsPath::ArcBeziers(REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep,
                              std::vector<PointF>* out) const {
  const double rx = w / 2.0, ry = h / 2.0;
  const double cx = x + rx, cy = y + ry;
  sweep = std::clamp(sweep, -360.0f, 360.0f);
  // Angles are measured on the ellipse itself: turn them into its parameter.
  auto param = [&](double deg) {
    // The plain angle would be right only on a circle. With w = 200, h = 100 and 45 degrees the
    // parameter is about 63.4 degrees, which puts the point about (44.7, 44.7) from the centre, on
    // the 45 degree ray.
    const double a = deg * M_PI / 180.0;
    return std::atan2(rx * std::sin(a), ry * std::cos(a));
  };
  const double t0 = param(start);
  double d;
  // A full turn starts and ends at the same parameter, so the difference taken below would lose
  // it.
  if (std::fabs(sweep) >= 360.0f) {
    d = sweep > 0 ? 2 * M_PI : -2 * M_PI;
  } else {
    // atan2 stays between -pi and pi, so a turn may be missing. From 0 with a sweep of 270 the
    // difference is -pi/2, and adding 2 pi gives 3 pi/2.
    d = param(static_cast<double>(start) + sweep) - t0;
    if (sweep > 0) {
      while (d < 0) d += 2 * M_PI;
    } else if (sweep < 0) {
      while (d > 0) d -= 2 * M_PI;
    } else {
      d = 0;
    }
  }
  // One piece per quarter turn, so 3 pi/2 gives 3. The small subtraction keeps rounding from
  // adding a piece to an exact quarter, and a zero sweep still yields one degenerate curve.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(d) / (M_PI / 2) - 1e-9)));
  const double step = d / pieces;
  auto at = [&](double t) { return PointF(static_cast<REAL>(cx + rx * std::cos(t)), static_cast<REAL>(cy + ry * std::sin(t))); };
  out->push_back(at(t0));
  for (int i = 0; i < pieces; ++i) {
    const double a = t0 + step * i, b = a + step;
    // Handle length for approximating an arc by a cubic, about 0.5523 for a quarter turn; a
    // negative sweep makes it negative and turns the handles round.
    const double k = 4.0 / 3.0 * std::tan((b - a) / 4);
    const PointF p0 = at(a), p3 = at(b);
    out->emplace_back(static_cast<REAL>(p0.X - k * rx * std::sin(a)), static_cast<REAL>(p0.Y + k * ry * std::cos(a)));
    out->emplace_back(static_cast<REAL>(p3.X + k * rx * std::sin(b)), static_cast<REAL>(p3.Y - k * ry * std::cos(b)));
    out->push_back(p3);
  }
}

Status GraphicsPath::AddEllipse(REAL x, REAL y, REAL width, REAL height) {
  std::vector<PointF> pts;
  ArcBeziers(x, y, width, height, 0, 360, &pts);
  AppendClosedFigure(pts, PathPointTypeBezier);
  return Ok;
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  if (width <= 0 || height <= 0) return SetStatus(InvalidParameter);
  std::vector<PointF> pts;
  ArcBeziers(x, y, width, height, startAngle, sweepAngle, &pts);
  AppendBezierSegments(pts.data(), static_cast<INT>(pts.size()));
  return Ok;
}

Status GraphicsPath::AddPie(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle) {
  if (width <= 0 || height <= 0) return SetStatus(InvalidParameter);
  std::vector<PointF> arc;
  ArcBeziers(x, y, width, height, startAngle, sweepAngle, &arc);
  // The close flag on the last curve point supplies the edge back to the centre. One quarter-turn
  // piece stores types 0, 1, 3, 3, 0x83.
  points_.emplace_back(x + width / 2, y + height / 2);
  types_.push_back(PathPointTypeStart);
  points_.push_back(arc[0]);
  types_.push_back(PathPointTypeLine);
  for (size_t i = 1; i < arc.size(); ++i) {
    points_.push_back(arc[i]);
    types_.push_back(PathPointTypeBezier);
  }
  types_.back() |= PathPointTypeCloseSubpath;
  newFigure_ = true;
  return Ok;
}

Status GraphicsPath::AddPath(const GraphicsPath* path, BOOL connect) {
  if (!path) return SetStatus(InvalidParameter);
  if (path->points_.empty()) return Ok;
  const bool join = connect && !newFigure_ && !points_.empty();
  const size_t base = points_.size();
  points_.insert(points_.end(), path->points_.begin(), path->points_.end());
  types_.insert(types_.end(), path->types_.begin(), path->types_.end());
  // Retyping the first added point from Start to Line merges it into the figure in progress; after
  // a closed figure there is nothing to join.
  if (join) types_[base] = PathPointTypeLine;
  newFigure_ = (types_.back() & PathPointTypeCloseSubpath) != 0;
  return Ok;
}

Status GraphicsPath::GetPathPoints(PointF* points, INT count) const {
  // count is the capacity of the caller's array; a larger one is accepted and its tail left
  // untouched.
  if (!points || count < GetPointCount()) return SetStatus(InvalidParameter);
  std::copy(points_.begin(), points_.end(), points);
  return Ok;
}

Status GraphicsPath::GetPathTypes(BYTE* types, INT count) const {
  if (!types || count < GetPointCount()) return SetStatus(InvalidParameter);
  std::copy(types_.begin(), types_.end(), types);
  return Ok;
}

Status GraphicsPath::GetLastPoint(PointF* point) const {
  if (!point || points_.empty()) return SetStatus(InvalidParameter);
  *point = points_.back();
  return Ok;
}

Status GraphicsPath::Transform(const Matrix* matrix) {
  if (!matrix) return Ok;
  if (!points_.empty()) matrix->TransformPoints(points_.data(), GetPointCount());
  return Ok;
}

// Works on a copy, so the path keeps its curves. Flatness is measured after the matrix is applied.
// Close flags are dropped, because IsVisible and Region::PathBands join the last point to the
// first themselves.
std::vector<std::vector<PointF>> GraphicsPath::FlattenedFigures(const Matrix* matrix,
                                                                REAL flatness) const {
  std::vector<PointF> pts = points_;
  if (matrix && !pts.empty()) matrix->TransformPoints(pts.data(), static_cast<INT>(pts.size()));
  std::vector<std::vector<PointF>> out;
  for (Figure& f : SplitFlattened(pts, types_, flatness > 0 ? flatness : FlatnessDefault)) {
    out.push_back(std::move(f.points));
  }
  return out;
}

Status GraphicsPath::Flatten(const Matrix* matrix, REAL flatness) {
  std::vector<PointF> pts = points_;
  if (matrix && !pts.empty()) matrix->TransformPoints(pts.data(), static_cast<INT>(pts.size()));
  // Must come before the clearing below, since it still reads types_.
  std::vector<Figure> figures = SplitFlattened(pts, types_, flatness > 0 ? flatness : FlatnessDefault);
  points_.clear();
  types_.clear();
  for (const Figure& f : figures) {
    for (size_t i = 0; i < f.points.size(); ++i) {
      points_.push_back(f.points[i]);
      types_.push_back(i == 0 ? PathPointTypeStart : PathPointTypeLine);
    }
    if (f.closed) types_.back() |= PathPointTypeCloseSubpath;
  }
  newFigure_ = figures.empty() || figures.back().closed;
  return Ok;
}

// The matrix moves the points only; the pen width is applied afterwards and isn't scaled by it.
Status GraphicsPath::Widen(const Pen* pen, const Matrix* matrix, REAL flatness) {
  if (!pen) return SetStatus(InvalidParameter);
  std::vector<PointF> pts = points_;
  if (matrix && !pts.empty()) matrix->TransformPoints(pts.data(), static_cast<INT>(pts.size()));
  const std::vector<Figure> figures =
      SplitFlattened(pts, types_, flatness > 0 ? flatness : FlatnessDefault);
  const double hw = pen->GetWidth() > 0 ? pen->GetWidth() / 2.0 : 0.5;
  std::vector<std::vector<PointF>> pieces;
  auto add = [&](std::vector<PointF> poly) {
    // With one orientation, overlapping pieces add up under the winding rule instead of
    // cancelling. Pieces without area, such as the bevels of a straight joint, are dropped.
    if (SignedArea(poly) < 0) std::reverse(poly.begin(), poly.end());
    if (SignedArea(poly) != 0) pieces.push_back(std::move(poly));
  };
  auto normal = [&](const PointF& a, const PointF& b, PointF* n) {
    // For (0,0) to (10,0) and a pen width of 4 the normal is (0,2), so the segment's quadrilateral
    // runs from y = -2 to y = 2.
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len = std::hypot(dx, dy);
    if (len == 0) return false;
    *n = PointF(static_cast<REAL>(-dy / len * hw), static_cast<REAL>(dx / len * hw));
    return true;
  };
  for (const Figure& f : figures) {
    std::vector<PointF> v;
    for (const PointF& p : f.points) {
      if (v.empty() || v.back().X != p.X || v.back().Y != p.Y) v.push_back(p);
    }
    // The closing segment already returns to the start, so a repeated first vertex would add an
    // empty segment.
    if (f.closed && v.size() > 2 && v.front().X == v.back().X && v.front().Y == v.back().Y) v.pop_back();
    const size_t n = v.size();
    if (n < 2) continue;
    const size_t segs = f.closed ? n : n - 1;
    for (size_t i = 0; i < segs; ++i) {
      const PointF a = v[i], b = v[(i + 1) % n];
      PointF nm;
      if (!normal(a, b, &nm)) continue;
      add({PointF(a.X + nm.X, a.Y + nm.Y), PointF(b.X + nm.X, b.Y + nm.Y),
           PointF(b.X - nm.X, b.Y - nm.Y), PointF(a.X - nm.X, a.Y - nm.Y)});
    }
    // Bevels fill the wedges between consecutive segments.
    for (size_t i = f.closed ? 0 : 1; i < (f.closed ? n : n - 1); ++i) {
      // Adding n first keeps the unsigned index from wrapping at i = 0.
      const PointF prev = v[(i + n - 1) % n], at = v[i], next = v[(i + 1) % n];
      PointF n1, n2;
      if (!normal(prev, at, &n1) || !normal(at, next, &n2)) continue;
      // Both sides are filled without working out which is the outer one; the inner triangle falls
      // on ground the segments cover.
      add({at, PointF(at.X + n1.X, at.Y + n1.Y), PointF(at.X + n2.X, at.Y + n2.Y)});
      add({at, PointF(at.X - n1.X, at.Y - n1.Y), PointF(at.X - n2.X, at.Y - n2.Y)});
    }
  }
  points_.clear();
  types_.clear();
  for (const auto& poly : pieces) AppendClosedFigure(poly, PathPointTypeLine);
  fillMode_ = FillModeWinding;
  newFigure_ = true;
  return Ok;
}

Status GraphicsPath::GetBounds(RectF* bounds, const Matrix* matrix, const Pen* pen) const {
  if (!bounds) return SetStatus(InvalidParameter);
  std::vector<PointF> pts = points_;
  if (pts.empty()) {
    *bounds = RectF();
    return Ok;
  }
  if (matrix) matrix->TransformPoints(pts.data(), static_cast<INT>(pts.size()));
  REAL x0 = pts[0].X, y0 = pts[0].Y, x1 = x0, y1 = y0;
  // Control points count as well, so the box can exceed the curve: (0,0), (0,10), (10,10), (10,0)
  // rises only to y = 7.5 but reports a height of 10.
  for (const PointF& p : pts) {
    x0 = std::min(x0, p.X);
    y0 = std::min(y0, p.Y);
    x1 = std::max(x1, p.X);
    y1 = std::max(y1, p.Y);
  }
  const REAL grow = pen ? pen->GetWidth() / 2 : 0;
  *bounds = RectF(x0 - grow, y0 - grow, x1 - x0 + 2 * grow, y1 - y0 + 2 * grow);
  return Ok;
}

// Casts a ray to the right and counts the edges it meets. Inside two nested squares drawn the same
// way, winding and crossings are both 2: visible under the winding rule, not under the alternate
// one.
BOOL GraphicsPath::IsVisible(REAL x, REAL y) const {
  int winding = 0;
  int crossings = 0;
  for (const auto& poly : FlattenedFigures()) {
    for (size_t i = 0; i < poly.size(); ++i) {
      const PointF& a = poly[i];
      const PointF& b = poly[(i + 1) % poly.size()];
      // Treating an edge as half open counts a vertex shared by two edges correctly, and skips
      // horizontal edges, which would divide by zero below.
      if ((a.Y <= y) == (b.Y <= y)) continue;
      const double xi = a.X + (static_cast<double>(y) - a.Y) * (b.X - a.X) / (b.Y - a.Y);
      if (xi > x) {
        ++crossings;
        winding += b.Y > a.Y ? 1 : -1;
      }
    }
  }
  const bool inside = fillMode_ == FillModeWinding ? winding != 0 : (crossings & 1) != 0;
  return inside ? TRUE : FALSE;
}

}  // namespace Gdiplus
