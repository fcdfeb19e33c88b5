// Region: an area held as horizontal bands of disjoint spans, so boolean
// combinations of rectangles are exact. Paths and rotated transforms are
// scanned into bands (at most 1024 rows over the figure's height).
#pragma once

#include <vector>

#include "platform/gdiplus/path.h"

namespace Gdiplus {

class Graphics;

class Region : public GdiplusBase {
 public:
  // A band of the region: y0 <= y < y1, spans [x0, x1) in pairs.
  struct Band {
    REAL y0;
    REAL y1;
    std::vector<REAL> spans;
    bool operator==(const Band& o) const { return y0 == o.y0 && y1 == o.y1 && spans == o.spans; }
  };

  Region();  // infinite
  explicit Region(const RectF& rect);
  explicit Region(const Rect& rect);
  explicit Region(const GraphicsPath* path);
  // A GDI region's rectangles.
  explicit Region(HRGN hrgn);
  Region(const Region&) = default;
  Region& operator=(const Region&) = default;
  virtual ~Region() = default;
  static Region* FromHRGN(HRGN hrgn) { return new Region(hrgn); }
  Region* Clone() const { return new Region(*this); }

  Status MakeInfinite();
  Status MakeEmpty();

  Status Intersect(const RectF& rect);
  Status Intersect(const Rect& rect);
  Status Intersect(const GraphicsPath* path);
  Status Intersect(const Region* region);
  Status Union(const RectF& rect);
  Status Union(const Rect& rect);
  Status Union(const GraphicsPath* path);
  Status Union(const Region* region);
  Status Xor(const RectF& rect);
  Status Xor(const Rect& rect);
  Status Xor(const GraphicsPath* path);
  Status Xor(const Region* region);
  Status Exclude(const RectF& rect);
  Status Exclude(const Rect& rect);
  Status Exclude(const GraphicsPath* path);
  Status Exclude(const Region* region);
  Status Complement(const RectF& rect);
  Status Complement(const Region* region);
  // Combines by a CombineMode (Replace copies `region`).
  Status Combine(const Region* region, CombineMode mode);

  Status Translate(REAL dx, REAL dy);
  Status Translate(INT dx, INT dy) { return Translate(static_cast<REAL>(dx), static_cast<REAL>(dy)); }
  Status Transform(const Matrix* matrix);

  // The Graphics arguments are accepted for the usual signatures; regions
  // are kept in their own coordinates, so they do not change the answer.
  Status GetBounds(RectF* rect, const Graphics* g = nullptr) const;
  Status GetBounds(Rect* rect, const Graphics* g = nullptr) const;
  BOOL IsEmpty(const Graphics* g = nullptr) const;
  BOOL IsInfinite(const Graphics* g = nullptr) const;
  BOOL IsVisible(REAL x, REAL y, const Graphics* g = nullptr) const;
  BOOL IsVisible(const PointF& p, const Graphics* g = nullptr) const { return IsVisible(p.X, p.Y, g); }
  BOOL Equals(const Region* region, const Graphics* g = nullptr) const;
  // A new GDI region of the bands (rounded to whole units); the caller deletes it.
  HRGN GetHRGN(const Graphics* g) const;

  const std::vector<Band>& Bands() const { return bands_; }

 private:
  explicit Region(std::vector<Band> bands) : bands_(std::move(bands)) {}
  Status CombineBands(const std::vector<Band>& other, CombineMode mode);
  static std::vector<Band> RectBands(const RectF& rect);
  static std::vector<Band> PathBands(const GraphicsPath& path);

  std::vector<Band> bands_;
};

}  // namespace Gdiplus
