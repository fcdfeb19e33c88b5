/*
 * Finds font faces through the platform's font mapping, loads glyph outlines with FreeType and
 * fills them into coverage masks with cairo, keeping the results for reuse. A caller first gets a
 * face id from FaceFor, turns characters into glyph numbers with GlyphIndex, then asks for
 * outlines or masks by these numbers. One mutex guards the maps, the counters and the FreeType
 * objects, while masks are filled outside it on a canvas per thread. Outlines and masks are handed
 * out as shared pointers, so they outlive their removal from the cache. Face ids last until Reset.
 */
#include "platform/gdiplus/glyph_cache.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/gdi/font.h"

namespace Gdiplus::detail {

namespace {

// Glyphs kept at most; a page of text uses a few hundred.
constexpr size_t kDefaultBound = 16384;
// Mask bytes kept at most: a page of text in a few faces and sizes needs a
// few thousand masks of a couple of hundred bytes.
constexpr size_t kDefaultMaskBound = size_t{32} << 20;

// An FNV-style hash over whole 64-bit words. Zero and minus zero compare equal but differ in their
// bits, so both must be brought to one pattern for equal keys to hash alike.
struct MaskKeyHash {
  size_t operator()(const GlyphMaskKey& k) const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(static_cast<uint64_t>(k.face));
    mix(k.glyph);
    for (const double d : {k.xx, k.yx, k.xy, k.yy}) mix(std::bit_cast<uint64_t>(d + 0.0));  // -0 as 0
    // Packs the two steps into one word: (2, 1) becomes 513. Pairs stay distinct while stepY is
    // within 0 to 255.
    mix(static_cast<uint64_t>(k.stepX * 256 + k.stepY));
    return static_cast<size_t>(h);
  }
};

// The glyph's outline filled (non-zero winding) at the key's size and
// position by cairo's own rasteriser, the one that fills the outlines the
// masks stand in for, so a mask placed where it was filled covers the
// pixels as the outline drawn there does. Null when it is larger than masks
// are kept for; an empty mask when it covers nothing.
std::shared_ptr<const GlyphMask> FillMask(const GlyphOutline& g, const GlyphMaskKey& k) {
  auto mask = std::make_shared<GlyphMask>();
  if (g.ops.empty() || g.coords.empty()) return mask;
  // The steps are fractions of a pixel: with four steps to a pixel, step 1 would shift the glyph
  // by 0.25.
  const double ox = static_cast<double>(k.stepX) / kGlyphStepsX, oy = static_cast<double>(k.stepY) / kGlyphStepsY;
  double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
  // The control points hold the curves.
  for (size_t i = 0; i + 1 < g.coords.size(); i += 2) {
    const double x = g.coords[i], y = g.coords[i + 1];
    const double px = k.xx * x + k.xy * y + ox, py = k.yx * x + k.yy * y + oy;
    minX = std::min(minX, px), maxX = std::max(maxX, px);
    minY = std::min(minY, py), maxY = std::max(maxY, py);
  }
  // Written as a negated conjunction so that a NaN, which fails every comparison, also ends in
  // null. The 1e6 limit keeps the conversions to int below in range.
  if (!(maxX - minX < kMaxMaskEdge && maxY - minY < kMaxMaskEdge && std::fabs(minX) < 1e6 && std::fabs(minY) < 1e6))
    return nullptr;
  // Rounded outwards so that partly covered pixels are included: 1.3 to 4.2 gives left 1 and width
  // 5 - 1 = 4.
  const int left = static_cast<int>(std::floor(minX)), top = static_cast<int>(std::floor(minY));
  const int width = static_cast<int>(std::ceil(maxX)) - left, height = static_cast<int>(std::ceil(maxY)) - top;
  if (width <= 0 || height <= 0) return mask;
  // Each thread fills on a coverage surface of its own, as large as any
  // mask, cleared where the last glyph was.
  constexpr int kEdge = kMaxMaskEdge + 2;
  struct Canvas {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kEdge, kEdge);
    cairo_t* cr = cairo_create(surface);
    ~Canvas() {
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  };
  // Being per thread, the canvas needs no lock when several workers run Masks at once; it is freed
  // when its thread ends.
  thread_local Canvas canvas;
  // A box narrower than kMaxMaskEdge can still touch one pixel more than that after rounding
  // outwards, which the two spare pixels of kEdge allow for.
  if (cairo_status(canvas.cr) != CAIRO_STATUS_SUCCESS || width > kEdge || height > kEdge)
    return nullptr;
  cairo_t* cr = canvas.cr;
  cairo_matrix_t m;
  // The translation moves the box's corner to the canvas origin; mask->left and mask->top record
  // the shift so the mask can be placed again.
  cairo_matrix_init(&m, k.xx, k.yx, k.xy, k.yy, ox - left, oy - top);
  cairo_set_matrix(cr, &m);
  cairo_new_path(cr);
  size_t c = 0;
  // c walks through the coordinates in step with the operations: two numbers for a move or line,
  // six for a cubic, none for a close. The callbacks below must append exactly these amounts.
  for (const GlyphOutline::Op op : g.ops) {
    const double* p = g.coords.data() + c;
    switch (op) {
      case GlyphOutline::kMove: cairo_move_to(cr, p[0], p[1]), c += 2; break;
      case GlyphOutline::kLine: cairo_line_to(cr, p[0], p[1]), c += 2; break;
      case GlyphOutline::kCubic: cairo_curve_to(cr, p[0], p[1], p[2], p[3], p[4], p[5]), c += 6; break;
      case GlyphOutline::kClose: cairo_close_path(cr); break;
    }
  }
  cairo_fill(cr);
  // Cairo requires a flush before its pixels are read directly, and the mark_dirty call below
  // after they are changed.
  cairo_surface_flush(canvas.surface);
  unsigned char* data = cairo_image_surface_get_data(canvas.surface);
  const int stride = cairo_image_surface_get_stride(canvas.surface);
  mask->left = left;
  mask->top = top;
  mask->width = width;
  mask->height = height;
  mask->coverage.resize(static_cast<size_t>(width) * height);
  // Copied row by row because cairo's stride can be wider than the mask.
  for (int y = 0; y < height; ++y) {
    unsigned char* row = data + static_cast<size_t>(y) * stride;
    std::memcpy(mask->coverage.data() + static_cast<size_t>(y) * width, row, static_cast<size_t>(width));
    // Clearing this box is enough to leave the canvas blank, as the fill stayed inside it. Without
    // this the next glyph would be drawn over the remains.
    std::memset(row, 0, static_cast<size_t>(width));
  }
  cairo_surface_mark_dirty(canvas.surface);
  return mask;
}

// Gathers FreeType's outline callbacks into a GlyphOutline. The last point is kept because a
// quadratic segment needs its start, and open tells that a contour still lacks its close.
struct Decomposer {
  GlyphOutline* out;
  double lastX = 0, lastY = 0;
  bool open = false;
  void Point(double x, double y) {
    out->coords.push_back(x);
    out->coords.push_back(y);
    lastX = x;
    lastY = y;
  }
};

// FreeType does not announce the end of a contour, so the next move closes the one before and
// Outline closes the last. A non-zero return from a callback would stop the decomposition.
int MoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  if (d->open) d->out->ops.push_back(GlyphOutline::kClose);
  d->out->ops.push_back(GlyphOutline::kMove);
  d->Point(to->x, to->y);
  d->open = true;
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->out->ops.push_back(GlyphOutline::kLine);
  d->Point(to->x, to->y);
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  // The quadratic segment as the cubic that draws it.
  auto* d = static_cast<Decomposer*>(user);
  // Saved first, since Point overwrites the last position.
  const double x0 = d->lastX, y0 = d->lastY;
  d->out->ops.push_back(GlyphOutline::kCubic);
  // Each cubic control point lies two thirds of the way from an end to the quadratic one: from 0
  // through 30 to 60 they are 20 and 40.
  d->Point(x0 + 2.0 / 3.0 * (control->x - x0), y0 + 2.0 / 3.0 * (control->y - y0));
  d->Point(to->x + 2.0 / 3.0 * (control->x - to->x), to->y + 2.0 / 3.0 * (control->y - to->y));
  d->Point(to->x, to->y);
  return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->out->ops.push_back(GlyphOutline::kCubic);
  d->Point(c1->x, c1->y);
  d->Point(c2->x, c2->y);
  d->Point(to->x, to->y);
  return 0;
}

// Names are compared exactly, so two spellings of one face make two entries; if they resolve to
// the same file, faceByFile still opens it once.
struct FontKey {
  std::u16string face;
  bool bold;
  bool italic;
  auto operator<=>(const FontKey&) const = default;
};

}  // namespace

struct GlyphCache::Impl {
  std::mutex mutex;
  FT_Library library = nullptr;
  struct Face {
    FT_Face face = nullptr;
    FaceMetrics metrics;
    bool symbol = false;  // characters of a symbol font sit at U+F000 and up
  };
  // A face id is a position in this vector, so entries are added at the end and not removed one by
  // one.
  std::vector<Face> faces;
  std::map<std::pair<std::string, int>, int> faceByFile;
  std::map<FontKey, int> faceByFont;  // -1: the font maps to nothing readable
  std::unordered_map<uint64_t, std::shared_ptr<const GlyphOutline>> glyphs;
  size_t bound = kDefaultBound;
  size_t loads = 0;
  // Null entries: glyphs larger than masks are kept for.
  std::unordered_map<GlyphMaskKey, std::shared_ptr<const GlyphMask>, MaskKeyHash> masks;
  size_t maskBytes = 0;
  size_t maskBound = kDefaultMaskBound;
  size_t fills = 0;
  bool masksOn = true;

  ~Impl() { Clear(); }

  // Closes the FreeType faces before their records go, but keeps the library so that faces can be
  // opened again.
  void Clear() {
    for (Face& f : faces) FT_Done_Face(f.face);
    faces.clear();
    faceByFile.clear();
    faceByFont.clear();
    glyphs.clear();
    masks.clear();
    maskBytes = 0;
  }

  // Must be called with the mutex held. A file that cannot be opened or is not scalable is
  // remembered as -1 and not tried again until Clear.
  int OpenFace(const std::string& file, int index) {
    const auto found = faceByFile.find({file, index});
    if (found != faceByFile.end()) return found->second;
    int id = -1;
    FT_Face face = nullptr;
    if (library && FT_New_Face(library, file.c_str(), index, &face) == 0) {
      if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
        Face f;
        f.face = face;
        f.metrics.unitsPerEm = face->units_per_EM;
        // The cell Windows measures: the OS/2 table's Windows ascent and
        // descent where it has them.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        // FreeType marks a missing OS/2 table with version 0xFFFF.
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
          f.metrics.ascent = os2->usWinAscent;
          f.metrics.descent = os2->usWinDescent;
        } else {
          f.metrics.ascent = face->ascender;
          // FreeType's descender is normally negative below the baseline, so -200 becomes a
          // descent of 200.
          f.metrics.descent = -face->descender;
        }
        f.metrics.averageWidth = os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0
                                     ? os2->xAvgCharWidth
                                     : face->units_per_EM * 0.5;
        // Keeps the cell height above zero: a font of 1000 units gets 800 and 200.
        if (f.metrics.ascent + f.metrics.descent <= 0) {
          f.metrics.ascent = face->units_per_EM * 0.8;
          f.metrics.descent = face->units_per_EM * 0.2;
        }
        // FT_Select_Charmap returns 0 on success. If just a symbol map exists, it stays selected.
        if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
          f.symbol = FT_Select_Charmap(face, FT_ENCODING_MS_SYMBOL) == 0;
        } else {
          // A Unicode map and a symbol map: the symbol one is asked second.
          for (int i = 0; i < face->num_charmaps; ++i)
            f.symbol = f.symbol || face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL;
        }
        id = static_cast<int>(faces.size());
        faces.push_back(f);
      } else {
        FT_Done_Face(face);
      }
    }
    faceByFile[{file, index}] = id;
    return id;
  }
};

GlyphCache& GlyphCache::Get() {
  // Never destroyed: thumbnail workers may still hold outlines at exit.
  static GlyphCache* cache = new GlyphCache;
  return *cache;
}

GlyphCache::GlyphCache() : impl_(std::make_unique<Impl>()) {
  // Without a library OpenFace yields -1, so FaceFor reports failure instead of crashing.
  if (FT_Init_FreeType(&impl_->library) != 0) impl_->library = nullptr;
}

bool GlyphCache::FaceFor(const LOGFONTW& font, CachedFace* out) {
  std::u16string name;
  // The length test covers a name that fills the array without a terminator.
  for (size_t i = 0; i < LF_FACESIZE && font.lfFaceName[i]; ++i) name.push_back(font.lfFaceName[i]);
  // Weights fall into two classes: 500 counts as normal, 600 and 700 as bold.
  const FontKey key{name, font.lfWeight >= 600, font.lfItalic != 0};
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->faceByFont.find(key);
  if (found == impl_->faceByFont.end()) {
    // The platform's mapping (its own lock) from the face's name, weight
    // and slant; the height plays no part in which file it is.
    LOGFONTW lf{};
    lf.lfWeight = key.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = key.italic;
    lf.lfCharSet = font.lfCharSet;
    lf.lfPitchAndFamily = font.lfPitchAndFamily;
    std::copy(font.lfFaceName, font.lfFaceName + LF_FACESIZE, lf.lfFaceName);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    lw::gdi::ResolvedFont resolved;
    // ResolveFont runs while this mutex is held, so it must not call back into the cache; the
    // mutex is not recursive.
    const int id = lw::gdi::ResolveFont(lf, &resolved) ? impl_->OpenFace(resolved.file, resolved.index) : -1;
    found = impl_->faceByFont.emplace(key, id).first;
  }
  if (found->second < 0) return false;
  out->id = found->second;
  out->metrics = impl_->faces[static_cast<size_t>(found->second)].metrics;
  return true;
}

uint32_t GlyphCache::GlyphIndex(int face, uint32_t character) {
  std::lock_guard lock(impl_->mutex);
  // An unknown face gives 0, the same answer as a character the font lacks.
  if (face < 0 || static_cast<size_t>(face) >= impl_->faces.size()) return 0;
  const Impl::Face& f = impl_->faces[static_cast<size_t>(face)];
  uint32_t glyph = FT_Get_Char_Index(f.face, character);
  if (glyph == 0 && f.symbol && character < 0x100) {
    // The selected map is state of the shared face. It is put back afterwards, or later Unicode
    // lookups would go to the symbol map.
    FT_CharMap unicode = f.face->charmap;
    if (FT_Select_Charmap(f.face, FT_ENCODING_MS_SYMBOL) == 0) {
      // The letter A, 0x41, is asked for as 0xF041 first and then as 0x41.
      glyph = FT_Get_Char_Index(f.face, 0xF000 | character);
      if (glyph == 0) glyph = FT_Get_Char_Index(f.face, character);
      FT_Set_Charmap(f.face, unicode);
    }
  }
  return glyph;
}

// Outlines are loaded unscaled and unhinted, in font units, so one entry serves every size. A
// failed load returns null and is not remembered.
std::shared_ptr<const GlyphOutline> GlyphCache::Outline(int face, uint32_t glyph) {
  std::lock_guard lock(impl_->mutex);
  if (face < 0 || static_cast<size_t>(face) >= impl_->faces.size()) return nullptr;
  // Face in the high half, glyph in the low half: face 2, glyph 36 is 0x0000000200000024.
  const uint64_t key = (static_cast<uint64_t>(face) << 32) | glyph;
  const auto found = impl_->glyphs.find(key);
  if (found != impl_->glyphs.end()) return found->second;
  FT_Face f = impl_->faces[static_cast<size_t>(face)].face;
  if (FT_Load_Glyph(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return nullptr;
  auto outline = std::make_shared<GlyphOutline>();
  outline->advance = static_cast<double>(f->glyph->metrics.horiAdvance);
  // A glyph of another format keeps its advance and no operations, which FillMask turns into an
  // empty mask.
  if (f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    Decomposer d{outline.get()};
    if (FT_Outline_Decompose(&f->glyph->outline, &funcs, &d) != 0) return nullptr;
    if (d.open) outline->ops.push_back(GlyphOutline::kClose);
  }
  ++impl_->loads;
  // The whole map is dropped when full rather than single entries; outlines already handed out
  // stay alive through their shared pointers.
  if (impl_->glyphs.size() >= impl_->bound) impl_->glyphs.clear();
  impl_->glyphs.emplace(key, outline);
  return outline;
}

// Answers in the order of the keys: look up under the lock, fill the missing ones without it, then
// store under it again. A null result means masks are off, the glyph is too large, or its outline
// or mask could not be made.
void GlyphCache::Masks(const std::vector<GlyphMaskKey>& keys, std::vector<std::shared_ptr<const GlyphMask>>* out) {
  out->assign(keys.size(), nullptr);
  std::vector<size_t> missing;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->masksOn) return;
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto found = impl_->masks.find(keys[i]);
      if (found != impl_->masks.end()) {
        (*out)[i] = found->second;
      } else {
        missing.push_back(i);
      }
    }
  }
  if (missing.empty()) return;
  // Filled without the lock, so that the workers fill side by side; two
  // that fill the same mask fill the same bytes.
  std::vector<std::shared_ptr<const GlyphMask>> filled(missing.size());
  std::unordered_map<GlyphMaskKey, size_t, MaskKeyHash> first;  // a run repeats its letters
  for (size_t j = 0; j < missing.size(); ++j) {
    const GlyphMaskKey& k = keys[missing[j]];
    const auto [at, fresh] = first.emplace(k, j);
    if (!fresh) {
      filled[j] = filled[at->second];
      continue;
    }
    // Outline takes the mutex itself, so holding it here would deadlock.
    if (const auto outline = Outline(k.face, k.glyph)) filled[j] = FillMask(*outline, k);
  }
  std::lock_guard lock(impl_->mutex);
  for (size_t j = 0; j < missing.size(); ++j) {
    const GlyphMaskKey& k = keys[missing[j]];
    // Another thread may have stored this mask meanwhile, or an earlier repeat in this run; the
    // stored one is then used and not counted twice.
    const auto found = impl_->masks.find(k);
    if (found != impl_->masks.end()) {
      (*out)[missing[j]] = found->second;
      continue;
    }
    // Null results are charged too, so remembered failures also count towards the bound.
    const size_t bytes = sizeof(GlyphMask) + (filled[j] ? filled[j]->coverage.size() : 0);
    // A mask larger than the whole bound is still stored after the clearing, and goes when the
    // next one is added.
    if (impl_->maskBytes + bytes > impl_->maskBound) {
      impl_->masks.clear();
      impl_->maskBytes = 0;
    }
    impl_->masks.emplace(k, filled[j]);
    impl_->maskBytes += bytes;
    ++impl_->fills;
    (*out)[missing[j]] = filled[j];
  }
}

// Face ids obtained earlier are invalid after this and must be asked for again through FaceFor.
void GlyphCache::Reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->Clear();
  impl_->loads = 0;
  impl_->fills = 0;
  impl_->bound = kDefaultBound;
  impl_->maskBound = kDefaultMaskBound;
  impl_->masksOn = true;
}

size_t GlyphCache::MaskFills() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->fills;
}

// Switching off makes Masks return nulls; masks already stored remain for when it is switched on
// again.
void GlyphCache::SetMasksForTests(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->masksOn = on;
}

void GlyphCache::SetMaskBoundForTests(size_t bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->maskBound = std::max<size_t>(bytes, 1);
}

// Counts outlines loaded successfully from a font, not those answered from the cache.
size_t GlyphCache::OutlineLoads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->loads;
}

void GlyphCache::SetBoundForTests(size_t glyphs) {
  std::lock_guard lock(impl_->mutex);
  impl_->bound = glyphs == 0 ? 1 : glyphs;
}

}  // namespace Gdiplus::detail
