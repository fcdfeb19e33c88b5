/*
 * Does boolean algebra on pixel sets held as banded rectangles and offers it through the HRGN
 * calls. Combining turns both operands into bands, cuts the rows at every band edge, cuts each
 * strip again at every span edge, and decides each resulting cell from its membership in the two
 * operands. Pieces that touch are joined again on the way out, which keeps the rectangle list
 * canonical, and equality and complexity depend on that. The Win32 calls look up the RegionObject
 * behind a handle and read its region or replace it in place, so the handle stays the same when
 * its pixels change.
 */
#include "platform/gdi/region.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace lw::gdi {

namespace {

using Span = Region::Span;
using Band = Region::Band;

// Decides one cell from whether it lies in a and in b. Combine deals with RGN_COPY and rejects
// unknown modes first, so its calls don't reach the default.
bool Op(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Combines two sorted, disjoint span lists.
std::vector<Span> CombineSpans(const std::vector<Span>& a, const std::vector<Span>& b, int mode) {
  // The edges of both lists cut the line into cells inside which membership can't change, so
  // testing a cell's left end settles all of it. For XOR of [0,10) and [5,15) the edges are 0, 5,
  // 10, 15; the middle cell is in both and drops out, leaving [0,5) and [10,15).
  std::vector<LONG> xs;
  xs.reserve(2 * (a.size() + b.size()));
  for (const Span& s : a) {
    xs.push_back(s.x0);
    xs.push_back(s.x1);
  }
  for (const Span& s : b) {
    xs.push_back(s.x0);
    xs.push_back(s.x1);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::vector<Span> out;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    LONG x = xs[i];
    while (ia < a.size() && a[ia].x1 <= x) ++ia;
    while (ib < b.size() && b[ib].x1 <= x) ++ib;
    // After the skipping above, a[ia] is the first span that ends beyond x, so x is covered
    // exactly when that span has already started. The indexes only move forward because xs is
    // sorted.
    bool inA = ia < a.size() && a[ia].x0 <= x;
    bool inB = ib < b.size() && b[ib].x0 <= x;
    if (Op(mode, inA, inB)) {
      // Neighbouring kept cells grow one span. OR of [0,10) and [5,15) keeps three cells but must
      // give the single span [0,15), as touching spans would break the canonical form.
      if (!out.empty() && out.back().x1 == x) {
        out.back().x1 = xs[i + 1];
      } else {
        out.push_back({x, xs[i + 1]});
      }
    }
  }
  return out;
}

// Appends a band, merging it with the previous one when they touch and have
// equal spans.
void AppendBand(std::vector<Band>& bands, LONG top, LONG bottom, std::vector<Span> spans) {
  // Rows with nothing in them get no band; the gap shows only as a jump between one band's bottom
  // and the next one's top.
  if (spans.empty() || top >= bottom) return;
  if (!bands.empty() && bands.back().bottom == top && bands.back().spans == spans) {
    bands.back().bottom = bottom;
    return;
  }
  bands.push_back({top, bottom, std::move(spans)});
}

// True when rectangles already form a valid banded list.
bool IsBanded(const RECT* r, size_t n) {
  // Each rectangle needs checking only against the one before it: either it continues the same
  // band further right, or it starts at or below that band's bottom. Spans that touch are accepted
  // here, and FromRects joins them. A reversed or empty rectangle fails the test.
  for (size_t i = 0; i < n; ++i) {
    if (r[i].left >= r[i].right || r[i].top >= r[i].bottom) return false;
    if (i == 0) continue;
    const RECT& p = r[i - 1];
    if (r[i].top == p.top) {
      if (r[i].bottom != p.bottom || r[i].left < p.right) return false;
    } else if (r[i].top < p.bottom) {
      return false;
    }
  }
  return true;
}

}  // namespace

Region Region::FromRect(LONG left, LONG top, LONG right, LONG bottom) {
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  Region r;
  if (left < right && top < bottom) r.rects_.push_back({left, top, right, bottom});
  return r;
}

Region Region::FromBands(std::vector<Band> bands) {
  // Normalise: merge touching equal bands produced by callers.
  std::vector<Band> merged;
  // Merging is vertical only, so callers must pass bands sorted from top to bottom without
  // overlap, with spans sorted, disjoint and already joined where they touch.
  for (Band& b : bands) AppendBand(merged, b.top, b.bottom, std::move(b.spans));
  Region r;
  for (const Band& b : merged)
    for (const Span& s : b.spans) r.rects_.push_back({s.x0, b.top, s.x1, b.bottom});
  return r;
}

std::vector<Band> Region::ToBands() const {
  std::vector<Band> bands;
  for (const RECT& r : rects_) {
    // The rectangles of a band are stored next to each other and share their top, so a changed top
    // is enough to start a new band.
    if (bands.empty() || bands.back().top != r.top) bands.push_back({r.top, r.bottom, {}});
    bands.back().spans.push_back({r.left, r.right});
  }
  return bands;
}

bool Region::Combine(const Region& a, const Region& b, int mode, Region* out) {
  // The range test relies on the mode constants running without gaps from RGN_AND to RGN_COPY.
  if (mode < RGN_AND || mode > RGN_COPY) return false;
  if (mode == RGN_COPY) {
    *out = a;
    return true;
  }
  // Both operands are copied into bands before *out is written, so out may be the same object as a
  // or b.
  std::vector<Band> ba = a.ToBands(), bb = b.ToBands();
  std::vector<LONG> ys;
  ys.reserve(2 * (ba.size() + bb.size()));
  for (const Band& x : ba) {
    ys.push_back(x.top);
    ys.push_back(x.bottom);
  }
  for (const Band& x : bb) {
    ys.push_back(x.top);
    ys.push_back(x.bottom);
  }
  // Between two neighbouring edges neither operand changes from row to row. Rows 0 to 10 against
  // rows 5 to 15 give the strips [0,5), [5,10) and [10,15), each needing one span combination.
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<Band> result;
  static const std::vector<Span> kNone;
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG y0 = ys[i], y1 = ys[i + 1];
    while (ia < ba.size() && ba[ia].bottom <= y0) ++ia;
    while (ib < bb.size() && bb[ib].bottom <= y0) ++ib;
    // An operand without a band in this strip counts as an empty span list, so DIFF and XOR still
    // keep the other operand's rows where the mode asks for them.
    const std::vector<Span>& sa = (ia < ba.size() && ba[ia].top <= y0) ? ba[ia].spans : kNone;
    const std::vector<Span>& sb = (ib < bb.size() && bb[ib].top <= y0) ? bb[ib].spans : kNone;
    if (sa.empty() && sb.empty()) continue;
    AppendBand(result, y0, y1, CombineSpans(sa, sb, mode));
  }
  *out = FromBands(std::move(result));
  return true;
}

Region Region::FromRects(const RECT* rects, size_t count) {
  if (count == 0) return Region();
  if (IsBanded(rects, count)) {
    // Already banded: only touching spans and equal bands need merging.
    std::vector<Band> bands;
    for (size_t i = 0; i < count; ++i) {
      const RECT& r = rects[i];
      if (bands.empty() || bands.back().top != r.top) bands.push_back({r.top, r.bottom, {}});
      auto& sp = bands.back().spans;
      // IsBanded lets spans touch, but the stored form doesn't: (0,0,5,9) followed by (5,0,8,9)
      // becomes the one span [0,8).
      if (!sp.empty() && sp.back().x1 == r.left) {
        sp.back().x1 = r.right;
      } else {
        sp.push_back({r.left, r.right});
      }
    }
    return FromBands(std::move(bands));
  }
  // A single rectangle gets here only when it is reversed or empty, since otherwise it is already
  // banded. FromRect orders or drops it, which also ends the recursion.
  if (count == 1) return FromRect(rects[0].left, rects[0].top, rects[0].right, rects[0].bottom);
  size_t half = count / 2;
  // Halving keeps the recursion depth logarithmic in count, and a half that is already banded
  // isn't split further.
  Region a = FromRects(rects, half), b = FromRects(rects + half, count - half), out;
  Combine(a, b, RGN_OR, &out);
  return out;
}

RECT Region::bounds() const {
  RECT b{0, 0, 0, 0};
  if (rects_.empty()) return b;
  // Starting from a real rectangle rather than the zero one keeps the origin from being pulled
  // into the box.
  b = rects_.front();
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.right = std::max(b.right, r.right);
    b.top = std::min(b.top, r.top);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

int Region::Complexity() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool Region::Contains(LONG x, LONG y) const {
  for (const RECT& r : rects_) {
    // Rectangles are sorted by top, so none of the later ones can reach up to this row.
    if (y < r.top) break;
    if (y < r.bottom && x >= r.left && x < r.right) return true;
  }
  return false;
}

bool Region::Intersects(const RECT& in) const {
  RECT q = in;
  if (q.left > q.right) std::swap(q.left, q.right);
  if (q.top > q.bottom) std::swap(q.top, q.bottom);
  for (const RECT& r : rects_) {
    // Edges are half-open: a query starting at x = 10 doesn't meet a rectangle whose right is 10.
    if (r.left < q.right && r.right > q.left && r.top < q.bottom && r.bottom > q.top) return true;
  }
  return false;
}

bool Region::Offset(LONG dx, LONG dy) {
  // All coordinates are checked in 64 bits before the second loop changes the first one, so a
  // failed move leaves no half-shifted region. An equal shift keeps order and gaps, so no new
  // merging is needed.
  constexpr int64_t lo = std::numeric_limits<LONG>::min(), hi = std::numeric_limits<LONG>::max();
  for (const RECT& r : rects_) {
    int64_t v[4] = {int64_t{r.left} + dx, int64_t{r.right} + dx, int64_t{r.top} + dy,
                    int64_t{r.bottom} + dy};
    for (int64_t x : v)
      if (x < lo || x > hi) return false;
  }
  for (RECT& r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
  return true;
}

bool Region::operator==(const Region& o) const {
  if (rects_.size() != o.rects_.size()) return false;
  for (size_t i = 0; i < rects_.size(); ++i) {
    const RECT &a = rects_[i], &b = o.rects_[i];
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom) return false;
  }
  return true;
}

std::vector<BYTE> RegionToData(const Region& r) {
  // The size is the header plus 16 bytes per rectangle: three rectangles take 32 + 48 = 80 bytes.
  // nRgnSize counts the rectangles alone.
  std::vector<BYTE> out(sizeof(RGNDATAHEADER) + r.rects().size() * sizeof(RECT));
  RGNDATAHEADER h{};
  h.dwSize = sizeof(RGNDATAHEADER);
  h.iType = RDH_RECTANGLES;
  h.nCount = static_cast<DWORD>(r.rects().size());
  h.nRgnSize = static_cast<DWORD>(r.rects().size() * sizeof(RECT));
  h.rcBound = r.bounds();
  std::memcpy(out.data(), &h, sizeof h);
  if (!r.rects().empty())
    std::memcpy(out.data() + sizeof h, r.rects().data(), r.rects().size() * sizeof(RECT));
  return out;
}

bool RegionFromData(const void* data, size_t size, Region* out) {
  if (!data || size < sizeof(RGNDATAHEADER)) return false;
  RGNDATAHEADER h;
  std::memcpy(&h, data, sizeof h);
  if (h.dwSize != sizeof(RGNDATAHEADER) || h.iType != RDH_RECTANGLES) return false;
  // Dividing the remaining bytes avoids a product that could overflow for a huge nCount. With 80
  // bytes, (80 - 32) / 16 allows up to 3 rectangles.
  if (h.nCount > (size - sizeof h) / sizeof(RECT)) return false;
  // The rectangles may come in any order or overlap, because FromRects brings them into canonical
  // form; the stored bounding box isn't used.
  std::vector<RECT> rects(h.nCount);
  if (h.nCount)
    std::memcpy(rects.data(), static_cast<const BYTE*>(data) + sizeof h, h.nCount * sizeof(RECT));
  *out = Region::FromRects(rects.data(), rects.size());
  return true;
}

}  // namespace lw::gdi

// ---------------------------------------------------------------------------

using lw::gdi::GdiTable;
using lw::gdi::Region;
using lw::gdi::RegionObject;

namespace {

std::shared_ptr<RegionObject> FindRegion(HRGN h) {
  return GdiTable::FindAs<RegionObject>(h, OBJ_REGION);
}

HRGN NewRegion(Region r) {
  return static_cast<HRGN>(GdiTable::Insert(std::make_shared<RegionObject>(std::move(r))));
}

LONG ClampToLong(double v) {
  // Only NaN differs from itself; it becomes 0. The limits are tested before the cast because
  // converting an out-of-range double is undefined. Halves round upwards: 2.5 gives 3 and -2.5
  // gives -2.
  if (!(v == v)) return 0;
  if (v < -2147483648.0) return std::numeric_limits<LONG>::min();
  if (v > 2147483647.0) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(std::floor(v + 0.5));
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegion(Region::FromRect(left, top, right, bottom));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
  if (!rc) return nullptr;
  return CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom);
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  auto r = FindRegion(rgn);
  if (!r) return FALSE;
  r->region = Region::FromRect(left, top, right, bottom);
  return TRUE;
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  auto d = FindRegion(dest);
  auto a = FindRegion(src1);
  if (!d || !a) return ERROR;
  Region out;
  // src2 isn't looked up for RGN_COPY, so it may be null there. The result is built in a local,
  // which leaves dest unchanged on failure and lets dest also be a source.
  if (mode == RGN_COPY) {
    out = a->region;
  } else {
    auto b = FindRegion(src2);
    if (!b) return ERROR;
    if (!Region::Combine(a->region, b->region, mode, &out)) return ERROR;
  }
  d->region = std::move(out);
  return d->region.Complexity();
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto r = FindRegion(rgn);
  if (!r) return ERROR;
  if (!r->region.Offset(dx, dy)) return ERROR;
  return r->region.Complexity();
}

int GetRgnBox(HRGN rgn, RECT* rc) {
  auto r = FindRegion(rgn);
  if (!r || !rc) return ERROR;
  *rc = r->region.bounds();
  return r->region.Complexity();
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto ra = FindRegion(a), rb = FindRegion(b);
  if (!ra || !rb) return ERROR;
  return ra->region == rb->region ? TRUE : FALSE;
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto r = FindRegion(rgn);
  return r && r->region.Contains(x, y) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rc) {
  auto r = FindRegion(rgn);
  return r && rc && r->region.Intersects(*rc) ? TRUE : FALSE;
}

DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATA* data) {
  auto r = FindRegion(rgn);
  if (!r) return 0;
  std::vector<BYTE> bytes = lw::gdi::RegionToData(r->region);
  if (!data || size < bytes.size()) return static_cast<DWORD>(bytes.size());
  std::memcpy(data, bytes.data(), bytes.size());
  return static_cast<DWORD>(bytes.size());
}

HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data) {
  Region region;
  if (!lw::gdi::RegionFromData(data, count, &region)) return nullptr;
  if (xform) {
    const XFORM& m = *xform;
    // A pure translation keeps the bands intact, so it is only shifted. It fails when a coordinate
    // would leave the range, while the general branch below clamps.
    if (m.eM12 == 0.0f && m.eM21 == 0.0f && m.eM11 == 1.0f && m.eM22 == 1.0f) {
      if (!region.Offset(ClampToLong(m.eDx), ClampToLong(m.eDy))) return nullptr;
    } else {
      std::vector<RECT> mapped;
      for (const RECT& r : region.rects()) {
        double xs[4], ys[4];
        const double px[4] = {double(r.left), double(r.right), double(r.left), double(r.right)};
        const double py[4] = {double(r.top), double(r.top), double(r.bottom), double(r.bottom)};
        // All four corners are mapped because rotation or a negative scale can make any of them
        // the extreme one. With eM12 = 1, eM21 = -1 and the other factors 0, (0,0,10,5) becomes
        // (-5,0,0,10).
        for (int i = 0; i < 4; ++i) {
          xs[i] = px[i] * m.eM11 + py[i] * m.eM21 + m.eDx;
          ys[i] = px[i] * m.eM12 + py[i] * m.eM22 + m.eDy;
        }
        mapped.push_back({ClampToLong(*std::min_element(xs, xs + 4)), ClampToLong(*std::min_element(ys, ys + 4)),
                          ClampToLong(*std::max_element(xs, xs + 4)), ClampToLong(*std::max_element(ys, ys + 4))});
      }
      // Mapped boxes can overlap, change order or collapse to nothing, so the region is rebuilt
      // from scratch.
      region = Region::FromRects(mapped.data(), mapped.size());
    }
  }
  return NewRegion(std::move(region));
}
