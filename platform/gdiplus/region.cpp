/*
 * Represents an area as horizontal bands, each holding sorted pairs of x edges, and does set
 * operations and queries on them. Rectangles convert to a single band; paths are sampled row by
 * row, so slanted and curved edges become steps. CombineBands cuts both operands into common rows
 * and lets CombineSpans decide each row. Lookups and bounds depend on the bands staying ordered
 * from top to bottom, without overlap and without empty spans, so every change must keep that
 * order.
 */
#include "platform/gdiplus/region.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus {
namespace {

// The extent GDI+ gives an infinite region.
const RectF kInfiniteRect(-4194304.0f, -4194304.0f, 8388608.0f, 8388608.0f);
// Caps the work for tall paths: a height of 2048 is sampled in rows 2 units high.
constexpr int kMaxScanRows = 1024;

// Spans include their left edge but not their right, so abutting spans never both claim a point.
bool Inside(const std::vector<REAL>& spans, REAL x) {
  for (size_t i = 0; i + 1 < spans.size(); i += 2) {
    if (spans[i] <= x && x < spans[i + 1]) return true;
  }
  return false;
}

// a is the region being changed and b the operand: Exclude keeps what is only in a, Complement
// what is only in b.
bool Apply(CombineMode mode, bool a, bool b) {
  switch (mode) {
    case CombineModeIntersect: return a && b;
    case CombineModeUnion: return a || b;
    case CombineModeXor: return a != b;
    case CombineModeExclude: return a && !b;
    case CombineModeComplement: return b && !a;
    case CombineModeReplace:
    default: return b;
  }
}

std::vector<REAL> CombineSpans(const std::vector<REAL>& a, const std::vector<REAL>& b, CombineMode mode) {
  std::vector<REAL> xs(a);
  xs.insert(xs.end(), b.begin(), b.end());
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<REAL> out;
  // Membership can't change between neighbouring edges, so testing the left end settles each
  // interval. For [0,10] and [5,15] the edges are 0, 5, 10, 15: Xor gives [0,5] and [10,15], while
  // Union merges all three intervals into [0,15].
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (!Apply(mode, Inside(a, xs[i]), Inside(b, xs[i]))) continue;
    if (!out.empty() && out.back() == xs[i]) {
      out.back() = xs[i + 1];  // continues the previous span
    } else {
      out.push_back(xs[i]);
      out.push_back(xs[i + 1]);
    }
  }
  return out;
}

// Must be called from top to bottom. Touching bands with equal spans merge, which keeps the list
// short and lets equal areas compare equal more often.
void AppendBand(std::vector<Region::Band>* out, REAL y0, REAL y1, std::vector<REAL> spans) {
  if (spans.empty() || !(y1 > y0)) return;
  if (!out->empty() && out->back().y1 == y0 && out->back().spans == spans) {
    out->back().y1 = y1;
    return;
  }
  out->push_back(Region::Band{y0, y1, std::move(spans)});
}

// The order of the bands allows the early stop. The result points into the list, so it is valid
// only until that changes.
const std::vector<REAL>* BandAt(const std::vector<Region::Band>& bands, REAL y) {
  for (const Region::Band& b : bands) {
    if (b.y0 <= y && y < b.y1) return &b.spans;
    if (b.y0 > y) break;
  }
  return nullptr;
}

}  // namespace

// Negative sizes are turned round: X = 10 with Width = -4 covers 6 to 10. A rectangle without area
// gives no bands.
std::vector<Region::Band> Region::RectBands(const RectF& r) {
  std::vector<Band> bands;
  REAL x0 = r.X, x1 = r.X + r.Width, y0 = r.Y, y1 = r.Y + r.Height;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  if (x1 > x0 && y1 > y0) bands.push_back(Band{y0, y1, {x0, x1}});
  return bands;
}

std::vector<Region::Band> Region::PathBands(const GraphicsPath& path) {
  const auto figures = path.FlattenedFigures();
  bool any = false;
  REAL ymin = 0, ymax = 0;
  for (const auto& f : figures) {
    for (const PointF& p : f) {
      // A single infinite or NaN coordinate makes the whole result empty.
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return {};
      if (!any) ymin = ymax = p.Y, any = true;
      ymin = std::min(ymin, p.Y);
      ymax = std::max(ymax, p.Y);
    }
  }
  std::vector<Band> bands;
  if (!any || !(ymax > ymin)) return bands;
  const double height = static_cast<double>(ymax) - ymin;
  // Rows are at most one unit high until the cap applies: a height of 10.5 gives 11 rows.
  const int rows = static_cast<int>(std::clamp(std::ceil(height), 1.0, static_cast<double>(kMaxScanRows)));
  const double step = height / rows;
  const bool winding = path.GetFillMode() == FillModeWinding;
  struct Crossing {
    double x;
    int dir;
  };
  std::vector<Crossing> crossings;
  for (int r = 0; r < rows; ++r) {
    const REAL y0 = static_cast<REAL>(ymin + r * step);
    // Computed just as the next row's y0, so rows meet exactly and can merge; the last one takes
    // ymax itself to avoid rounding.
    const REAL y1 = r == rows - 1 ? ymax : static_cast<REAL>(ymin + (r + 1) * step);
    const double yc = (static_cast<double>(y0) + y1) / 2;
    crossings.clear();
    for (const auto& f : figures) {
      for (size_t i = 0; i < f.size(); ++i) {
        const PointF& a = f[i];
        const PointF& b = f[(i + 1) % f.size()];
        if ((a.Y <= yc) == (b.Y <= yc)) continue;
        const double x = a.X + (yc - a.Y) * (static_cast<double>(b.X) - a.X) / (static_cast<double>(b.Y) - a.Y);
        crossings.push_back({x, b.Y > a.Y ? 1 : -1});
      }
    }
    std::sort(crossings.begin(), crossings.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
    std::vector<REAL> spans;
    int count = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      // Counted before the skip below, so that coincident crossings still change the inside state.
      count += winding ? crossings[i].dir : 1;
      const bool in = winding ? count != 0 : (count & 1) != 0;
      if (!in || crossings[i + 1].x <= crossings[i].x) continue;
      const REAL x0 = static_cast<REAL>(crossings[i].x), x1 = static_cast<REAL>(crossings[i + 1].x);
      // Intervals that touch, as they can where figures overlap under the winding rule, join into
      // one span.
      if (!spans.empty() && spans.back() >= x0) {
        spans.back() = std::max(spans.back(), x1);
      } else {
        spans.push_back(x0);
        spans.push_back(x1);
      }
    }
    AppendBand(&bands, y0, y1, std::move(spans));
  }
  return bands;
}

Region::Region() : bands_(RectBands(kInfiniteRect)) {}
Region::Region(const RectF& rect) : bands_(RectBands(rect)) {}
Region::Region(const Rect& r)
    : bands_(RectBands(RectF(static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                             static_cast<REAL>(r.Height)))) {}
// A null path leaves the region empty, not infinite as the default constructor does.
Region::Region(const GraphicsPath* path) {
  if (!path) {
    SetStatus(InvalidParameter);
    return;
  }
  bands_ = PathBands(*path);
}

Status Region::MakeInfinite() {
  bands_ = RectBands(kInfiniteRect);
  return Ok;
}

Status Region::MakeEmpty() {
  bands_.clear();
  return Ok;
}

Status Region::CombineBands(const std::vector<Band>& other, CombineMode mode) {
  if (mode < CombineModeReplace || mode > CombineModeComplement) return SetStatus(InvalidParameter);
  if (mode == CombineModeReplace) {
    bands_ = other;
    return Ok;
  }
  std::vector<REAL> ys;
  for (const Band& b : bands_) ys.insert(ys.end(), {b.y0, b.y1});
  for (const Band& b : other) ys.insert(ys.end(), {b.y0, b.y1});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  static const std::vector<REAL> kNone;
  std::vector<Band> out;
  // No band starts or ends inside a row, so looking up its top is enough. Bands 0 to 10 and 5 to
  // 15 give rows 0-5, 5-10 and 10-15.
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    const std::vector<REAL>* a = BandAt(bands_, ys[i]);
    const std::vector<REAL>* b = BandAt(other, ys[i]);
    AppendBand(&out, ys[i], ys[i + 1], CombineSpans(a ? *a : kNone, b ? *b : kNone, mode));
  }
  // Replaced only now, because the loop reads the old bands, and other may be this same list when
  // a region is combined with itself.
  bands_ = std::move(out);
  return Ok;
}

Status Region::Combine(const Region* region, CombineMode mode) {
  if (!region) return SetStatus(InvalidParameter);
  return CombineBands(region->bands_, mode);
}

Status Region::Intersect(const RectF& r) { return CombineBands(RectBands(r), CombineModeIntersect); }
// The integer overloads borrow the Region constructor for the conversion to REAL.
Status Region::Intersect(const Rect& r) { return CombineBands(Region(r).bands_, CombineModeIntersect); }
Status Region::Intersect(const GraphicsPath* p) { return p ? CombineBands(PathBands(*p), CombineModeIntersect) : SetStatus(InvalidParameter); }
Status Region::Intersect(const Region* r) { return Combine(r, CombineModeIntersect); }
Status Region::Union(const RectF& r) { return CombineBands(RectBands(r), CombineModeUnion); }
Status Region::Union(const Rect& r) { return CombineBands(Region(r).bands_, CombineModeUnion); }
Status Region::Union(const GraphicsPath* p) { return p ? CombineBands(PathBands(*p), CombineModeUnion) : SetStatus(InvalidParameter); }
Status Region::Union(const Region* r) { return Combine(r, CombineModeUnion); }
Status Region::Xor(const RectF& r) { return CombineBands(RectBands(r), CombineModeXor); }
Status Region::Xor(const Rect& r) { return CombineBands(Region(r).bands_, CombineModeXor); }
Status Region::Xor(const GraphicsPath* p) { return p ? CombineBands(PathBands(*p), CombineModeXor) : SetStatus(InvalidParameter); }
Status Region::Xor(const Region* r) { return Combine(r, CombineModeXor); }
Status Region::Exclude(const RectF& r) { return CombineBands(RectBands(r), CombineModeExclude); }
Status Region::Exclude(const Rect& r) { return CombineBands(Region(r).bands_, CombineModeExclude); }
Status Region::Exclude(const GraphicsPath* p) { return p ? CombineBands(PathBands(*p), CombineModeExclude) : SetStatus(InvalidParameter); }
Status Region::Exclude(const Region* r) { return Combine(r, CombineModeExclude); }
Status Region::Complement(const RectF& r) { return CombineBands(RectBands(r), CombineModeComplement); }
Status Region::Complement(const Region* r) { return Combine(r, CombineModeComplement); }

Status Region::Translate(REAL dx, REAL dy) {
  // Shifted bands would no longer equal the infinite rectangle, and IsInfinite would turn false.
  if (IsInfinite()) return Ok;
  for (Band& b : bands_) {
    b.y0 += dy;
    b.y1 += dy;
    for (REAL& x : b.spans) x += dx;
  }
  return Ok;
}

Status Region::Transform(const Matrix* matrix) {
  if (!matrix) return SetStatus(InvalidParameter);
  if (IsInfinite()) return Ok;
  REAL m[6];
  matrix->GetElements(m);
  if (m[1] == 0 && m[2] == 0) {
    // Scaling and translation keep the bands: map them, reversing the order
    // along an axis that is flipped.
    if (m[0] == 0 || m[3] == 0) {
      bands_.clear();
      return Ok;
    }
    for (Band& b : bands_) {
      REAL y0 = b.y0 * m[3] + m[5], y1 = b.y1 * m[3] + m[5];
      if (y0 > y1) std::swap(y0, y1);
      b.y0 = y0;
      b.y1 = y1;
      for (REAL& x : b.spans) x = x * m[0] + m[4];
      // A flip leaves the edges descending: [1,2,5,7] scaled by -1 becomes [-1,-2,-5,-7], and
      // reversing restores the pairs [-7,-5] and [-2,-1].
      if (m[0] < 0) std::reverse(b.spans.begin(), b.spans.end());
    }
    if (m[3] < 0) std::reverse(bands_.begin(), bands_.end());
    return Ok;
  }
  // Rotation or shear tilts the edges, so each span becomes a polygon and the whole is sampled
  // into rows again. One matrix gives all polygons the same orientation, so under the winding rule
  // they don't cancel.
  GraphicsPath outline(FillModeWinding);
  for (const Band& b : bands_) {
    for (size_t i = 0; i + 1 < b.spans.size(); i += 2) {
      PointF corners[4] = {PointF(b.spans[i], b.y0), PointF(b.spans[i + 1], b.y0),
                           PointF(b.spans[i + 1], b.y1), PointF(b.spans[i], b.y1)};
      matrix->TransformPoints(corners, 4);
      outline.AddPolygon(corners, 4);
    }
  }
  bands_ = PathBands(outline);
  return Ok;
}

Status Region::GetBounds(RectF* rect, const Graphics*) const {
  if (!rect) return SetStatus(InvalidParameter);
  if (bands_.empty()) {
    *rect = RectF();
    return Ok;
  }
  // The order of the bands gives top and bottom directly, but left and right need a look at each
  // one.
  REAL x0 = bands_.front().spans.front(), x1 = bands_.front().spans.back();
  for (const Band& b : bands_) {
    x0 = std::min(x0, b.spans.front());
    x1 = std::max(x1, b.spans.back());
  }
  const REAL y0 = bands_.front().y0, y1 = bands_.back().y1;
  *rect = RectF(x0, y0, x1 - x0, y1 - y0);
  return Ok;
}

Status Region::GetBounds(Rect* rect, const Graphics* g) const {
  if (!rect) return SetStatus(InvalidParameter);
  RectF f;
  GetBounds(&f, g);
  // Edges are rounded outward before the size is taken: X = 0.5 with Width = 1 covers 0 to 2, so
  // the width is 2.
  const INT x0 = static_cast<INT>(std::floor(f.X)), y0 = static_cast<INT>(std::floor(f.Y));
  const INT x1 = static_cast<INT>(std::ceil(f.X + f.Width)), y1 = static_cast<INT>(std::ceil(f.Y + f.Height));
  *rect = Rect(x0, y0, x1 - x0, y1 - y0);
  return Ok;
}

BOOL Region::IsEmpty(const Graphics*) const { return bands_.empty() ? TRUE : FALSE; }

BOOL Region::IsInfinite(const Graphics*) const { return bands_ == RectBands(kInfiniteRect) ? TRUE : FALSE; }

BOOL Region::IsVisible(REAL x, REAL y, const Graphics*) const {
  const std::vector<REAL>* spans = BandAt(bands_, y);
  return spans && Inside(*spans, x) ? TRUE : FALSE;
}

// Edges are compared exactly, so a rounding difference makes two regions unequal; null gives
// FALSE.
BOOL Region::Equals(const Region* region, const Graphics*) const {
  return region && region->bands_ == bands_ ? TRUE : FALSE;
}

}  // namespace Gdiplus
