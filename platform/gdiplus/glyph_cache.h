// Glyph outlines for rasterising metafile text, shared by every picture the
// process rasterises (the thumbnail workers run side by side): faces are
// opened once, and each glyph's outline is read once, in font units, so one
// entry serves every size the glyph is drawn at. The cache is bounded (when
// it is full it starts over) and has a reset hook for tests. Internal to the
// GDI+ stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"

namespace Gdiplus::detail {

// A glyph's outline in font units, y up: move, line and cubic segments.
struct GlyphOutline {
  enum Op : uint8_t { kMove, kLine, kCubic, kClose };
  std::vector<Op> ops;
  std::vector<double> coords;  // two per point: move/line one point, cubic three
  double advance = 0;          // font units
};

// What text placement needs of a face, in font units.
struct FaceMetrics {
  double unitsPerEm = 0;
  double ascent = 0;   // above the baseline, positive
  double descent = 0;  // below the baseline, positive
  double averageWidth = 0;  // of a character, as Windows takes it for a font's width
};

// A face the cache has opened, named by an id that stays valid until the
// cache is reset.
struct CachedFace {
  int id = -1;
  FaceMetrics metrics;
};

class GlyphCache {
 public:
  static GlyphCache& Get();

  // The face a logical font maps to (the platform's font mapping); false
  // when there is none or it cannot be read.
  bool FaceFor(const LOGFONTW& font, CachedFace* out);
  // The glyph index of a character in the face, 0 when it has none.
  uint32_t GlyphIndex(int face, uint32_t character);
  // The outline of a glyph; null when it cannot be read.
  std::shared_ptr<const GlyphOutline> Outline(int face, uint32_t glyph);

  // Test hooks: forgets every face and glyph; how many glyph outlines were
  // read from font files since the last reset; the bound on glyphs kept.
  void Reset();
  size_t OutlineLoads() const;
  void SetBoundForTests(size_t glyphs);

 private:
  GlyphCache();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Gdiplus::detail
