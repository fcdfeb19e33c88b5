// Glyphs for rasterising metafile text, shared by every picture the process
// rasterises (the thumbnail workers run side by side): faces are opened
// once, each glyph's outline is read once, in font units, so one entry
// serves every size the glyph is drawn at, and each glyph drawn at a size
// and a place within a pixel (to a thirty-second across and down) is
// filled once into a coverage mask that every later page copies. Both caches are bounded (when one is full it
// starts over) and have reset hooks for tests. A mask depends only on its
// key, so what is drawn never depends on which thread filled it or when.
// Internal to the GDI+ stand-in.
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

// A glyph filled at one size and sub-pixel position: 8-bit coverage whose
// first pixel lies (left, top) pixels from the whole pixel the glyph's
// origin was placed on.
struct GlyphMask {
  int left = 0, top = 0;
  int width = 0, height = 0;  // rows of width bytes
  std::vector<uint8_t> coverage;
};

// Where a glyph's origin may sit within a pixel: so many steps across and
// down. A glyph between steps is drawn from the masks of the four steps
// around its origin, each weighted by how near it lies (the coverage of a
// pixel changes almost linearly as an edge moves across it), so few masks
// serve every place; a glyph moved to the nearest step instead would look
// lighter or heavier in places once the page is a JPEG.
inline constexpr int kGlyphStepsX = 8, kGlyphStepsY = 8;

// How a glyph is drawn: font units to pixels (x' = xx x + xy y, y' = yx x +
// yy y, y up in font units) and the origin's position within its pixel in
// steps.
struct GlyphMaskKey {
  int face = -1;
  uint32_t glyph = 0;
  double xx = 0, yx = 0, xy = 0, yy = 0;
  int stepX = 0, stepY = 0;
  bool operator==(const GlyphMaskKey&) const = default;
};

// Masks are kept for glyphs up to this many pixels an edge; larger ones are
// filled from their outlines where they are drawn.
inline constexpr int kMaxMaskEdge = 128;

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

  // The masks of a run of glyphs, one per key: an empty mask where the
  // glyph covers nothing; null where it cannot be read or is larger than
  // masks are kept for (it is then filled from its outline).
  void Masks(const std::vector<GlyphMaskKey>& keys, std::vector<std::shared_ptr<const GlyphMask>>* out);

  // Test hooks: forgets every face, glyph and mask; how many glyph outlines
  // were read from font files, and how many masks were filled, since the
  // last reset; the bounds on glyphs kept and on mask bytes kept.
  void Reset();
  size_t OutlineLoads() const;
  size_t MaskFills() const;
  void SetBoundForTests(size_t glyphs);
  void SetMaskBoundForTests(size_t bytes);
  // Without masks every glyph is filled from its outline where it is drawn.
  void SetMasksForTests(bool on);

 private:
  GlyphCache();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Gdiplus::detail
