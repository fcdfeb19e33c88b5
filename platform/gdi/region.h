// Regions: a set of pixels kept as y-x banded rectangles. A band is a run of
// rows whose covered x-spans are the same; bands are sorted top to bottom and
// spans left to right, never overlapping or touching, and adjacent bands with
// equal spans are merged, so equal pixel sets have equal rectangle lists.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/object_table.h"

namespace lw::gdi {

class Region {
 public:
  Region() = default;
  // The rectangle with its corners ordered; empty when it has no area.
  static Region FromRect(LONG left, LONG top, LONG right, LONG bottom);
  // The union of rectangles given in any order (reversed ones are ordered,
  // empty ones skipped).
  static Region FromRects(const RECT* rects, size_t count);
  // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY (a). false for any other mode.
  static bool Combine(const Region& a, const Region& b, int mode, Region* out);

  const std::vector<RECT>& rects() const { return rects_; }
  bool empty() const { return rects_.empty(); }
  // The bounding box; all zero when empty.
  RECT bounds() const;
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int Complexity() const;
  bool Contains(LONG x, LONG y) const;
  bool Intersects(const RECT& r) const;
  // Moves every rectangle; false (and unchanged) when a coordinate would
  // leave the 32-bit range.
  bool Offset(LONG dx, LONG dy);
  bool operator==(const Region& o) const;

  // Bands: rows [top, bottom) with spans [x0, x1).
  struct Span {
    LONG x0, x1;
    bool operator==(const Span& o) const { return x0 == o.x0 && x1 == o.x1; }
  };
  struct Band {
    LONG top, bottom;
    std::vector<Span> spans;
  };
  static Region FromBands(std::vector<Band> bands);
  std::vector<Band> ToBands() const;

 private:
  std::vector<RECT> rects_;
};

class RegionObject : public GdiObject {
 public:
  explicit RegionObject(Region r) : region(std::move(r)) {}
  DWORD Type() const override { return OBJ_REGION; }
  Region region;
};

// Region data (RGNDATA) of a region: header and rectangles.
std::vector<BYTE> RegionToData(const Region& r);
// Reads region data whose header is checked against the bytes given: a
// 32-byte header of type RDH_RECTANGLES whose rectangles fit in size.
bool RegionFromData(const void* data, size_t size, Region* out);

}  // namespace lw::gdi

// ---------------------------------------------------------------------------
// Win32 region calls

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rc);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN rgn, int dx, int dy);
int GetRgnBox(HRGN rgn, RECT* rc);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rc);
// Size of the region data with data null (or too small a buffer), else the
// bytes written; 0 on failure.
DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATA* data);
// The region of RGNDATA; the header is checked (size 32, RDH_RECTANGLES, the
// rectangles within count bytes). A transform with rotation or shear maps each
// rectangle to its bounding box.
HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data);
