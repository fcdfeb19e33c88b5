// Lines, polylines, polygons, poly-polygons and rectangles, the curve and
// arc records with their effect on the current position, and the path
// records. In SWF output mode the straight figures and the strokes and fills
// of paths (their curves flattened) go to the controller in twips; curves and
// arcs outside a path only change the renderer's state (the current position
// and the path being built).
#include <algorithm>
#include <cmath>
#include <vector>

#include "pageconv/render/emf_renderer.h"
#include "pageconv/render/render_internal.h"

namespace {

// Point types of EMR_POLYDRAW.
constexpr BYTE kPtCloseFigure = 0x01;
// A type byte is one of the three values below, with the close bit possibly added: 0x03 is a line
// that also closes its figure. 0x06 holds the bits of both 0x02 and 0x04, so kinds have to be
// compared whole, not tested bit by bit.
constexpr BYTE kPtLineTo = 0x02;
constexpr BYTE kPtBezierTo = 0x04;
constexpr BYTE kPtMoveTo = 0x06;

// Widens POINTS and copies POINTL alike, so one template body serves the 16-bit and the 32-bit
// form of a record.
template <class P>
POINT ToPoint(const P& p) {
  return POINT{p.x, p.y};
}

// A float holds integers exactly up to 16777216; larger coordinates are rounded here.
Gdiplus::PointF ToPointF(const POINT& p) { return Gdiplus::PointF(static_cast<float>(p.x), static_cast<float>(p.y)); }

// Colour arguments of a COLORREF.
int Red(COLORREF c) { return static_cast<int>(c & 0xFF); }
// A COLORREF is laid out 0x00BBGGRR: 0x00112233 gives red 0x33, green 0x22 and blue 0x11.
int Green(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
int Blue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// A polygon's points, its first point appended when the last one differs.
template <class P>
std::vector<POINT> ClosedPoints(const P* pts, DWORD n) {
  std::vector<POINT> v;
  v.reserve(n + 1);
  for (DWORD i = 0; i < n; ++i) v.push_back(ToPoint(pts[i]));
  // A single point is its own front and back, so nothing is appended. (0,0), (10,0), (10,10)
  // becomes four points, while a list that already ends on its first point stays as it is.
  if (n > 0 && (v.front().x != v.back().x || v.front().y != v.back().y)) v.push_back(v.front());
  return v;
}

// Bounds of one polygon. Overlaps relies on left <= right and top <= bottom, which FillPolygons
// ensures by growing the box from a point.
struct Box {
  LONG left, top, right, bottom;
};

// Strict overlap of two boxes.
bool Overlaps(const Box& a, const Box& b) {
  // Boxes that share just an edge do not overlap: x ranges 0..10 and 10..20 fail the first test,
  // as 10 > 10 is false.
  return a.right > b.left && a.left < b.right && a.bottom > b.top && a.top < b.bottom;
}

// Arc angles (degrees, GDI+ convention) of the radial points of an arc
// record over its box, in the metafile's arc direction.
void ArcAngles(const RECTL& box, const POINTL& start, const POINTL& end, int direction, float* startAngle,
               float* sweepAngle) {
  // The cast comes before the sum, so two edges near the LONG limit cannot overflow when added.
  const double cx = (static_cast<double>(box.left) + box.right) / 2;
  const double cy = (static_cast<double>(box.top) + box.bottom) / 2;
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  // Page y grows downward, so these angles grow clockwise, as GDI+ counts them. For the box
  // 0,0..100,100 the point (100,50) lies at 0 degrees and (50,100) at 90.
  const double a = std::atan2(start.y - cy, start.x - cx) * kDegrees;
  const double b = std::atan2(end.y - cy, end.x - cx) * kDegrees;
  double sweep = b - a;
  // The difference is brought to the sign of the direction: above 0 up to 360 for clockwise, below
  // 0 down to -360 otherwise. From 0 to 90 degrees the sweep is 90 clockwise and -270 the other
  // way. Equal start and end directions give a full turn, not an empty arc.
  if (direction == AD_CLOCKWISE) {
    while (sweep <= 0) sweep += 360;
  } else {
    while (sweep >= 0) sweep -= 360;
  }
  *startAngle = static_cast<float>(a);
  *sweepAngle = static_cast<float>(sweep);
}

// Sorts the edges first, since a record may give its box with right before left or bottom before
// top, and the width and height must not be negative.
Gdiplus::RectF BoxRect(const RECTL& r) {
  const LONG left = std::min(r.left, r.right), right = std::max(r.left, r.right);
  const LONG top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
  // Subtracting as double keeps wide boxes in range: -2000000000 to 2000000000 is 4000000000 wide,
  // more than a LONG holds.
  return Gdiplus::RectF(static_cast<float>(left), static_cast<float>(top), static_cast<float>(double(right) - left),
                        static_cast<float>(double(bottom) - top));
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared drawing helpers

namespace renderinternal {

// The gate before each use of m_pOutput in this file. When it is false the records still update
// the current position and the path.
bool CanDraw(const CEmfRenderer& r) { return r.m_bOutputMode && r.m_pOutput; }

// Both arrays are resized to n, so they stay equally long and earlier content is overwritten.
void MapPoints(const CEmfRenderer& r, const POINT* pts, size_t n, std::vector<float>* xs, std::vector<float>* ys) {
  xs->resize(n);
  ys->resize(n);
  for (size_t i = 0; i < n; ++i) {
    (*xs)[i] = r.OutputX(pts[i].x);
    (*ys)[i] = r.OutputY(pts[i].y);
  }
}

// Tests neither the brush nor whether the points close; callers check m_pBrush and pass the colour
// they want.
void FillPoints(CEmfRenderer& r, const POINT* pts, size_t n, COLORREF color) {
  if (!CanDraw(r) || n == 0) return;
  std::vector<float> xs, ys;
  MapPoints(r, pts, n, &xs, &ys);
  r.m_pOutput->FillPolygon(xs.data(), ys.data(), static_cast<int>(n), Red(color), Green(color), Blue(color));
}

// Reads the pen's stored colour and width but not m_pPen, so callers must test for a null pen
// first. No closing edge is added either: for a closed outline the first point has to be repeated
// at the end.
void OutlinePoints(CEmfRenderer& r, const POINT* pts, size_t n) {
  if (!CanDraw(r) || n == 0) return;
  std::vector<float> xs, ys;
  MapPoints(r, pts, n, &xs, &ys);
  // The width argument is not used by the device; it carries the pen's.
  const int width = TruncToInt(r.OutputLength(r.m_nPenWidth));
  r.m_pOutput->DrawPolyline(xs.data(), ys.data(), static_cast<int>(n), width, Red(r.m_crPen), Green(r.m_crPen),
                            Blue(r.m_crPen));
}

// The corners run round the sorted box, so a reversed record box gives the same polygon. With
// corners in the wrong order the outline would cross itself like a bow tie.
void FillRect(CEmfRenderer& r, const RECTL& box, COLORREF color) {
  const LONG left = std::min(box.left, box.right), right = std::max(box.left, box.right);
  const LONG top = std::min(box.top, box.bottom), bottom = std::max(box.top, box.bottom);
  const POINT corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  FillPoints(r, corners, 4, color);
}

}  // namespace renderinternal

using renderinternal::CanDraw;
using renderinternal::FillPoints;
using renderinternal::OutlinePoints;
using renderinternal::TruncToInt;

namespace {

// One line from a to b with the current pen; a null pen draws nothing.
void Line(CEmfRenderer& r, const POINT& a, const POINT& b) {
  // The pen test sits here, so Segments and PolylineToImpl can call this for each line and still
  // move the current position when nothing is drawn.
  if (!CanDraw(r) || !r.m_pPen) return;
  r.m_pOutput->DrawLine(r.OutputX(a.x), r.OutputY(a.y), r.OutputX(b.x), r.OutputY(b.y),
                        r.OutputLength(r.m_nPenWidth), Red(r.m_crPen), Green(r.m_crPen), Blue(r.m_crPen));
}

// Consecutive lines through the points; one point is a line from the
// current position. The current position becomes the last point.
template <class P>
void Segments(CEmfRenderer& r, const P* pts, DWORD n) {
  if (n == 0) return;
  if (n == 1) {
    Line(r, r.m_ptCurrent, ToPoint(pts[0]));
  } else {
    // n points give n - 1 lines. Writing the test as i + 1 < n avoids an unsigned n - 1.
    for (DWORD i = 0; i + 1 < n; ++i) Line(r, ToPoint(pts[i]), ToPoint(pts[i + 1]));
  }
  // Moved even when no line was drawn, since a following record may start from here.
  r.m_ptCurrent = ToPoint(pts[n - 1]);
}

// Unlike Segments, this starts from the current position for every count: n points give n lines.
template <class P>
void PolylineToImpl(CEmfRenderer& r, const P* pts, DWORD n) {
  if (n == 0) return;
  if (r.m_pPath) {
    std::vector<Gdiplus::PointF> v;
    v.reserve(n + 1);
    // The current position leads the list, so the path gets the line from it to the record's first
    // point as well.
    v.push_back(ToPointF(r.m_ptCurrent));
    for (DWORD i = 0; i < n; ++i) v.push_back(ToPointF(ToPoint(pts[i])));
    r.m_pPath->AddLines(v.data(), static_cast<INT>(v.size()));
  } else {
    // The lines through the current position and the record's points.
    POINT from = r.m_ptCurrent;
    for (DWORD i = 0; i < n; ++i) {
      const POINT to = ToPoint(pts[i]);
      Line(r, from, to);
      from = to;
    }
  }
  // Set after both branches, because each of them reads the old position as its starting point.
  r.m_ptCurrent = ToPoint(pts[n - 1]);
}

// Outline and fill share one closed list, so the pen also draws the edge back to the start.
template <class P>
void PolygonImpl(CEmfRenderer& r, const P* pts, DWORD n) {
  if (n == 0) return;
  const std::vector<POINT> closed = ClosedPoints(pts, n);
  // Outline first, then the fill.
  if (r.m_pPen) OutlinePoints(r, closed.data(), closed.size());
  if (r.m_pBrush) FillPoints(r, closed.data(), closed.size(), r.m_crBrush);
  // The last point of the record, not the first point that ClosedPoints may have appended.
  r.m_ptCurrent = ToPoint(pts[n - 1]);
}

// The polygons of a poly-polygon record: counts that are 0 are left out;
// false when the counts ask for more points than the record holds.
template <class P>
bool SplitPolygons(const P* pts, DWORD total, const DWORD* counts, DWORD polys,
                   std::vector<std::pair<const P*, DWORD>>* out) {
  // The sum is 64 bits wide so that damaged counts cannot wrap past the check: two counts of
  // 0x80000000 add up to 0 in 32 bits, which would pass as fitting.
  uint64_t used = 0;
  for (DWORD i = 0; i < polys; ++i) used += counts[i];
  if (used > total) return false;
  const P* at = pts;
  for (DWORD i = 0; i < polys; ++i) {
    // The entries point into the record's own array and copy nothing, so the list may be used just
    // as long as pts is valid.
    if (counts[i] > 0) out->emplace_back(at, counts[i]);
    at += counts[i];
  }
  return true;
}

// Fills polygons with the brush. Under WINDING each one is filled alone;
// otherwise polygons whose boxes overlap are filled together, so that an
// inner polygon cuts a hole into the one around it.
void FillPolygons(CEmfRenderer& r, const std::vector<std::vector<POINT>>& polygons, bool winding) {
  if (winding) {
    for (const std::vector<POINT>& v : polygons) FillPoints(r, v.data(), v.size(), r.m_crBrush);
    return;
  }
  // closed and boxes run in parallel, one entry each per non-empty polygon. The skip of empty
  // polygons comes before both pushes, which keeps the indices matched.
  std::vector<std::vector<POINT>> closed;
  std::vector<Box> boxes;
  for (const std::vector<POINT>& p : polygons) {
    if (p.empty()) continue;
    closed.push_back(ClosedPoints(p.data(), static_cast<DWORD>(p.size())));
    // Seeded from the polygon's own first point. Starting at zero would stretch the box of a
    // polygon far from the origin all the way to the origin.
    Box b{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const POINT& q : p) {
      b.left = std::min<LONG>(b.left, q.x);
      b.right = std::max<LONG>(b.right, q.x);
      b.top = std::min<LONG>(b.top, q.y);
      b.bottom = std::max<LONG>(b.bottom, q.y);
    }
    boxes.push_back(b);
  }
  const size_t count = closed.size();
  size_t opener = 0;
  while (opener < count) {
    std::vector<POINT> group = closed[opener];
    const POINT first = group.front();
    size_t i = opener + 1;
    while (i < count) {
      size_t k = i;
      while (k < count && !Overlaps(boxes[k], boxes[i])) ++k;
      if (k == count) break;
      for (size_t m = i; m <= k; ++m) {
        // Going back to the group's first point before each further ring makes the joining line
        // run out and back over the same course, so it encloses no area. Rings starting at P and Q
        // give P..P, P, Q..Q, and the polygon's closing edge then leads from Q to P.
        group.push_back(first);
        group.insert(group.end(), closed[m].begin(), closed[m].end());
      }
      i = k + 1;
    }
    FillPoints(r, group.data(), group.size(), r.m_crBrush);
    opener = i;
  }
}

// Works on three outcomes: figures added to an open path, or polygons filled and then outlined.
// The fill comes first here, so it does not cover the outlines of neighbouring polygons.
template <class P>
void PolyPolygonImpl(CEmfRenderer& r, const P* pts, DWORD total, const DWORD* counts, DWORD polys) {
  if (total == 0 || polys == 0 || !pts || !counts) return;
  std::vector<std::pair<const P*, DWORD>> list;
  // A record whose counts exceed its points is dropped whole, before anything is drawn or the
  // current position moves.
  if (!SplitPolygons(pts, total, counts, polys, &list) || list.empty()) return;

  if (r.m_pPath) {
    for (const auto& [p, n] : list) {
      std::vector<Gdiplus::PointF> v;
      for (DWORD i = 0; i < n; ++i) v.push_back(ToPointF(ToPoint(p[i])));
      // Each polygon becomes a closed figure of its own, so no line joins it to the next.
      r.m_pPath->AddPolygon(v.data(), static_cast<INT>(v.size()));
    }
    // Taken from the end of the whole array, even when the counts use fewer points than total.
    r.m_ptCurrent = ToPoint(pts[total - 1]);
    return;
  }

  if (r.m_pBrush) {
    // The points are copied as given, without closing them; FillPolygons appends closing points
    // itself where it joins polygons into a group.
    std::vector<std::vector<POINT>> polygons;
    for (const auto& [p, n] : list) {
      std::vector<POINT> v;
      for (DWORD i = 0; i < n; ++i) v.push_back(ToPoint(p[i]));
      polygons.push_back(std::move(v));
    }
    FillPolygons(r, polygons, r.m_nPolyFillMode == WINDING);
  }
  if (r.m_pPen) {
    for (const auto& [p, n] : list) {
      // Closed one by one, so the pen returns to each polygon's own start and draws nothing
      // between polygons.
      const std::vector<POINT> v = ClosedPoints(p, n);
      OutlinePoints(r, v.data(), v.size());
    }
  }
  r.m_ptCurrent = ToPoint(pts[total - 1]);
}

template <class P>
void PolyPolylineImpl(CEmfRenderer& r, const P* pts, DWORD total, const DWORD* counts, DWORD polys) {
  if (total == 0 || polys == 0 || !pts || !counts) return;
  std::vector<std::pair<const P*, DWORD>> list;
  if (!SplitPolygons(pts, total, counts, polys, &list)) return;
  if (r.m_pPath) {
    for (const auto& [p, n] : list) {
      std::vector<Gdiplus::PointF> v;
      for (DWORD i = 0; i < n; ++i) v.push_back(ToPointF(ToPoint(p[i])));
      // Without a new figure, AddLines would connect this polyline to the end of the one before
      // it.
      r.m_pPath->StartFigure();
      r.m_pPath->AddLines(v.data(), static_cast<INT>(v.size()));
    }
  }
  r.m_ptCurrent = ToPoint(pts[total - 1]);
}

// Bezier segments into the open path: `from` then groups of three points.
void AddBeziers(Gdiplus::GraphicsPath* path, const POINT& from, const std::vector<POINT>& pts) {
  std::vector<Gdiplus::PointF> v;
  v.push_back(ToPointF(from));
  // Points that do not fill a group of three are left out: 7 points give two curves and the last
  // one is ignored.
  for (size_t i = 0; i + 3 <= pts.size(); i += 3)
    for (size_t j = 0; j < 3; ++j) v.push_back(ToPointF(pts[i + j]));
  // One curve needs four points, the start and one group, so a shorter list adds nothing to the
  // path.
  if (v.size() >= 4) path->AddBeziers(v.data(), static_cast<INT>(v.size()));
}

// fromCurrent chooses where the first curve starts: at the current position, with all n points as
// groups of three, or at the record's first point, with the other n - 1. So 3 points make one
// curve in the first case and 4 in the second.
template <class P>
void PolyBezierImpl(CEmfRenderer& r, const P* pts, DWORD n, bool fromCurrent) {
  if (n == 0) return;
  if (r.m_pPath) {
    std::vector<POINT> v;
    for (DWORD i = 0; i < n; ++i) v.push_back(ToPoint(pts[i]));
    if (fromCurrent) {
      AddBeziers(r.m_pPath, r.m_ptCurrent, v);
    } else {
      r.m_pPath->StartFigure();
      // With a single point the remainder is an empty vector and AddBeziers adds nothing; the
      // current position still moves to that point.
      AddBeziers(r.m_pPath, v.front(), std::vector<POINT>(v.begin() + 1, v.end()));
    }
  }
  r.m_ptCurrent = ToPoint(pts[n - 1]);
}

template <class P>
void PolyDrawImpl(CEmfRenderer& r, const P* pts, DWORD n, const BYTE* types) {
  if (n == 0 || !types) return;
  if (r.m_pPath) {
    // Runs along with the points, as each line or curve is given to GDI+ with its start. The
    // renderer's own position changes once, at the end.
    POINT at = r.m_ptCurrent;
    for (DWORD i = 0; i < n; ++i) {
      const POINT p = ToPoint(pts[i]);
      const BYTE kind = types[i] & ~kPtCloseFigure;
      // Adds no geometry: the moved-to point is kept in `at` and becomes the start of the next
      // line or curve.
      if (kind == kPtMoveTo) {
        r.m_pPath->StartFigure();
      } else if (kind == kPtLineTo) {
        r.m_pPath->AddLine(ToPointF(at), ToPointF(p));
      } else if (kind == kPtBezierTo && i + 2 < n) {
        r.m_pPath->AddBezier(ToPointF(at), ToPointF(p), ToPointF(ToPoint(pts[i + 1])), ToPointF(ToPoint(pts[i + 2])));
        i += 2;
      }
      // After a curve i already stands on its end point, so both the new position and the close
      // flag are read from there, not from the first control point.
      at = ToPoint(pts[i]);
      if (types[i] & kPtCloseFigure) r.m_pPath->CloseFigure();
    }
  }
  r.m_ptCurrent = ToPoint(pts[n - 1]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Lines and polygons

void CEmfRenderer::Polyline(const POINTL* pts, DWORD count) { Segments(*this, pts, count); }
// The 16-bit form differs from the 32-bit one in the point type alone; each pair below runs the
// same template.
void CEmfRenderer::Polyline16(const POINTS* pts, DWORD count) { Segments(*this, pts, count); }
void CEmfRenderer::PolylineTo(const POINTL* pts, DWORD count) { PolylineToImpl(*this, pts, count); }
void CEmfRenderer::PolylineTo16(const POINTS* pts, DWORD count) { PolylineToImpl(*this, pts, count); }
void CEmfRenderer::Polygon(const POINTL* pts, DWORD count) { PolygonImpl(*this, pts, count); }
void CEmfRenderer::Polygon16(const POINTS* pts, DWORD count) { PolygonImpl(*this, pts, count); }

void CEmfRenderer::PolyPolygon(const POINTL* pts, DWORD total, const DWORD* counts, DWORD polys) {
  PolyPolygonImpl(*this, pts, total, counts, polys);
}
void CEmfRenderer::PolyPolygon16(const POINTS* pts, DWORD total, const DWORD* counts, DWORD polys) {
  PolyPolygonImpl(*this, pts, total, counts, polys);
}
void CEmfRenderer::PolyPolyline(const POINTL* pts, DWORD total, const DWORD* counts, DWORD polys) {
  PolyPolylineImpl(*this, pts, total, counts, polys);
}
void CEmfRenderer::PolyPolyline16(const POINTS* pts, DWORD total, const DWORD* counts, DWORD polys) {
  PolyPolylineImpl(*this, pts, total, counts, polys);
}

void CEmfRenderer::Rectangle(const RECTL* box) {
  if (!box) return;
  if (m_pPath) {
    // Inside a path the figure is recorded whatever the pen and brush are; they matter later, when
    // the path is finished.
    m_pPath->AddRectangle(BoxRect(*box));
    return;
  }
  // A rectangle with a brush is filled only.
  if (m_pBrush) {
    renderinternal::FillRect(*this, *box, m_crBrush);
  } else if (m_pPen) {
    const LONG left = std::min(box->left, box->right), right = std::max(box->left, box->right);
    const LONG top = std::min(box->top, box->bottom), bottom = std::max(box->top, box->bottom);
    // The first corner is repeated as fifth point because OutlinePoints does not close the
    // outline.
    const POINT outline[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    OutlinePoints(*this, outline, 5);
  }
}

// ---------------------------------------------------------------------------
// Curves and arcs: nothing reaches the page; the current position and an
// open path follow the records.

void CEmfRenderer::PolyBezier(const POINTL* pts, DWORD count) { PolyBezierImpl(*this, pts, count, false); }
void CEmfRenderer::PolyBezier16(const POINTS* pts, DWORD count) { PolyBezierImpl(*this, pts, count, false); }
void CEmfRenderer::PolyBezierTo(const POINTL* pts, DWORD count) { PolyBezierImpl(*this, pts, count, true); }
void CEmfRenderer::PolyBezierTo16(const POINTS* pts, DWORD count) { PolyBezierImpl(*this, pts, count, true); }
void CEmfRenderer::PolyDraw(const POINTL* pts, DWORD count, const BYTE* types) {
  PolyDrawImpl(*this, pts, count, types);
}
void CEmfRenderer::PolyDraw16(const POINTS* pts, DWORD count, const BYTE* types) {
  PolyDrawImpl(*this, pts, count, types);
}

void CEmfRenderer::Ellipse(const RECTL* box) {
  if (box && m_pPath) m_pPath->AddEllipse(BoxRect(*box));
}

void CEmfRenderer::RoundRect(const RECTL* box, int cornerWidth, int cornerHeight) {
  if (!box || !m_pPath) return;
  const Gdiplus::RectF r = BoxRect(*box);
  // The corner sizes are full axes of the corner ellipse, so each arc takes up half of them. Held
  // to the box, a corner width of 300 on a box 100 wide becomes 100, and the arcs of one side just
  // meet.
  const float w = std::min(std::abs(static_cast<float>(cornerWidth)), r.Width);
  const float h = std::min(std::abs(static_cast<float>(cornerHeight)), r.Height);
  // A corner or box without extent would give arcs of no size, so a plain rectangle is added.
  if (w <= 0 || h <= 0) {
    m_pPath->AddRectangle(r);
    return;
  }
  m_pPath->StartFigure();
  // Quarter turns clockwise from the left edge, starting with the top left corner. GDI+ joins
  // successive arcs of a figure with lines, which form the straight sides, and CloseFigure adds
  // the left one.
  m_pPath->AddArc(r.X, r.Y, w, h, 180, 90);
  m_pPath->AddArc(r.GetRight() - w, r.Y, w, h, 270, 90);
  m_pPath->AddArc(r.GetRight() - w, r.GetBottom() - h, w, h, 0, 90);
  m_pPath->AddArc(r.X, r.GetBottom() - h, w, h, 90, 90);
  m_pPath->CloseFigure();
}

void CEmfRenderer::AngleArc(const POINTL* center, DWORD radius, float startAngle, float sweepAngle) {
  if (!center) return;
  // The record's angles run counterclockwise and page y grows downward, hence the sign. With
  // centre (100,100), radius 50, start 0 and sweep 90, the sine is -1 and the arc ends above the
  // centre at y 50.
  const float a = -(startAngle + sweepAngle) * 3.1415927f / 180;
  const double r = radius;
  const POINT end{renderinternal::TruncToInt(center->x + r * std::cos(a)),
                  renderinternal::TruncToInt(center->y + r * std::sin(a))};
  if (m_pPath) {
    const float cx = static_cast<float>(center->x), cy = static_cast<float>(center->y);
    const float startRad = -startAngle * 3.1415927f / 180;
    const Gdiplus::PointF start(static_cast<float>(cx + r * std::cos(startRad)),
                                static_cast<float>(cy + r * std::sin(startRad)));
    // The line from the current position to the start of the arc belongs to the record and is
    // added even for radius 0, where no arc follows.
    m_pPath->AddLine(ToPointF(m_ptCurrent), start);
    const float d = static_cast<float>(2 * r);
    if (d > 0) m_pPath->AddArc(cx - d / 2, cy - d / 2, d, d, -startAngle, -sweepAngle);
  }
  // Set with or without a path, and after the line above, which needs the old position.
  m_ptCurrent = end;
}

void CEmfRenderer::Arc(const RECTL* box, const POINTL* start, const POINTL* end) {
  if (!box || !start || !end || !m_pPath) return;
  float a = 0, sweep = 0;
  ArcAngles(*box, *start, *end, m_nArcDirection, &a, &sweep);
  const Gdiplus::RectF r = BoxRect(*box);
  // Keeps the arc apart: AddArc would otherwise draw a line to it from the end of the open figure.
  m_pPath->StartFigure();
  m_pPath->AddArc(r, a, sweep);
}

void CEmfRenderer::ArcTo(const RECTL* box, const POINTL* start, const POINTL* end) {
  if (!box || !start || !end || !m_pPath) return;
  float a = 0, sweep = 0;
  ArcAngles(*box, *start, *end, m_nArcDirection, &a, &sweep);
  // No StartFigure here, so GDI+ connects the open figure's last point to the start of the arc.
  m_pPath->AddArc(BoxRect(*box), a, sweep);
}

void CEmfRenderer::Chord(const RECTL* box, const POINTL* start, const POINTL* end) {
  if (!box || !start || !end || !m_pPath) return;
  float a = 0, sweep = 0;
  ArcAngles(*box, *start, *end, m_nArcDirection, &a, &sweep);
  m_pPath->StartFigure();
  m_pPath->AddArc(BoxRect(*box), a, sweep);
  // The closing line from the end of the arc to its start is the chord itself.
  m_pPath->CloseFigure();
}

void CEmfRenderer::Pie(const RECTL* box, const POINTL* start, const POINTL* end) {
  if (!box || !start || !end || !m_pPath) return;
  float a = 0, sweep = 0;
  ArcAngles(*box, *start, *end, m_nArcDirection, &a, &sweep);
  const Gdiplus::RectF r = BoxRect(*box);
  // AddPie makes a closed figure with both radii, so no StartFigure or CloseFigure is needed
  // around it.
  m_pPath->AddPie(r.X, r.Y, r.Width, r.Height, a, sweep);
}

// ---------------------------------------------------------------------------
// Paths

namespace {
// A finished path on the page: its figures, flattened, are filled with the
// brush as a poly-polygon's polygons are (bit 2 of the operation), then
// outlined with the pen (bit 1), a closed figure back to its first point.
void DrawPath(CEmfRenderer& r, int operation) {
  if (!CanDraw(r) || !r.m_pPath) return;
  // Flat within a 4096th of the path's size (at least the default): every
  // curve then gives at most 64 segments, however large the coordinates the
  // metafile gives it.
  Gdiplus::RectF bounds;
  if (r.m_pPath->GetBounds(&bounds) != Gdiplus::Ok) return;
  const double extent = std::max(static_cast<double>(bounds.Width), static_cast<double>(bounds.Height));
  // With GDI+'s default of 0.25 the size takes over above 1024 units: a path 8192 units across is
  // flattened to within 2 units, one of 500 to within 0.25.
  const double flatness = std::max(static_cast<double>(Gdiplus::FlatnessDefault), extent / 4096);
  // Flattening works on a copy, so the renderer's path keeps its curves.
  Gdiplus::GraphicsPath flat(*r.m_pPath);
  if (flat.Flatten(nullptr, static_cast<Gdiplus::REAL>(flatness)) != Gdiplus::Ok) return;
  const std::vector<Gdiplus::PointF>& pts = flat.Points();
  const std::vector<BYTE>& types = flat.Types();
  std::vector<std::vector<POINT>> figures;
  std::vector<bool> closed;
  for (size_t i = 0; i < pts.size() && i < types.size(); ++i) {
    // A start point opens a new figure. The test for an empty list makes sure back() has a figure
    // to return even if the first point carries another type.
    if (figures.empty() || (types[i] & Gdiplus::PathPointTypePathTypeMask) == Gdiplus::PathPointTypeStart) {
      figures.emplace_back();
      closed.push_back(false);
    }
    // Rounded to the nearest unit before the cut to int, as 9.9999 would otherwise become 9.
    figures.back().push_back(POINT{TruncToInt(std::nearbyint(static_cast<double>(pts[i].X))),
                                   TruncToInt(std::nearbyint(static_cast<double>(pts[i].Y)))});
    // The flag sits on a figure's last point and is kept apart, because the closing edge is not
    // among the points.
    if (types[i] & Gdiplus::PathPointTypeCloseSubpath) closed.back() = true;
  }
  if ((operation & 2) && r.m_pBrush) {
    std::vector<std::vector<POINT>> areas;
    for (const std::vector<POINT>& f : figures)
      if (f.size() >= 3) areas.push_back(f);
    FillPolygons(r, areas, flat.GetFillMode() == Gdiplus::FillModeWinding);
  }
  if ((operation & 1) && r.m_pPen) {
    for (size_t i = 0; i < figures.size(); ++i) {
      // A figure of one point, such as a move with nothing after it, has no line to draw.
      if (figures[i].size() < 2) continue;
      const std::vector<POINT> v =
          closed[i] ? ClosedPoints(figures[i].data(), static_cast<DWORD>(figures[i].size())) : figures[i];
      OutlinePoints(r, v.data(), v.size());
    }
  }
}

// Drops the reference that holds the path and clears the raw pointer with it, so m_pPath never
// outlives m_pPathRef. It can be called when no path is open.
void DiscardPath(CEmfRenderer& r) {
  if (r.m_pPathRef) r.m_pPathRef->Release();
  r.m_pPathRef = nullptr;
  r.m_pPath = nullptr;
  r.m_bPathEnded = FALSE;
}
}  // namespace

void CEmfRenderer::BeginPath() {
  // A path still open from an earlier record is dropped, so two paths never mix.
  DiscardPath(*this);
  // The fill mode is fixed here: DrawPath asks the path for it, so a later change of
  // m_nPolyFillMode does not affect this path.
  m_pPath = new Gdiplus::GraphicsPath(m_nPolyFillMode == ALTERNATE ? Gdiplus::FillModeAlternate
                                                                  : Gdiplus::FillModeWinding);
  m_pPathRef = new CPathRef(m_pPath);
}

void CEmfRenderer::CloseFigure() {
  if (m_pPath) m_pPath->CloseFigure();
}

void CEmfRenderer::EndPath() {
  // Marks the path but keeps it; FinishPath or AbortPath lets it go.
  if (m_pPath) m_bPathEnded = TRUE;
}

void CEmfRenderer::FlattenPath() {
  if (m_pPath) m_pPath->Flatten();
}

void CEmfRenderer::WidenPath() {
  // Turns the path into the outline its stroke would cover, which needs the pen's width; without a
  // pen the path stays unchanged.
  if (m_pPath && m_pPen) m_pPath->Widen(m_pPen);
}

void CEmfRenderer::AbortPath() { DiscardPath(*this); }

// Operation 16 makes the path a clip region; otherwise bit 2 fills and bit 1 strokes, so 3 does
// both. The fill goes first so that it does not cover the inner half of the stroke.
void CEmfRenderer::FinishPath(int operation, int mode) {
  if (!m_pPath) return;
  if (operation == 16) {
    renderinternal::ClipToPath(*this, m_pPath, mode);
  } else {
    if (m_pGraphics) {
      if ((operation & 2) && m_pBrush) m_pGraphics->FillPath(m_pBrush, m_pPath);
      if ((operation & 1) && m_pPen) m_pGraphics->DrawPath(m_pPen, m_pPath);
    }
    DrawPath(*this, operation);
  }
  // Comes last, as each step above still reads m_pPath.
  DiscardPath(*this);
}

void CEmfRenderer::DrawPathPoints(const POINT*, const BYTE*, int) {}
void CEmfRenderer::ClipPathPoints(const POINT*, const BYTE*, int, int) {}
