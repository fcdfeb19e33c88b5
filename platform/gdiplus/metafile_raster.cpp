/*
 * Turns the bytes of an EMF or WMF file into opaque pixels. MetafileFileToEmf converts a WMF to
 * EMF and has the metafile module accept the bytes, MetafilePixelSize takes the picture's size
 * from the header, and RasterizeEmf parses the records and lets EmfPlayer draw them through cairo
 * into a white buffer. The player keeps a device context's state, a stack of saved states that
 * moves in step with cairo's own, and a table of objects that create records fill and select
 * records copy from. Records play in file order, because a drawing record uses whatever state,
 * clip or path earlier ones left behind.
 */
#include "platform/gdiplus/metafile_raster.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/core/muldiv.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdiplus/glyph_cache.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/wmf_to_emf.h"

namespace Gdiplus::detail {
namespace {

constexpr DWORD kPlaceableKey = 0x9AC6CDD7;
// A file that starts with the key above has this many bytes in front of the WMF proper.
// MetafileFileToEmf reads the picture's size from them and then skips them.
constexpr size_t kPlaceableHeaderSize = 22;

// Puts the value together byte by byte, so neither the alignment of p nor the host's byte order
// matters. Each byte is widened to DWORD first, since a byte of 0x80 or more shifted by 24 would
// not fit a signed int.
DWORD Le32(const uint8_t* p) {
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}
// The cast back to 16 bits restores the sign: the bytes FF FF make 65535, which becomes -1.
// Placeable rectangles may have negative corners.
int16_t Le16s(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Copies only what the file and the structure have in common, so for a file shorter than the full
// structure the remaining fields read as zero. The type and signature test keeps other data from
// being taken for a picture size.
bool ReadHeader(const std::vector<uint8_t>& emf, ENHMETAHEADER* header) {
  if (emf.size() < kEnhMetaHeaderMinSize) return false;
  std::memset(header, 0, sizeof(*header));
  std::memcpy(header, emf.data(), std::min(emf.size(), sizeof(ENHMETAHEADER)));
  return header->iType == EMR_HEADER && header->dSignature == 0x464D4520;
}

// An EMF the metafile module accepts, as the bytes it keeps (cut to nBytes).
bool ValidatedEmf(std::vector<uint8_t> bytes, std::vector<uint8_t>* out) {
  // The bytes make a round trip through a handle. The first GetEnhMetaFileBits call, with no
  // buffer, gives the size and the second copies; a short copy counts as failure. The handle is
  // deleted on both outcomes, and out may have been resized even when the result is false.
  HENHMETAFILE h = lw::metafile::CreateEnhMetaFileFromBytes(std::move(bytes));
  if (!h) return false;
  const UINT size = GetEnhMetaFileBits(h, 0, nullptr);
  out->resize(size);
  const bool ok = size > 0 && GetEnhMetaFileBits(h, size, out->data()) == size;
  DeleteEnhMetaFile(h);
  return ok;
}

// ---------------------------------------------------------------------------
// The direct player: every sound record of the EMF drawn onto cairo.

// Text output options of EMRTEXT.
constexpr DWORD kEtoOpaque = 0x0002;
constexpr DWORD kEtoClipped = 0x0004;
constexpr DWORD kEtoGlyphIndex = 0x0010;
constexpr DWORD kEtoPdy = 0x2000;
constexpr BYTE kAcSrcAlpha = 0x01;

// Copies instead of casting the pointer, because record bytes carry no promise of alignment for T.
// Nothing is checked here: sizeof(T) bytes must be readable at p.
template <typename T>
T Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

struct RgbD {
  double r, g, b;
};
// A COLORREF holds red in its lowest byte, so 0x0000FF gives r = 1 and g = b = 0. cairo takes
// channels from 0 to 1.
RgbD Rgb(COLORREF c) { return {(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0}; }

// A pen cut down to what StrokeCurrent uses. With null set the outline is skipped altogether; from
// style only the end cap and join bits are read when stroking, so a line is drawn unbroken
// whatever its dash style.
struct PenState {
  bool null = false;
  double width = 0;  // logical units; 0 draws one pixel wide
  COLORREF color = 0;
  DWORD style = 0;
};

// Copies of a brush share one pattern surface through the shared_ptr. A brush stays usable in the
// current or a saved state after its table slot has been cleared, and the surface goes with its
// last holder.
struct BrushState {
  enum Kind { kSolid, kNull, kHatched, kPattern } kind = kSolid;
  COLORREF color = 0xFFFFFF;
  std::shared_ptr<cairo_surface_t> pattern;  // kPattern
};

// What a handle-table slot holds.
struct Object {
  // kind tells which one of the members below counts. The create records reset the whole slot
  // before filling it, so nothing of an earlier object shows through.
  enum Kind { kNone, kPen, kBrush, kFont } kind = kNone;
  PenState pen;
  BrushState brush;
  LOGFONTW font{};
};

// Everything EMR_SAVEDC has to keep apart from what cairo keeps itself; it is copied as a whole
// onto saved_. The clip lives in cairo, and clipped only notes that there is one, so the two must
// change together. MaskAreas relies on that: with clipped false it lets glyph masks be written
// over the whole picture.
struct PlayState {
  int mapMode = MM_TEXT;
  POINTL windowOrg{0, 0}, viewportOrg{0, 0};
  SIZEL windowExt{1, 1}, viewportExt{1, 1};
  XFORM world{1, 0, 0, 1, 0, 0};
  COLORREF textColor = 0, bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT textAlign = 0;
  int polyFillMode = ALTERNATE;
  int rop2 = R2_COPYPEN;
  PenState pen;
  BrushState brush;
  LOGFONTW font{};
  POINTL current{0, 0};
  bool clipped = false;  // a clip other than the picture's edges is set
};

// Takes over the caller's reference, so the caller must not destroy the surface as well.
std::shared_ptr<cairo_surface_t> Shared(cairo_surface_t* s) {
  return std::shared_ptr<cairo_surface_t>(s, cairo_surface_destroy);
}

// A decoded DIB as a cairo image (premultiplied); keepAlpha keeps a 32-bit
// bitmap's own alpha, otherwise it is opaque (run-length gaps stay clear).
std::shared_ptr<cairo_surface_t> DibSurface(const lw::gdi::DibImage& image, bool keepAlpha, bool premultiplied,
                                            const COLORREF* transparent) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // cairo wants a flush before the pixels are touched directly and a mark_dirty after it. Without
  // the second call it could go on using what it had stored about the surface.
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Three things must hold before a bitmap's own alpha counts: the caller asks for it, the bitmap
  // has 32 bits a pixel, and the decoder found alpha in it. A 32-bit bitmap that fails one of them
  // is drawn opaque, as its fourth byte may be plain filler.
  const bool ownAlpha = keepAlpha && image.bitCount == 32 && image.hasAlpha;
  for (LONG y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (LONG x = 0; x < image.width; ++x) {
      const uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
      // A 32-bit bitmap's alpha counts only where it is asked for; other
      // formats come opaque, but for the gaps a run-length bitmap leaves.
      uint32_t a = image.bitCount == 32 && !ownAlpha ? 0xFF : p >> 24;
      if (transparent) {
        const COLORREF c = *transparent;
        // The pixel is 0xAARRGGBB while a COLORREF is 0x00BBGGRR, so red and blue change places
        // before the comparison: the key 0x0000FF matches a pixel of 0xFF0000. A match gets alpha
        // 0, and the scaling below then clears its colour too.
        if ((p & 0xFFFFFF) == (((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF))) a = 0;
      }
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // cairo's ARGB32 needs premultiplied colour, with no channel above alpha. Straight colour is
      // scaled: 200 at alpha 100 becomes 200 * 100 / 255 = 78. Colour that comes premultiplied is
      // only capped, so a stray 200 at alpha 100 becomes 100 and cannot overflow when blended.
      if (!(ownAlpha && premultiplied && !transparent)) {
        r = r * a / 255;
        g = g * a / 255;
        b = b * a / 255;
      } else {
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
      }
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(s);
  return Shared(s);
}

// Draws the records of one parsed file onto a cairo context. It holds the file by reference and
// the context as a borrowed pointer, so both must outlive it. The kept path is owned through a raw
// pointer, so a player must not be copied.
class EmfPlayer {
 public:
  EmfPlayer(const lw::metafile::EmfFile& file, cairo_t* cr, UINT width, UINT height)
      : file_(file), cr_(cr), objects_(file.header.nHandles) {
    // dpx and dpy are hundredths of a millimetre for one reference pixel. A device of 1920 pixels
    // over 508 mm gives 508 * 100 / 1920 = 26.46, the same as the 96 dpi fallback, 2540 / 96, used
    // when the header has no device size.
    const ENHMETAHEADER& h = file.header;
    // Reference-device pixels to 0.01 mm, then the frame onto the picture.
    const double dpx = h.szlDevice.cx > 0 && h.szlMillimeters.cx > 0 ? h.szlMillimeters.cx * 100.0 / h.szlDevice.cx
                                                                       : 2540.0 / 96.0;
    const double dpy = h.szlDevice.cy > 0 && h.szlMillimeters.cy > 0 ? h.szlMillimeters.cy * 100.0 / h.szlDevice.cy
                                                                       : 2540.0 / 96.0;
    double fw = static_cast<double>(h.rclFrame.right) - h.rclFrame.left;
    double fh = static_cast<double>(h.rclFrame.bottom) - h.rclFrame.top;
    double fx = h.rclFrame.left, fy = h.rclFrame.top;
    // Written as a negated test so that an empty or reversed frame falls through to the bounds.
    // The bounds are inclusive device pixels, hence the + 1: 0 to 99 is 100 pixels. They are
    // turned into 0.01 mm so that the matrix below needs only one formula.
    if (!(fw > 0 && fh > 0)) {
      fx = h.rclBounds.left * dpx;
      fy = h.rclBounds.top * dpy;
      fw = (static_cast<double>(h.rclBounds.right) - h.rclBounds.left + 1) * dpx;
      fh = (static_cast<double>(h.rclBounds.bottom) - h.rclBounds.top + 1) * dpy;
    }
    pixelsPerMm100X_ = h.szlDevice.cx > 0 && h.szlMillimeters.cx > 0 ? h.szlDevice.cx / (h.szlMillimeters.cx * 100.0)
                                                                     : 96.0 / 2540.0;
    pixelsPerMm100Y_ = h.szlDevice.cy > 0 && h.szlMillimeters.cy > 0 ? h.szlDevice.cy / (h.szlMillimeters.cy * 100.0)
                                                                     : 96.0 / 2540.0;
    // A device pixel x lands at (x * dpx - fx) / fw * width. With 26.46 units a pixel, a frame
    // from 0 to 2540 and a width of 96, sx is 96 / 2540 * 26.46 = 1, so pixel 96 falls on the
    // right edge. The axes are scaled apart, so the frame fills the picture exactly.
    const double sx = width / fw * dpx, sy = height / fh * dpy;
    cairo_matrix_init(&device_, sx, 0, 0, sy, -fx / fw * width, -fy / fh * height);
    // Text drawn before a font is selected gets an em of 12 logical units.
    state_.font.lfHeight = -12;
  }

  void Play() {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    for (const lw::metafile::EmfRecordRef& ref : file_.records) {
      // The handlers read fields at fixed offsets from the record's start, so a record the parser
      // did not mark valid must not reach them. The header was already used in the constructor.
      if (!ref.valid || ref.type == EMR_HEADER) continue;
      if (ref.type == EMR_EOF) break;
      Record(ref.type, file_.bytes.data() + ref.offset, ref.size);
      // An error in a cairo context stays, and later drawing calls on it do nothing, so there is
      // no point in playing on. What was drawn up to here is kept.
      if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) break;
    }
  }

 private:
  // ---- transforms

  cairo_matrix_t PageMatrix() const {
    // Maps page units to reference-device pixels. In the fixed metric modes y points up, hence the
    // negative sy. For MM_LOENGLISH a unit is 0.01 inch, or 25.4 hundredths of a millimetre, which
    // at 96 dpi is 25.4 * 96 / 2540 = 0.96 pixel. Window extents of zero leave the scale at 1
    // rather than divide by zero.
    double sx = 1, sy = 1;
    const PlayState& s = state_;
    switch (s.mapMode) {
      case MM_LOMETRIC: sx = 10 * pixelsPerMm100X_, sy = -10 * pixelsPerMm100Y_; break;
      case MM_HIMETRIC: sx = pixelsPerMm100X_, sy = -pixelsPerMm100Y_; break;
      case MM_LOENGLISH: sx = 25.4 * pixelsPerMm100X_, sy = -25.4 * pixelsPerMm100Y_; break;
      case MM_HIENGLISH: sx = 2.54 * pixelsPerMm100X_, sy = -2.54 * pixelsPerMm100Y_; break;
      case MM_TWIPS: sx = 2540.0 / 1440 * pixelsPerMm100X_, sy = -2540.0 / 1440 * pixelsPerMm100Y_; break;
      case MM_ISOTROPIC:
      case MM_ANISOTROPIC:
        if (s.windowExt.cx != 0 && s.windowExt.cy != 0) {
          sx = static_cast<double>(s.viewportExt.cx) / s.windowExt.cx;
          sy = static_cast<double>(s.viewportExt.cy) / s.windowExt.cy;
          if (s.mapMode == MM_ISOTROPIC) {
            // Isotropic units must be equally long on both axes, so the smaller scale serves for
            // both and each axis keeps its direction: 2 and -0.5 become 0.5 and -0.5.
            const double m = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(m, sx);
            sy = std::copysign(m, sy);
          }
        }
        break;
      default: break;
    }
    cairo_matrix_t m;
    // The translation puts the window origin on the viewport origin. With a window origin of 100,
    // a viewport origin of 10 and a scale of 2, the offset is 10 - 200 = -190, and logical 100
    // lands on 200 - 190 = 10.
    cairo_matrix_init(&m, sx, 0, 0, sy, s.viewportOrg.x - s.windowOrg.x * sx, s.viewportOrg.y - s.windowOrg.y * sy);
    return m;
  }

  // Logical units to the picture's pixels: world, page, device.
  cairo_matrix_t FullMatrix() const {
    // cairo_matrix_multiply applies its first operand first, so the order of the calls is the
    // order of the mappings and must not be swapped. It allows the result to be one of its
    // operands, which the second call makes use of.
    const XFORM& w = state_.world;
    cairo_matrix_t world, page = PageMatrix(), out;
    cairo_matrix_init(&world, w.eM11, w.eM12, w.eM21, w.eM22, w.eDx, w.eDy);
    cairo_matrix_multiply(&out, &world, &page);
    cairo_matrix_multiply(&out, &out, &device_);
    return out;
  }

  // cairo's transform set to logical units (when it can be inverted).
  bool Logical() {
    // The test runs on a copy because cairo_matrix_invert works in place. Setting a matrix that
    // cannot be inverted would put the context into its lasting error state, and Play would drop
    // the rest of the picture; returning false costs only the record at hand.
    cairo_matrix_t m = FullMatrix();
    cairo_matrix_t check = m;
    if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return false;
    cairo_set_matrix(cr_, &m);
    return true;
  }

  // Makes user space equal to the picture's pixels, for paths, clips and glyphs whose coordinates
  // are already in pixels.
  void Identity() { cairo_identity_matrix(cr_); }

  // ---- sources and painting

  void SetColor(COLORREF c) {
    const RgbD rgb = Rgb(c);
    cairo_set_source_rgb(cr_, rgb.r, rgb.g, rgb.b);
  }

  // Whether the mix mode draws at all, with cairo's operator for it.
  bool Mix() {
    // Where every channel is 0 or 255, difference, multiply and lighten give the same results as
    // XOR, AND and OR; in between they come close. R2_NOT works because its source is set to
    // white: a channel of 60 becomes |60 - 255| = 195. A caller that gets true has to put the
    // operator back to OVER when it is done.
    switch (state_.rop2) {
      case R2_NOP: return false;
      case R2_NOT:
      case R2_XORPEN:
      case R2_NOTXORPEN: cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE); return true;
      case R2_MASKPEN: cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY); return true;
      case R2_MERGEPEN: cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN); return true;
      default: cairo_set_operator(cr_, CAIRO_OPERATOR_OVER); return true;
    }
  }

  // The mix mode is looked at before the brush, since black, white and invert ignore the brush's
  // colour. The logical transform must be set before the call, because the pattern case reads it
  // back from cairo.
  void SetBrushSource() {
    const BrushState& b = state_.brush;
    if (state_.rop2 == R2_BLACK || state_.rop2 == R2_WHITE) {
      SetColor(state_.rop2 == R2_BLACK ? 0 : 0xFFFFFF);
      return;
    }
    if (state_.rop2 == R2_NOT) {
      SetColor(0xFFFFFF);
      return;
    }
    if (b.kind == BrushState::kPattern && b.pattern) {
      // Patterns are aligned to the device, one bitmap pixel a picture pixel.
      cairo_pattern_t* p = cairo_pattern_create_for_surface(b.pattern.get());
      cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
      cairo_matrix_t m;
      // A pattern's matrix maps user space to bitmap pixels. Giving it the current transform makes
      // that the same mapping as user space to picture pixels, so the logical scale cancels out:
      // at a scale of 2, x = 5 is picture pixel 10 and also bitmap column 10, repeated by the
      // extend mode.
      cairo_get_matrix(cr_, &m);
      cairo_pattern_set_matrix(p, &m);
      cairo_set_source(cr_, p);
      // The context holds its own reference to the source by now, so dropping ours does not end
      // the pattern.
      cairo_pattern_destroy(p);
      return;
    }
    const RgbD rgb = Rgb(b.color);
    // A hatch shows its colour over part of the area.
    cairo_set_source_rgba(cr_, rgb.r, rgb.g, rgb.b, b.kind == BrushState::kHatched ? 0.4 : 1.0);
  }

  // Fills (brush) and strokes (pen) cairo's current path, in logical units.
  void FillStroke(bool fill, bool stroke) {
    if (inPath_) return;  // the shape stays in the path being built
    // A mode that draws nothing must still drop the path, or the shape would turn up in whatever
    // is painted next.
    if (!Mix()) {
      cairo_new_path(cr_);
      return;
    }
    cairo_set_fill_rule(cr_, state_.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    if (fill && state_.brush.kind != BrushState::kNull) {
      SetBrushSource();
      // The path is preserved for the outline, which goes on top of the interior; it is cleared
      // once both are done.
      cairo_fill_preserve(cr_);
    }
    if (stroke && !state_.pen.null) StrokeCurrent();
    cairo_new_path(cr_);
    // DrawImage and MaskAreas expect the plain operator: the first sets one only for certain
    // raster operations, and the second refuses to copy glyph masks under another.
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  }

  void StrokeCurrent() {
    const PenState& p = state_.pen;
    if (state_.rop2 == R2_BLACK || state_.rop2 == R2_WHITE) {
      SetColor(state_.rop2 == R2_BLACK ? 0 : 0xFFFFFF);
    } else if (state_.rop2 == R2_NOT) {
      SetColor(0xFFFFFF);
    } else {
      SetColor(p.color);
    }
    double width = p.width;
    // A pen of width 0 (or thinner than a pixel) draws one pixel wide.
    double ux = 1, uy = 0;
    // The length of one logical unit along x, in pixels, decides between a hairline and a wide
    // line. At 0.5 pixel a unit, a pen 2 units wide covers 1 pixel, is below 1.5 and is set to 1 /
    // 0.5 = 2 units without smoothing; a pen of 4 units covers 2 pixels and is smoothed.
    cairo_user_to_device_distance(cr_, &ux, &uy);
    const double pixelsPerUnit = std::hypot(ux, uy);
    // A hairline is drawn crisp, one whole pixel, as a device draws it.
    const bool hairline = pixelsPerUnit > 0 && width * pixelsPerUnit < 1.5;
    if (hairline) width = 1.0 / pixelsPerUnit;
    cairo_set_line_width(cr_, width);
    cairo_set_antialias(cr_, hairline ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    // The round cap and the round join have the value 0 in the style bits, so a pen that names
    // neither ends up with round ones through the last branch of each choice.
    const DWORD endcap = p.style & PS_ENDCAP_MASK, join = p.style & PS_JOIN_MASK;
    cairo_set_line_cap(cr_, endcap == PS_ENDCAP_FLAT     ? CAIRO_LINE_CAP_BUTT
                            : endcap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                         : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, join == PS_JOIN_MITER   ? CAIRO_LINE_JOIN_MITER
                             : join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_ROUND);
    // The path stays for FillStroke to clear. The smoothing goes back to its default right after,
    // or fills following a hairline would have jagged edges.
    cairo_stroke_preserve(cr_);
    cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  }

  // ---- records

  template <typename P>
  void AddPoints(const P* points, size_t count, bool startAtCurrent, bool close) {
    // An empty list has to return here, since the last line reads points[count - 1].
    if (count == 0) return;
    size_t i = 0;
    if (startAtCurrent) {
      // Inside a path bracket the line continues cairo's open figure, so the pieces join up.
      // Otherwise the path has just been cleared and has to start at the state's current position.
      if (!inPath_ || !cairo_has_current_point(cr_)) cairo_move_to(cr_, state_.current.x, state_.current.y);
    } else {
      cairo_move_to(cr_, points[0].x, points[0].y);
      i = 1;
    }
    for (; i < count; ++i) cairo_line_to(cr_, points[i].x, points[i].y);
    if (close) cairo_close_path(cr_);
    state_.current = {static_cast<LONG>(points[count - 1].x), static_cast<LONG>(points[count - 1].y)};
  }

  // Each curve takes three points, two controls and an end, after a start that is either the first
  // point or the current position. Without startAtCurrent, seven points make two curves (1 to 3
  // and 4 to 6); with six, the loop stops after the first curve and points 4 and 5 are not drawn.
  template <typename P>
  void AddBeziers(const P* points, size_t count, bool startAtCurrent) {
    size_t i = 0;
    if (startAtCurrent) {
      if (!inPath_ || !cairo_has_current_point(cr_)) cairo_move_to(cr_, state_.current.x, state_.current.y);
    } else {
      if (count == 0) return;
      cairo_move_to(cr_, points[0].x, points[0].y);
      i = 1;
    }
    for (; i + 2 < count; i += 3)
      cairo_curve_to(cr_, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
                     points[i + 2].y);
    if (count > 0) state_.current = {static_cast<LONG>(points[count - 1].x), static_cast<LONG>(points[count - 1].y)};
  }

  // Handles the records with a single run of points. After type, size and bounds (24 bytes) comes
  // the count, then the points from byte 28; P is POINTL in the 32-bit records and POINTS in the
  // 16-bit ones. The records ending in TO start from the current position, the others from their
  // own first point.
  template <typename P>
  void Poly(const uint8_t* rec, DWORD type) {
    const DWORD count = Read<DWORD>(rec + 24);
    const auto* points = reinterpret_cast<const P*>(rec + 28);
    if (!Logical()) return;
    if (!inPath_ && type != EMR_POLYLINETO && type != EMR_POLYBEZIERTO && type != EMR_POLYLINETO16 &&
        type != EMR_POLYBEZIERTO16)
      cairo_new_path(cr_);
    switch (type) {
      case EMR_POLYGON:
      case EMR_POLYGON16:
        AddPoints(points, count, false, true);
        FillStroke(true, true);
        break;
      case EMR_POLYLINE:
      case EMR_POLYLINE16:
        AddPoints(points, count, false, false);
        FillStroke(false, true);
        break;
      case EMR_POLYLINETO:
      case EMR_POLYLINETO16:
        if (!inPath_) cairo_new_path(cr_);
        AddPoints(points, count, true, false);
        FillStroke(false, true);
        break;
      case EMR_POLYBEZIER:
      case EMR_POLYBEZIER16:
        AddBeziers(points, count, false);
        FillStroke(false, true);
        break;
      case EMR_POLYBEZIERTO:
      case EMR_POLYBEZIERTO16:
        if (!inPath_) cairo_new_path(cr_);
        AddBeziers(points, count, true);
        FillStroke(false, true);
        break;
      default: break;
    }
  }

  // The number of figures is at byte 24, their point counts start at 32, and the points follow the
  // counts: with two figures the counts take bytes 32 to 39 and the points begin at 40. All
  // figures go into one path that is painted once, so that the fill rule can make one polygon a
  // hole in another.
  template <typename P>
  void PolyPoly(const uint8_t* rec, bool polygon) {
    const DWORD polys = Read<DWORD>(rec + 24);
    const auto* counts = reinterpret_cast<const DWORD*>(rec + 32);
    const auto* points = reinterpret_cast<const P*>(rec + 32 + 4 * static_cast<size_t>(polys));
    if (!Logical()) return;
    if (!inPath_) cairo_new_path(cr_);
    size_t at = 0;
    for (DWORD i = 0; i < polys; ++i) {
      const DWORD n = Read<DWORD>(reinterpret_cast<const uint8_t*>(counts + i));
      AddPoints(points + at, n, false, polygon);
      at += n;
    }
    FillStroke(polygon, true);
  }

  void Shape(const uint8_t* rec, DWORD type) {
    const RECTL box = Read<RECTL>(rec + 8);
    if (!Logical()) return;
    if (!inPath_) cairo_new_path(cr_);
    // The corners may come in any order, so the box is turned into a top left corner with positive
    // sizes.
    const double l = std::min(box.left, box.right), t = std::min(box.top, box.bottom);
    const double w = std::fabs(static_cast<double>(box.right) - box.left);
    const double h = std::fabs(static_cast<double>(box.bottom) - box.top);
    if (type == EMR_RECTANGLE) {
      cairo_rectangle(cr_, l, t, w, h);
    } else if (type == EMR_ELLIPSE) {
      // A flat ellipse has to leave before the scaling: a scale of 0 cannot be inverted and would
      // put the cairo context into its error state.
      if (w <= 0 || h <= 0) return;
      // A unit circle is stretched to the box. The path is not part of what cairo_save keeps, so
      // the outline survives the restore while the stretch does not, and the pen later strokes
      // with an even width.
      cairo_save(cr_);
      cairo_translate(cr_, l + w / 2, t + h / 2);
      cairo_scale(cr_, w / 2, h / 2);
      cairo_new_sub_path(cr_);
      cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr_);
    } else {  // EMR_ROUNDRECT
      const SIZEL corner = Read<SIZEL>(rec + 24);
      // The record gives the corner ellipse's full width and height, so the radii are half of
      // that, and at most half the box. A corner 40 wide in a box 30 wide gives min(20, 15) = 15,
      // and the arcs meet in the middle.
      const double rx = std::min(std::fabs(corner.cx) / 2.0, w / 2), ry = std::min(std::fabs(corner.cy) / 2.0, h / 2);
      if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr_, l, t, w, h);
      } else {
        cairo_new_sub_path(cr_);
        // Centre and starting angle of each quarter, from the top right clockwise; with y pointing
        // down, growing angles turn clockwise. cairo_arc draws a straight line from the current
        // point to the start of its arc, which supplies the sides, so the order of the rows
        // matters.
        const double corners[4][3] = {{l + w - rx, t + ry, -M_PI / 2}, {l + w - rx, t + h - ry, 0},
                                      {l + rx, t + h - ry, M_PI / 2}, {l + rx, t + ry, M_PI}};
        for (const auto& c : corners) {
          cairo_save(cr_);
          cairo_translate(cr_, c[0], c[1]);
          cairo_scale(cr_, rx, ry);
          cairo_arc(cr_, 0, 0, 1, c[2], c[2] + M_PI / 2);
          cairo_restore(cr_);
        }
        cairo_close_path(cr_);
      }
    }
    FillStroke(true, true);
  }

  // The high bit marks a stock object: 0x80000005 is NULL_BRUSH. Other indexes name a table slot,
  // whose object is copied into the state, so deleting or replacing the slot later does not change
  // what is selected. An index past the table, or an empty slot, leaves the selection alone.
  void Select(DWORD index) {
    if (index & 0x80000000u) {
      switch (index & 0x7FFFFFFF) {
        case WHITE_BRUSH: state_.brush = {BrushState::kSolid, 0xFFFFFF, nullptr}; break;
        case LTGRAY_BRUSH: state_.brush = {BrushState::kSolid, 0xC0C0C0, nullptr}; break;
        case GRAY_BRUSH: state_.brush = {BrushState::kSolid, 0x808080, nullptr}; break;
        case DKGRAY_BRUSH: state_.brush = {BrushState::kSolid, 0x404040, nullptr}; break;
        case BLACK_BRUSH: state_.brush = {BrushState::kSolid, 0, nullptr}; break;
        case NULL_BRUSH: state_.brush = {BrushState::kNull, 0, nullptr}; break;
        case WHITE_PEN: state_.pen = PenState{false, 0, 0xFFFFFF, 0}; break;
        case BLACK_PEN: state_.pen = PenState{false, 0, 0, 0}; break;
        case NULL_PEN: state_.pen = PenState{true, 0, 0, 0}; break;
        case DC_BRUSH: state_.brush = {BrushState::kSolid, 0xFFFFFF, nullptr}; break;
        case DC_PEN: state_.pen = PenState{false, 0, 0, 0}; break;
        default:
          if ((index & 0x7FFFFFFF) >= OEM_FIXED_FONT && (index & 0x7FFFFFFF) <= DEFAULT_GUI_FONT) {
            state_.font = LOGFONTW{};
            state_.font.lfHeight = -12;
          }
          break;
      }
      return;
    }
    if (index >= objects_.size()) return;
    const Object& o = objects_[index];
    if (o.kind == Object::kPen) state_.pen = o.pen;
    if (o.kind == Object::kBrush) state_.brush = o.brush;
    if (o.kind == Object::kFont) state_.font = o.font;
  }

  // Gives null for an index beyond the header's handle count; create and delete records for such
  // an index are then passed over.
  Object* Slot(DWORD index) { return index < objects_.size() ? &objects_[index] : nullptr; }

  std::shared_ptr<cairo_surface_t> RecordDib(const uint8_t* rec, size_t size, DWORD offBmi, DWORD cbBmi,
                                             DWORD offBits, DWORD cbBits, DWORD usage, bool keepAlpha,
                                             bool premultiplied, const COLORREF* transparent = nullptr) {
    // Each length is compared with what is left after its offset instead of adding the two,
    // because the sum could wrap around in 32 bits. In a record of 100 bytes, offset 90 with
    // length 20 fails since 20 > 10. Null tells the caller that there is no usable bitmap.
    if (cbBmi == 0 || offBmi > size || cbBmi > size - offBmi || offBits > size || cbBits > size - offBits)
      return nullptr;
    lw::gdi::DibImage image;
    if (!lw::gdi::DecodeDib(rec + offBmi, cbBmi, rec + offBits, cbBits, usage, lw::gdi::DefaultPaletteEntries(),
                            lw::gdi::kDefaultPaletteSize, &image))
      return nullptr;
    if (image.width <= 0 || image.height <= 0) return nullptr;
    return DibSurface(image, keepAlpha, premultiplied, transparent);
  }

  // A bitmap's source rectangle drawn into the destination rectangle.
  void DrawImage(cairo_surface_t* image, double xDest, double yDest, double cxDest, double cyDest, double xSrc,
                 double ySrc, double cxSrc, double cySrc, DWORD rop, double alpha) {
    // Zero source sizes would divide by zero below, and zero destination sizes would give a scale
    // that cannot be inverted. Negative destination sizes pass and mirror: with xDest 100, cxDest
    // -50 and cxSrc 50 the scale is -1, so the source runs leftwards from 100 to 50.
    if (!image || cxSrc == 0 || cySrc == 0 || cxDest == 0 || cyDest == 0 || !Logical()) return;
    cairo_save(cr_);
    cairo_translate(cr_, xDest, yDest);
    cairo_scale(cr_, cxDest / cxSrc, cyDest / cySrc);
    cairo_rectangle(cr_, 0, 0, cxSrc, cySrc);
    cairo_clip(cr_);
    // In the scaled space the destination rectangle starts at 0,0, so shifting the image by -xSrc,
    // -ySrc brings the wanted source corner there. The clip just set cuts off the rest of the
    // image.
    cairo_set_source_surface(cr_, image, -xSrc, -ySrc);
    // Without padding, smoothing at the image's border would mix in transparent pixels from
    // outside it and leave a faint edge.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    switch (rop) {
      case SRCAND: cairo_set_operator(cr_, CAIRO_OPERATOR_MULTIPLY); break;
      case SRCPAINT: cairo_set_operator(cr_, CAIRO_OPERATOR_LIGHTEN); break;
      case SRCINVERT: cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE); break;
      default: break;
    }
    cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
  }

  // A blit without a source bitmap: the pattern (brush) or a fixed colour.
  void PatternBlit(double x, double y, double cx, double cy, DWORD rop) {
    if (!Logical()) return;
    // Every way out below must call cairo_restore. A save left open would shift the pairing with
    // saved_, and a later EMR_RESTOREDC would bring back the wrong clip.
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, y, cx, cy);
    if (rop == BLACKNESS) {
      SetColor(0);
    } else if (rop == WHITENESS) {
      SetColor(0xFFFFFF);
    } else if (rop == DSTINVERT) {
      SetColor(0xFFFFFF);
      cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    } else if (rop == PATCOPY || rop == PATPAINT || rop == PATINVERT || rop == MERGECOPY) {
      // A null brush paints nothing, so the destination stays as it is.
      if (state_.brush.kind == BrushState::kNull) {
        cairo_restore(cr_);
        return;
      }
      SetBrushSource();
      if (rop == PATINVERT) cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
    } else {
      cairo_restore(cr_);
      return;  // leaves the destination as it is (or needs it: not drawn)
    }
    cairo_fill(cr_);
    cairo_restore(cr_);
  }

  void Blit(const uint8_t* rec, size_t size, DWORD type) {
    // BITBLT is the first part of STRETCHBLT (as ALPHABLEND and
    // TRANSPARENTBLT are laid out); what a shorter record lacks reads 0.
    EMRSTRETCHBLT r{};
    std::memcpy(&r, rec, std::min(size, sizeof(r)));
    // BITBLT carries no source size, so it is taken to equal the destination's and the bitmap is
    // drawn at one source pixel a logical unit.
    double cxSrc = r.cxDest, cySrc = r.cyDest;
    if (type == EMR_STRETCHBLT || type == EMR_ALPHABLEND || type == EMR_TRANSPARENTBLT) {
      if (size < sizeof(EMRSTRETCHBLT)) return;
      cxSrc = r.cxSrc;
      cySrc = r.cySrc;
    }
    if (r.cbBmiSrc == 0) {
      if (type == EMR_BITBLT || type == EMR_STRETCHBLT) PatternBlit(r.xDest, r.yDest, r.cxDest, r.cyDest, r.dwRop);
      return;
    }
    double alpha = 1.0;
    bool keepAlpha = false;
    DWORD rop = r.dwRop;
    // One field has three meanings: a raster operation for BITBLT and STRETCHBLT, the blend
    // function for ALPHABLEND and the colour to leave out for TRANSPARENTBLT. The last two
    // therefore set rop to SRCCOPY before it is looked at.
    COLORREF transparent = r.dwRop;
    if (type == EMR_ALPHABLEND) {
      // The third byte is the constant alpha and the fourth the alpha format. For 0x01800000 the
      // constant is 0x80, so alpha is 128 / 255 = 0.5, and format 1 makes the bitmap's own alpha
      // count as well.
      const BYTE constant = static_cast<BYTE>((r.dwRop >> 16) & 0xFF);
      keepAlpha = ((r.dwRop >> 24) & 0xFF) & kAcSrcAlpha;
      alpha = constant / 255.0;
      rop = SRCCOPY;
    } else if (type == EMR_TRANSPARENTBLT) {
      rop = SRCCOPY;
    }
    // These operations do not use the source, so a bitmap that comes with the record is not
    // decoded.
    if (rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT) {
      PatternBlit(r.xDest, r.yDest, r.cxDest, r.cyDest, rop);
      return;
    }
    const auto image = RecordDib(rec, size, r.offBmiSrc, r.cbBmiSrc, r.offBitsSrc, r.cbBitsSrc, r.iUsageSrc, keepAlpha,
                                 true, type == EMR_TRANSPARENTBLT ? &transparent : nullptr);
    DrawImage(image.get(), r.xDest, r.yDest, r.cxDest, r.cyDest, r.xSrc, r.ySrc, cxSrc, cySrc, rop, alpha);
  }

  void StretchDibits(const uint8_t* rec, size_t size) {
    const auto r = Read<EMRSTRETCHDIBITS>(rec);
    if (r.dwRop == BLACKNESS || r.dwRop == WHITENESS || r.dwRop == DSTINVERT) {
      PatternBlit(r.xDest, r.yDest, r.cxDest, r.cyDest, r.dwRop);
      return;
    }
    const auto image =
        RecordDib(rec, size, r.offBmiSrc, r.cbBmiSrc, r.offBitsSrc, r.cbBitsSrc, r.iUsageSrc, false, false);
    if (!image) return;
    // The source rectangle of a bottom-up bitmap counts its rows from the
    // bottom; the decoded image is top-down.
    const double rows = cairo_image_surface_get_height(image.get());
    double ySrc = r.ySrc;
    // The height is a LONG at byte 8 only in info headers of 40 bytes or more, hence the size
    // test; a positive height means bottom-up rows. With 100 rows, ySrc 10 and cySrc 20 the
    // rectangle starts at row 100 - 10 - 20 = 70 of the decoded image.
    if (r.cbBmiSrc >= 12 && Read<LONG>(rec + r.offBmiSrc + 8) > 0 && Read<DWORD>(rec + r.offBmiSrc) >= 40)
      ySrc = rows - r.ySrc - r.cySrc;
    DrawImage(image.get(), r.xDest, r.yDest, r.cxDest, r.cyDest, r.xSrc, ySrc, r.cxSrc, r.cySrc, r.dwRop, 1.0);
  }

  void SetDibitsToDevice(const uint8_t* rec, size_t size) {
    const auto r = Read<EMRSETDIBITSTODEVICE>(rec);
    const auto image =
        RecordDib(rec, size, r.offBmiSrc, r.cbBmiSrc, r.offBitsSrc, r.cbBitsSrc, r.iUsageSrc, false, false);
    if (!image) return;
    DrawImage(image.get(), r.xDest, r.yDest, r.cxSrc, r.cySrc, r.xSrc, 0, r.cxSrc, r.cySrc, SRCCOPY, 1.0);
  }

  // Vertices start at byte 36, and the mesh of indexes follows them: with two vertices of 16 bytes
  // it starts at 68. A triangle takes three indexes (12 bytes), a rectangle two (8 bytes).
  void GradientFill(const uint8_t* rec, size_t size) {
    const DWORD nVer = Read<DWORD>(rec + 24), nTri = Read<DWORD>(rec + 28), mode = Read<DWORD>(rec + 32);
    const size_t vertices = 36;
    const size_t mesh = vertices + static_cast<size_t>(nVer) * sizeof(TRIVERTEX);
    const size_t item = mode == GRADIENT_FILL_TRIANGLE ? 12 : 8;
    // mesh > size is tested first so that size - mesh cannot wrap, and the division avoids
    // multiplying a count that comes from the file.
    if (mesh > size || static_cast<size_t>(nTri) > (size - mesh) / item || !Logical()) return;
    auto vertex = [&](ULONG i) { return Read<TRIVERTEX>(rec + vertices + static_cast<size_t>(i) * sizeof(TRIVERTEX)); };
    auto color = [](const TRIVERTEX& v, double* c) {
      // Vertex colours have 16 bits a channel with the value in the high byte: 0xFF00 becomes 255,
      // and so 1.0.
      c[0] = (v.Red >> 8) / 255.0;
      c[1] = (v.Green >> 8) / 255.0;
      c[2] = (v.Blue >> 8) / 255.0;
    };
    for (DWORD i = 0; i < nTri; ++i) {
      const uint8_t* m = rec + mesh + i * item;
      cairo_new_path(cr_);
      if (mode == GRADIENT_FILL_TRIANGLE) {
        const ULONG a = Read<ULONG>(m), b = Read<ULONG>(m + 4), c = Read<ULONG>(m + 8);
        // An index must be below nVer before vertex() reads through it. A bad triangle or
        // rectangle is left out and the rest are still drawn.
        if (a >= nVer || b >= nVer || c >= nVer) continue;
        const TRIVERTEX v[3] = {vertex(a), vertex(b), vertex(c)};
        cairo_pattern_t* p = cairo_pattern_create_mesh();
        cairo_mesh_pattern_begin_patch(p);
        cairo_mesh_pattern_move_to(p, v[0].x, v[0].y);
        cairo_mesh_pattern_line_to(p, v[1].x, v[1].y);
        cairo_mesh_pattern_line_to(p, v[2].x, v[2].y);
        for (unsigned k = 0; k < 3; ++k) {
          double rgb[3];
          color(v[k], rgb);
          cairo_mesh_pattern_set_corner_color_rgb(p, k, rgb[0], rgb[1], rgb[2]);
        }
        cairo_mesh_pattern_end_patch(p);
        // The mesh supplies the blended colours and a path around the same three points says where
        // to paint. The source is a reference-counted pattern, so ours is released after each
        // piece.
        cairo_move_to(cr_, v[0].x, v[0].y);
        cairo_line_to(cr_, v[1].x, v[1].y);
        cairo_line_to(cr_, v[2].x, v[2].y);
        cairo_close_path(cr_);
        cairo_set_source(cr_, p);
        cairo_fill(cr_);
        cairo_pattern_destroy(p);
      } else {
        const ULONG a = Read<ULONG>(m), b = Read<ULONG>(m + 4);
        if (a >= nVer || b >= nVer) continue;
        const TRIVERTEX ul = vertex(a), lr = vertex(b);
        // The colours run from the first vertex to the second, whichever lies further left or
        // higher, while the rectangle below is put in order with min and abs. Swapped vertices
        // thus turn the blend around without losing the area.
        cairo_pattern_t* p = mode == GRADIENT_FILL_RECT_V ? cairo_pattern_create_linear(0, ul.y, 0, lr.y)
                                                          : cairo_pattern_create_linear(ul.x, 0, lr.x, 0);
        double c0[3], c1[3];
        color(ul, c0);
        color(lr, c1);
        cairo_pattern_add_color_stop_rgb(p, 0, c0[0], c0[1], c0[2]);
        cairo_pattern_add_color_stop_rgb(p, 1, c1[0], c1[1], c1[2]);
        cairo_rectangle(cr_, std::min(ul.x, lr.x), std::min(ul.y, lr.y), std::abs(lr.x - ul.x),
                        std::abs(lr.y - ul.y));
        cairo_set_source(cr_, p);
        cairo_fill(cr_);
        cairo_pattern_destroy(p);
      }
    }
  }

  // ---- clipping (GDI's clip is kept as cairo's, which SaveDC keeps too)

  void ClipRect(const RECTL& r, bool exclude) {
    if (!Logical()) return;
    cairo_new_path(cr_);
    // To exclude, a rectangle far larger than the picture is laid under r, and the even-odd rule
    // keeps what lies in just one of them. A point inside r is in both, counts two and is clipped
    // away. The large one is added in pixels; changing the transform afterwards does not move path
    // points already laid down.
    if (exclude) {
      Identity();
      cairo_rectangle(cr_, -1e6, -1e6, 2e6, 2e6);
      Logical();
    }
    cairo_rectangle(cr_, std::min(r.left, r.right), std::min(r.top, r.bottom),
                    std::fabs(static_cast<double>(r.right) - r.left), std::fabs(static_cast<double>(r.bottom) - r.top));
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
    state_.clipped = true;
  }

  void ClipRegion(const uint8_t* rec, size_t size) {
    const DWORD cb = Read<DWORD>(rec + 8), mode = Read<DWORD>(rec + 12);
    // cairo_clip can only narrow a clip, so replacing one means dropping the old one first.
    // RGN_COPY without region data just removes the clip.
    if (mode == RGN_COPY) {
      cairo_reset_clip(cr_);
      state_.clipped = false;
      if (cb == 0) return;
    }
    if (cb < sizeof(RGNDATAHEADER) || cb > size - 16) return;
    const auto header = Read<RGNDATAHEADER>(rec + 16);
    if (header.nCount > (cb - sizeof(RGNDATAHEADER)) / sizeof(RECTL)) return;
    if (mode != RGN_COPY && mode != RGN_AND && mode != RGN_DIFF) {
      // A union or difference that widens the clip: drawn without it.
      cairo_reset_clip(cr_);
      state_.clipped = false;
      return;
    }
    // Region rectangles are in device units.
    cairo_set_matrix(cr_, &device_);
    cairo_new_path(cr_);
    // The same large rectangle as in ClipRect turns the region inside out. Even-odd then needs
    // region rectangles that do not overlap, as a point in two of them would count three and stay
    // visible. For the other modes the winding rule gives their union.
    if (mode == RGN_DIFF) {
      Identity();
      cairo_rectangle(cr_, -1e6, -1e6, 2e6, 2e6);
      cairo_set_matrix(cr_, &device_);
    }
    for (DWORD i = 0; i < header.nCount; ++i) {
      const auto r = Read<RECTL>(rec + 16 + sizeof(RGNDATAHEADER) + i * sizeof(RECTL));
      cairo_rectangle(cr_, r.left, r.top, static_cast<double>(r.right) - r.left, static_cast<double>(r.bottom) - r.top);
    }
    cairo_set_fill_rule(cr_, mode == RGN_DIFF ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    state_.clipped = true;
  }

  // ---- paths

  void KeepPath() {
    // cairo_copy_path gives coordinates in the current user space, so the identity makes them
    // pixels. The kept path then stays in place even if records between the end of the path and
    // its painting change the mapping.
    Identity();
    if (path_) cairo_path_destroy(path_);
    path_ = cairo_copy_path(cr_);
    cairo_new_path(cr_);
  }

  bool RestorePath() {
    // Lays the kept path down in pixels and then sets the logical transform, which a stroke needs
    // for its pen width. False means that there is no path or that the transform cannot be used;
    // the caller frees path_ either way.
    if (!path_) return false;
    Identity();
    cairo_new_path(cr_);
    cairo_append_path(cr_, path_);
    return Logical();
  }

  // ---- text

  void Text(const uint8_t* rec, size_t size, bool wide) {
    const auto r = Read<EMREXTTEXTOUTA>(rec);
    const EMRTEXT& t = r.emrtext;
    const size_t n = t.nChars;
    // With no characters there may still be an opaque box to paint; only without it is there
    // nothing to do.
    if (n == 0 && !(t.fOptions & kEtoOpaque)) return;
    const size_t charSize = wide ? 2 : 1;
    if (t.offString > size || n > (size - t.offString) / charSize) return;
    // With ETO_PDY the spacing array holds a pair of 32-bit values for each character, otherwise
    // one. Five characters with pairs need 5 * 8 = 40 bytes; if the record has fewer, hasDx is
    // false and the font's own advances are used.
    const size_t dxEach = (t.fOptions & kEtoPdy) ? 2 : 1;
    const bool hasDx = t.offDx != 0 && t.offDx <= size && n <= (size - t.offDx) / (4 * dxEach);
    if (!Logical()) return;
    cairo_save(cr_);
    const RECTL& box = t.rcl;
    const double bw = static_cast<double>(box.right) - box.left, bh = static_cast<double>(box.bottom) - box.top;
    if ((t.fOptions & kEtoOpaque) && bw > 0 && bh > 0) {
      cairo_new_path(cr_);
      cairo_rectangle(cr_, box.left, box.top, bw, bh);
      SetColor(state_.bkColor);
      cairo_fill(cr_);
    }
    // A local copy, because the clip to the text box ends with the cairo_restore below while
    // state_.clipped must go on describing the clip that remains.
    bool clipped = state_.clipped;
    if ((t.fOptions & kEtoClipped) && bw > 0 && bh > 0) {
      cairo_new_path(cr_);
      cairo_rectangle(cr_, box.left, box.top, bw, bh);
      cairo_clip(cr_);
      clipped = true;
    }
    if (n > 0) Glyphs(rec, t, n, wide, hasDx ? dxEach : 0, clipped);
    cairo_restore(cr_);
  }

  // Where glyph masks may be copied straight onto the picture's pixels, in
  // pixels: the whole picture when nothing clips, the clip's rectangles
  // when it is made of whole pixels. False when cairo has to draw them (a
  // clip of another shape, a compositing operator other than plain over).
  bool MaskAreas(bool clipped, std::vector<cairo_rectangle_int_t>* areas) {
    cairo_surface_t* target = cairo_get_target(cr_);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 ||
        cairo_get_operator(cr_) != CAIRO_OPERATOR_OVER)
      return false;
    const cairo_rectangle_int_t whole{0, 0, cairo_image_surface_get_width(target),
                                      cairo_image_surface_get_height(target)};
    if (!clipped) {
      areas->push_back(whole);
      return true;
    }
    // cairo gives the clip's rectangles in user space, so the identity is set for the call to have
    // them in pixels. A clip that is not made of rectangles comes back with an error status, which
    // sends the text to cairo's own drawing.
    cairo_matrix_t saved;
    cairo_get_matrix(cr_, &saved);
    Identity();
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
    cairo_set_matrix(cr_, &saved);
    bool ok = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; ok && i < list->num_rectangles; ++i) {
      const cairo_rectangle_t& r = list->rectangles[i];
      const double right = r.x + r.width, bottom = r.y + r.height;
      // Only edges on whole pixels can be honoured by copying: x = 10 with a width of 20.5 ends at
      // 30.5 and is refused. The size limit comes before the conversion to int, which is undefined
      // for values that do not fit. One bad rectangle refuses the whole clip.
      ok = r.x == std::floor(r.x) && r.y == std::floor(r.y) && right == std::floor(right) &&
           bottom == std::floor(bottom) && std::fabs(r.x) < 1e9 && std::fabs(r.y) < 1e9 && std::fabs(right) < 1e9 &&
           std::fabs(bottom) < 1e9;
      if (!ok) break;
      const int l = std::max(whole.x, static_cast<int>(r.x)), t = std::max(whole.y, static_cast<int>(r.y));
      const int rr = std::min(whole.width, static_cast<int>(right)), b = std::min(whole.height, static_cast<int>(bottom));
      // Rectangles wholly outside the picture are dropped. The result may be true with no areas,
      // meaning that no glyph pixel is visible.
      if (l < rr && t < b) areas->push_back({l, t, rr - l, b - t});
    }
    cairo_rectangle_list_destroy(list);
    if (!ok) areas->clear();
    return ok;
  }

  // The glyphs laid over the picture in a colour, inside the areas, as cairo
  // composites a solid colour through a mask (the same rounding). Each
  // glyph is the weighted sum of its masks (up to four: the steps around
  // its origin), given as the range [first, end) of masks, places and
  // weights.
  void CopyMasks(const std::vector<std::shared_ptr<const GlyphMask>>& masks,
                 const std::vector<std::pair<int, int>>& places, const std::vector<double>& weights,
                 const std::vector<std::pair<size_t, size_t>>& glyphs, const std::vector<cairo_rectangle_int_t>& areas,
                 COLORREF color) {
    cairo_surface_t* target = cairo_get_target(cr_);
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    if (!data) return;
    // Swaps a COLORREF's red and blue into cairo's ARGB order and makes it opaque, which Over
    // relies on.
    const uint32_t src = 0xFF000000u | ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    std::vector<uint32_t> sum;  // coverage times 65536, over the glyph's box
    for (const auto& [first, end] : glyphs) {
      // The masks of one glyph can lie a pixel apart, so the sum is kept over the box around all
      // of them. Adding the weighted coverage first and painting once matters: laying each mask
      // over the picture in turn would give another, lighter result.
      int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
      for (size_t k = first; k < end; ++k) {
        const GlyphMask* m = masks[k].get();
        if (!m || m->width == 0) continue;
        x0 = std::min(x0, places[k].first + m->left), y0 = std::min(y0, places[k].second + m->top);
        x1 = std::max(x1, places[k].first + m->left + m->width), y1 = std::max(y1, places[k].second + m->top + m->height);
      }
      if (x0 >= x1 || y0 >= y1) continue;
      const int w = x1 - x0, h = y1 - y0;
      sum.assign(static_cast<size_t>(w) * h, 0);
      for (size_t k = first; k < end; ++k) {
        const GlyphMask* m = masks[k].get();
        if (!m || m->width == 0) continue;
        // Scales a coverage byte to 65536ths with 8 spare bits for rounding. For a weight of 1 it
        // is 65793; full coverage gives 255 * 65793 >> 8 = 65535, and the last step, (65535 * 255
        // + 32768) >> 16, brings back 255. The weights of a glyph add up to 1, so the sum stays
        // within 32 bits.
        const uint32_t weight = static_cast<uint32_t>(std::lround(weights[k] * 65536.0 / 255.0 * 256.0));
        const int mx = places[k].first + m->left - x0, my = places[k].second + m->top - y0;
        for (int y = 0; y < m->height; ++y) {
          const uint8_t* cover = m->coverage.data() + static_cast<size_t>(y) * m->width;
          uint32_t* out = sum.data() + static_cast<size_t>(my + y) * w + mx;
          for (int x = 0; x < m->width; ++x) out[x] += cover[x] * weight >> 8;
        }
      }
      for (const cairo_rectangle_int_t& a : areas) {
        const int l = std::max(x0, a.x), t = std::max(y0, a.y);
        const int r = std::min(x1, a.x + a.width), b = std::min(y1, a.y + a.height);
        for (int y = t; y < b; ++y) {
          const uint32_t* cover = sum.data() + static_cast<size_t>(y - y0) * w + (l - x0);
          auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride) + l;
          for (int x = 0; x < r - l; ++x) Over(row + x, src, std::min<uint32_t>(255, (cover[x] * 255 + 32768) >> 16));
        }
      }
    }
    cairo_surface_mark_dirty(target);
  }

  // Two 8-bit channels (bits 0-7 and 16-23) times an 8-bit factor, each
  // rounded as x * a / 255.
  static uint32_t MulPair(uint32_t pair, uint32_t a) {
    // Each product is at most 65025, and with the rounding terms it stays below 65536, so the
    // lower channel never carries into the upper one. For 200 * 128: 25600 + 128 = 25728, plus
    // 25728 >> 8 = 100 gives 25828, and >> 8 gives 100, as 200 * 128 / 255 does.
    const uint32_t t = pair * a + 0x00800080u;
    return (((t >> 8) & 0x00FF00FFu) + t) >> 8 & 0x00FF00FFu;
  }

  // An opaque colour over a pixel through a coverage value: colour ×
  // cover + pixel × (1 - cover) in every channel, which stays within 255.
  static void Over(uint32_t* dst, uint32_t src, uint32_t cover) {
    if (cover == 0) return;
    if (cover == 0xFF) {
      *dst = src;
      return;
    }
    const uint32_t d = *dst, rest = 0xFF - cover;
    const uint32_t rb = MulPair(src & 0x00FF00FFu, cover) + MulPair(d & 0x00FF00FFu, rest);
    const uint32_t ag = MulPair((src >> 8) & 0x00FF00FFu, cover) + MulPair((d >> 8) & 0x00FF00FFu, rest);
    *dst = rb | (ag << 8);
  }

  // Lays out one run in picture pixels and paints it in two passes, cached masks first and
  // outlines for the rest. Both walk the same advances, so a glyph left to the second pass still
  // lands in its own place. dxEach is 0 without a spacing array, 1 with advances and 2 with pairs.
  // If no face is found for the font, nothing is drawn.
  void Glyphs(const uint8_t* rec, const EMRTEXT& t, size_t n, bool wide, size_t dxEach, bool clipped) {
    GlyphCache& cache = GlyphCache::Get();
    CachedFace face;
    if (!cache.FaceFor(state_.font, &face)) return;
    const FaceMetrics& fm = face.metrics;
    const LOGFONTW& lf = state_.font;
    // The em in logical units: a negative height is the em, a positive one
    // the cell (ascent and descent).
    double em = lf.lfHeight < 0 ? -static_cast<double>(lf.lfHeight)
                : lf.lfHeight > 0 ? lf.lfHeight * fm.unitsPerEm / (fm.ascent + fm.descent)
                                  : 12.0;
    const cairo_matrix_t m = FullMatrix();
    // Logical lengths along x and y, in pixels.
    const double xScale = std::hypot(m.xx, m.yx), yScale = std::hypot(m.xy, m.yy);
    if (!(xScale > 0 && yScale > 0)) return;
    // With lfHeight 20, 2048 units an em and a cell of 2560 units, em is 16 logical units. At a
    // yScale of 1.5 that is 24 pixels, and s is 24 / 2048 pixel for each font unit.
    const double emPx = em * yScale;
    const double s = emPx / fm.unitsPerEm;  // font units to pixels
    // A font of a given character width draws its glyphs that much wider
    // or narrower than the face's own average.
    double widen = 1.0;
    if (lf.lfWidth != 0 && fm.averageWidth > 0) widen = std::fabs(lf.lfWidth) / (fm.averageWidth * em / fm.unitsPerEm);
    widen = std::clamp(widen, 0.05, 20.0);
    // The baseline's direction on the picture (escapement counterclockwise).
    const double angle = lf.lfEscapement / 10.0 * M_PI / 180.0;
    // u points along the baseline and up points away from it, in pixels with y downwards. Without
    // escapement they are (1, 0) and (0, -1); with 900, a quarter turn, they are (0, -1) and (-1,
    // 0), so the text reads upwards.
    const double ux = std::cos(angle), uy = -std::sin(angle);
    const double upx = -std::sin(angle), upy = -std::cos(angle);

    std::vector<uint32_t> codes(n);
    for (size_t i = 0; i < n; ++i)
      codes[i] = wide ? Read<uint16_t>(rec + t.offString + 2 * i) : rec[t.offString + i];
    std::vector<uint32_t> glyphs(n);
    std::vector<std::shared_ptr<const GlyphOutline>> outlines(n);
    for (size_t i = 0; i < n; ++i) {
      glyphs[i] = (t.fOptions & kEtoGlyphIndex) ? codes[i] : cache.GlyphIndex(face.id, codes[i]);
      outlines[i] = cache.Outline(face.id, glyphs[i]);
    }
    // Advances in pixels along the baseline (and across it, with ETO_PDY).
    std::vector<double> advance(n), across(n, 0.0);
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
      if (dxEach) {
        // The spacing is in logical units and needs the scale along x; the font's advance in the
        // other branch is in font units and goes through s and widen instead. A glyph without an
        // outline and without given spacing takes no room.
        advance[i] = Read<LONG>(rec + t.offDx + 4 * dxEach * i) * xScale;
        if (dxEach == 2) across[i] = Read<LONG>(rec + t.offDx + 4 * dxEach * i + 4) * yScale;
      } else {
        advance[i] = outlines[i] ? outlines[i]->advance * s * widen : 0;
      }
      total += advance[i];
    }
    // The reference point on the picture, then the baseline's start.
    POINTL ref = t.ptlReference;
    // With TA_UPDATECP the run starts at the state's current position, and the record's reference
    // point is not used.
    const bool updateCp = state_.textAlign & TA_UPDATECP;
    if (updateCp) ref = state_.current;
    double ox = m.xx * ref.x + m.xy * ref.y + m.x0, oy = m.yx * ref.x + m.yy * ref.y + m.y0;
    // TA_BASELINE covers the bits of all the vertical choices, so it serves as the mask, as
    // TA_CENTER does for the horizontal ones below. For TA_TOP the baseline lies one ascent under
    // the reference point, for TA_BOTTOM one descent above it.
    const UINT vertical = state_.textAlign & TA_BASELINE;
    double lift = 0;  // from the reference point up to the baseline, pixels
    if (vertical == TA_BOTTOM) lift = fm.descent * s;
    if (vertical == TA_TOP) lift = -fm.ascent * s;
    ox += upx * lift;
    oy += upy * lift;
    const UINT horizontal = state_.textAlign & TA_CENTER;
    const double shift = horizontal == TA_CENTER ? -total / 2 : horizontal == TA_RIGHT ? -total : 0;
    ox += ux * shift;
    oy += uy * shift;
    // The current position moves by the run's length, turned back into logical units, so that the
    // next run continues there. Right-aligned text moves it to the left and centred text leaves
    // it.
    if (updateCp && total != 0 && horizontal != TA_CENTER) {
      const double sign = horizontal == TA_RIGHT ? -1 : 1;
      state_.current.x += static_cast<LONG>(std::lround(sign * total / xScale));
    }

    // Each glyph from its cached mask where the clip lets the masks be
    // copied onto the pixels (rectangles of whole pixels, or none); the
    // rest, and every glyph too large for a mask, from its outline.
    Identity();
    std::vector<cairo_rectangle_int_t> areas;
    const bool copyMasks = MaskAreas(clipped, &areas);
    std::vector<GlyphMaskKey> keys;
    std::vector<std::pair<int, int>> places;  // the whole pixel of each key's origin
    std::vector<double> weights;               // each key's share of its glyph
    std::vector<std::pair<size_t, size_t>> ranges;  // each masked glyph's keys
    std::vector<size_t> rangeGlyph;                  // and which glyph it is
    std::vector<bool> keyed(n, false);
    double pos = 0, rise = 0;
    for (size_t i = 0; copyMasks && i < n; ++i) {
      const GlyphOutline* g = outlines[i].get();
      const double gx = ox + ux * pos - upx * rise, gy = oy + uy * pos - upy * rise;
      // The position moves on before the tests below, so glyphs without an outline, such as a
      // space, still take up their width.
      pos += advance[i];
      rise += across[i];
      if (!g || g->ops.empty() || !(std::fabs(gx) < 1e7 && std::fabs(gy) < 1e7)) continue;
      // The steps around the origin and how near it lies to each.
      const double fx = gx * kGlyphStepsX, fy = gy * kGlyphStepsY;
      // Masks exist only for fixed fractions of a pixel, so a glyph is blended from the up to four
      // nearest ones by distance. If there were 4 steps a pixel, gx = 10.3 would give fx = 41.2:
      // step 41 with weight 0.8 and step 42 with 0.2, both in pixel 10, as steps 1 and 2.
      const double sx = std::floor(fx), sy = std::floor(fy);
      const double ax = fx - sx, ay = fy - sy;
      const size_t first = keys.size();
      for (int corner = 0; corner < 4; ++corner) {
        const int dx = corner & 1, dy = corner >> 1;
        const double weight = (dx ? ax : 1 - ax) * (dy ? ay : 1 - ay);
        if (weight < 1.0 / 1024) continue;  // too little to change a pixel
        const double qx = sx + dx, qy = sy + dy;
        // floor, not truncation, keeps the step within a pixel from 0 upwards for origins left of
        // or above the picture too.
        const double px = std::floor(qx / kGlyphStepsX), py = std::floor(qy / kGlyphStepsY);
        GlyphMaskKey k;
        k.face = face.id;
        k.glyph = glyphs[i];
        k.xx = s * widen * ux, k.yx = s * widen * uy, k.xy = s * upx, k.yy = s * upy;
        k.stepX = static_cast<int>(qx - px * kGlyphStepsX), k.stepY = static_cast<int>(qy - py * kGlyphStepsY);
        keys.push_back(k);
        places.emplace_back(static_cast<int>(px), static_cast<int>(py));
        weights.push_back(weight);
      }
      // Leaving out tiny weights makes the sum fall short of 1, so the rest are scaled up again
      // and full coverage stays full. The largest of the four is at least 1/4, so share cannot be
      // 0.
      double share = 0;
      for (size_t k = first; k < keys.size(); ++k) share += weights[k];
      for (size_t k = first; k < keys.size(); ++k) weights[k] /= share;
      ranges.emplace_back(first, keys.size());
      rangeGlyph.push_back(i);
    }
    // All masks of the run are asked for in one call; the answer runs parallel to keys, places and
    // weights.
    std::vector<std::shared_ptr<const GlyphMask>> masks;
    if (!keys.empty()) cache.Masks(keys, &masks);
    // A glyph whose masks could all be had is drawn from them; one of them
    // missing (too large for a mask), from its outline.
    size_t kept = 0;
    for (size_t r = 0; r < ranges.size(); ++r) {
      const auto [first, end] = ranges[r];
      bool all = true;
      for (size_t k = first; k < end; ++k) all = all && masks[k];
      if (!all) continue;
      keyed[rangeGlyph[r]] = true;
      // Usable ranges are moved to the front in place. kept never passes r, so no range is
      // overwritten before it has been read.
      ranges[kept++] = ranges[r];
    }
    ranges.resize(kept);
    if (!ranges.empty()) CopyMasks(masks, places, weights, ranges, areas, state_.textColor);
    cairo_new_path(cr_);
    pos = 0, rise = 0;
    for (size_t i = 0; i < n; ++i) {
      const GlyphOutline* g = outlines[i].get();
      const bool masked = keyed[i];
      if (g && !g->ops.empty() && !masked) {
        const double gx = ox + ux * pos - upx * rise, gy = oy + uy * pos - upy * rise;
        cairo_matrix_t gm;
        // Font outlines have y upwards, so their y axis is mapped onto the up vector and needs no
        // separate flip. The translation is the glyph's origin, worked out just as in the mask
        // pass.
        cairo_matrix_init(&gm, s * widen * ux, s * widen * uy, s * upx, s * upy, gx, gy);
        cairo_set_matrix(cr_, &gm);
        size_t c = 0;
        for (const GlyphOutline::Op op : g->ops) {
          const double* p = g->coords.data() + c;
          // The operations and their numbers are stored apart: c moves on by 2 for a move or a
          // line and by 6 for a curve, and a close uses none.
          switch (op) {
            case GlyphOutline::kMove: cairo_move_to(cr_, p[0], p[1]), c += 2; break;
            case GlyphOutline::kLine: cairo_line_to(cr_, p[0], p[1]), c += 2; break;
            case GlyphOutline::kCubic: cairo_curve_to(cr_, p[0], p[1], p[2], p[3], p[4], p[5]), c += 6; break;
            case GlyphOutline::kClose: cairo_close_path(cr_); break;
          }
        }
      }
      pos += advance[i];
      rise += across[i];
    }
    Identity();
    if (lf.lfUnderline || lf.lfStrikeOut) {
      // A bar along the run, under the baseline or through the middle.
      const double thickness = std::max(1.0, emPx / 18);
      const double offsets[2] = {lf.lfUnderline ? -emPx * 0.12 : 1e9, lf.lfStrikeOut ? emPx * 0.28 : 1e9};
      for (const double o : offsets) {
        if (o > 1e8) continue;
        const double bx = ox + upx * o, by = oy + upy * o;
        cairo_move_to(cr_, bx, by);
        cairo_line_to(cr_, bx + ux * total, by + uy * total);
        cairo_line_to(cr_, bx + ux * total - upx * thickness, by + uy * total - upy * thickness);
        cairo_line_to(cr_, bx - upx * thickness, by - upy * thickness);
        cairo_close_path(cr_);
      }
    }
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    SetColor(state_.textColor);
    cairo_fill(cr_);
  }

  // Carries out one record. Offsets count from the record's start, where type and size take 8
  // bytes, so the first field is at 8. s refers to the live state, and assigning to it changes
  // what later records draw with.
  void Record(DWORD type, const uint8_t* rec, size_t size) {
    PlayState& s = state_;
    switch (type) {
      case EMR_POLYGON:
      case EMR_POLYLINE:
      case EMR_POLYBEZIER:
      case EMR_POLYLINETO:
      case EMR_POLYBEZIERTO: Poly<POINTL>(rec, type); break;
      case EMR_POLYGON16:
      case EMR_POLYLINE16:
      case EMR_POLYBEZIER16:
      case EMR_POLYLINETO16:
      case EMR_POLYBEZIERTO16: Poly<POINTS>(rec, type); break;
      case EMR_POLYPOLYGON: PolyPoly<POINTL>(rec, true); break;
      case EMR_POLYPOLYLINE: PolyPoly<POINTL>(rec, false); break;
      case EMR_POLYPOLYGON16: PolyPoly<POINTS>(rec, true); break;
      case EMR_POLYPOLYLINE16: PolyPoly<POINTS>(rec, false); break;
      case EMR_RECTANGLE:
      case EMR_ELLIPSE:
      case EMR_ROUNDRECT: Shape(rec, type); break;
      case EMR_MOVETOEX:
        s.current = Read<POINTL>(rec + 8);
        // Within a path bracket a move also starts a new figure; outside one the state's position
        // is enough, as the drawing records begin their own path.
        if (inPath_ && Logical()) cairo_move_to(cr_, s.current.x, s.current.y);
        break;
      case EMR_LINETO: {
        const POINTL to = Read<POINTL>(rec + 8);
        if (Logical()) {
          if (!inPath_) {
            cairo_new_path(cr_);
            cairo_move_to(cr_, s.current.x, s.current.y);
          } else if (!cairo_has_current_point(cr_)) {
            cairo_move_to(cr_, s.current.x, s.current.y);
          }
          cairo_line_to(cr_, to.x, to.y);
          FillStroke(false, true);
        }
        // The position moves even if the transform could not be set, so later lines start where
        // they should.
        s.current = to;
        break;
      }
      case EMR_SETWINDOWEXTEX: s.windowExt = Read<SIZEL>(rec + 8); break;
      case EMR_SETWINDOWORGEX: s.windowOrg = Read<POINTL>(rec + 8); break;
      case EMR_SETVIEWPORTEXTEX: s.viewportExt = Read<SIZEL>(rec + 8); break;
      case EMR_SETVIEWPORTORGEX: s.viewportOrg = Read<POINTL>(rec + 8); break;
      case EMR_SCALEWINDOWEXTEX:
      case EMR_SCALEVIEWPORTEXTEX: {
        const LONG xNum = Read<LONG>(rec + 8), xDen = Read<LONG>(rec + 12), yNum = Read<LONG>(rec + 16),
                   yDen = Read<LONG>(rec + 20);
        if (xDen == 0 || yDen == 0) break;
        SIZEL& e = type == EMR_SCALEWINDOWEXTEX ? s.windowExt : s.viewportExt;
        // The product is made in 64 bits, since an extent and a numerator of 100000 each would
        // already overflow a LONG. A zero denominator skips the record before this.
        e.cx = static_cast<LONG>(static_cast<int64_t>(e.cx) * xNum / xDen);
        e.cy = static_cast<LONG>(static_cast<int64_t>(e.cy) * yNum / yDen);
        break;
      }
      case EMR_SETMAPMODE: s.mapMode = static_cast<int>(Read<DWORD>(rec + 8)); break;
      case EMR_SETWORLDTRANSFORM: s.world = Read<XFORM>(rec + 8); break;
      case EMR_MODIFYWORLDTRANSFORM: {
        const XFORM x = Read<XFORM>(rec + 8);
        const DWORD mode = Read<DWORD>(rec + 8 + sizeof(XFORM));
        if (mode == MWT_IDENTITY) s.world = XFORM{1, 0, 0, 1, 0, 0};
        if (mode == MWT_SET) s.world = x;
        // The mode decides on which side the record's matrix stands. The order counts because
        // matrix products do not commute: scaling and then moving is not the same as moving and
        // then scaling.
        if (mode == MWT_LEFTMULTIPLY) s.world = lw::gdi::ComposeXform(x, s.world);
        if (mode == MWT_RIGHTMULTIPLY) s.world = lw::gdi::ComposeXform(s.world, x);
        break;
      }
      case EMR_SETTEXTCOLOR: s.textColor = Read<COLORREF>(rec + 8); break;
      case EMR_SETBKCOLOR: s.bkColor = Read<COLORREF>(rec + 8); break;
      case EMR_SETBKMODE: s.bkMode = static_cast<int>(Read<DWORD>(rec + 8)); break;
      case EMR_SETTEXTALIGN: s.textAlign = Read<DWORD>(rec + 8); break;
      case EMR_SETPOLYFILLMODE: s.polyFillMode = static_cast<int>(Read<DWORD>(rec + 8)); break;
      case EMR_SETROP2: s.rop2 = static_cast<int>(Read<DWORD>(rec + 8)); break;
      case EMR_SAVEDC:
        // The two saves belong together: saved_ keeps the GDI values and cairo keeps the clip.
        // EMR_RESTOREDC undoes them in pairs.
        saved_.push_back(s);
        cairo_save(cr_);
        break;
      case EMR_RESTOREDC: {
        const LONG which = Read<LONG>(rec + 8);
        size_t keep = saved_.size();
        // A negative number counts back from the newest state, a positive one names a state from
        // the first. With three saved, -1 keeps two and restores the newest, while 1 keeps none
        // and ends at the first. A number out of range keeps all, so nothing happens. The widening
        // lets the lowest LONG be negated without overflow.
        if (which < 0 && static_cast<size_t>(-static_cast<int64_t>(which)) <= saved_.size()) keep = saved_.size() + which;
        if (which > 0 && static_cast<size_t>(which) <= saved_.size()) keep = static_cast<size_t>(which) - 1;
        while (saved_.size() > keep) {
          s = saved_.back();
          saved_.pop_back();
          cairo_restore(cr_);
        }
        break;
      }
      case EMR_SELECTOBJECT: Select(Read<DWORD>(rec + 8)); break;
      case EMR_DELETEOBJECT:
        // Only the slot is emptied; a copy that is already selected or saved goes on working.
        if (Object* o = Slot(Read<DWORD>(rec + 8))) *o = Object{};
        break;
      case EMR_CREATEPEN:
        if (Object* o = Slot(Read<DWORD>(rec + 8))) {
          const auto lp = Read<LOGPEN>(rec + 12);
          *o = Object{};
          o->kind = Object::kPen;
          o->pen = PenState{(lp.lopnStyle & PS_STYLE_MASK) == PS_NULL, static_cast<double>(lp.lopnWidth.x),
                            lp.lopnColor, lp.lopnStyle};
        }
        break;
      case EMR_EXTCREATEPEN:
        if (Object* o = Slot(Read<DWORD>(rec + 8))) {
          const auto lp = Read<EXTLOGPEN32>(rec + 28);
          *o = Object{};
          o->kind = Object::kPen;
          // Only a geometric pen has its width in logical units. A cosmetic one gets width 0,
          // which StrokeCurrent draws one pixel wide at any scale.
          o->pen = PenState{(lp.elpPenStyle & PS_STYLE_MASK) == PS_NULL || lp.elpBrushStyle == BS_NULL,
                            (lp.elpPenStyle & PS_GEOMETRIC) ? static_cast<double>(lp.elpWidth) : 0.0, lp.elpColor,
                            lp.elpPenStyle};
        }
        break;
      case EMR_CREATEBRUSHINDIRECT:
        if (Object* o = Slot(Read<DWORD>(rec + 8))) {
          const auto lb = Read<LOGBRUSH32>(rec + 12);
          *o = Object{};
          o->kind = Object::kBrush;
          o->brush.kind = lb.lbStyle == BS_NULL      ? BrushState::kNull
                          : lb.lbStyle == BS_HATCHED ? BrushState::kHatched
                                                     : BrushState::kSolid;
          o->brush.color = lb.lbColor;
        }
        break;
      case EMR_CREATEMONOBRUSH:
      case EMR_CREATEDIBPATTERNBRUSHPT:
        if (Object* o = Slot(Read<DWORD>(rec + 8))) {
          const auto b = Read<EMRCREATEMONOBRUSH>(rec);
          *o = Object{};
          o->kind = Object::kBrush;
          o->brush.kind = BrushState::kPattern;
          o->brush.pattern = RecordDib(rec, size, b.offBmi, b.cbBmi, b.offBits, b.cbBits,
                                       type == EMR_CREATEMONOBRUSH ? DIB_RGB_COLORS : b.iUsage, false, false);
          // If the bitmap cannot be decoded, the brush becomes a solid one in the default colour
          // of BrushState, white.
          if (!o->brush.pattern) o->brush.kind = BrushState::kSolid;
        }
        break;
      case EMR_EXTCREATEFONTINDIRECTW:
        if (Object* o = Slot(Read<DWORD>(rec + 8))) {
          *o = Object{};
          o->kind = Object::kFont;
          // A record may hold less than a whole LOGFONTW; what it lacks stays zero from the reset
          // above. The face name is then ended by force, as the bytes from the file need not
          // contain a terminator.
          if (size > 12) std::memcpy(&o->font, rec + 12, std::min(sizeof(LOGFONTW), size - 12));
          o->font.lfFaceName[LF_FACESIZE - 1] = 0;
        }
        break;
      case EMR_BEGINPATH:
        // From here until the end of the bracket, shapes gather in cairo's current path and
        // FillStroke returns without painting.
        inPath_ = true;
        Identity();
        cairo_new_path(cr_);
        break;
      case EMR_ENDPATH:
        if (inPath_) KeepPath();
        inPath_ = false;
        break;
      case EMR_ABORTPATH:
        inPath_ = false;
        cairo_new_path(cr_);
        if (path_) cairo_path_destroy(path_);
        path_ = nullptr;
        break;
      case EMR_CLOSEFIGURE:
        if (inPath_ && cairo_has_current_point(cr_)) cairo_close_path(cr_);
        break;
      case EMR_FILLPATH:
      case EMR_STROKEPATH:
      case EMR_STROKEANDFILLPATH:
        // Of the three records only EMR_STROKEANDFILLPATH passes both tests. Painting relies on
        // the bracket having ended, since FillStroke does nothing while inPath_ is set. The kept
        // path is used up even if it could not be drawn.
        if (RestorePath()) FillStroke(type != EMR_STROKEPATH, type != EMR_FILLPATH);
        cairo_new_path(cr_);
        if (path_) cairo_path_destroy(path_);
        path_ = nullptr;
        break;
      case EMR_SELECTCLIPPATH:
        if (RestorePath()) {
          // The old clip is dropped for RGN_COPY before the new one is set, as cairo_clip can only
          // narrow what is there.
          if (Read<DWORD>(rec + 8) == RGN_COPY) cairo_reset_clip(cr_);
          cairo_set_fill_rule(cr_, s.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
          cairo_clip(cr_);
          s.clipped = true;
        }
        if (path_) cairo_path_destroy(path_);
        path_ = nullptr;
        break;
      case EMR_INTERSECTCLIPRECT: ClipRect(Read<RECTL>(rec + 8), false); break;
      case EMR_EXCLUDECLIPRECT: ClipRect(Read<RECTL>(rec + 8), true); break;
      case EMR_EXTSELECTCLIPRGN: ClipRegion(rec, size); break;
      case EMR_EXTTEXTOUTW: Text(rec, size, true); break;
      case EMR_EXTTEXTOUTA: Text(rec, size, false); break;
      case EMR_BITBLT:
      case EMR_STRETCHBLT:
      case EMR_ALPHABLEND:
      case EMR_TRANSPARENTBLT: Blit(rec, size, type); break;
      case EMR_STRETCHDIBITS: StretchDibits(rec, size); break;
      case EMR_SETDIBITSTODEVICE: SetDibitsToDevice(rec, size); break;
      case EMR_GRADIENTFILL: GradientFill(rec, size); break;
      default: break;  // records that draw nothing a thumbnail shows
    }
  }

 public:
  // A path that was ended but never painted, dropped or used as a clip is still held here.
  ~EmfPlayer() {
    if (path_) cairo_path_destroy(path_);
  }

 private:
  const lw::metafile::EmfFile& file_;
  cairo_t* cr_;
  cairo_matrix_t device_;  // reference-device pixels to the picture's pixels
  // The reference device's resolution, for the mapping modes with fixed metric or inch units.
  double pixelsPerMm100X_ = 0, pixelsPerMm100Y_ = 0;
  PlayState state_;
  // Has one entry for each cairo_save made by EMR_SAVEDC; entries left at the end of the picture
  // go with the player.
  std::vector<PlayState> saved_;
  std::vector<Object> objects_;
  bool inPath_ = false;
  // The finished path in picture pixels, owned; null when there is none.
  cairo_path_t* path_ = nullptr;
};

}  // namespace

// A frame of 2540 by 1270 gives 96 by 48 pixels. If either edge rounds to less than one pixel,
// both come from the bounds, whose edges are inclusive. False leaves width and height unset.
bool MetafilePixelSize(const std::vector<uint8_t>& emf, UINT* width, UINT* height) {
  ENHMETAHEADER h;
  if (!ReadHeader(emf, &h)) return false;
  double w = std::round((static_cast<double>(h.rclFrame.right) - h.rclFrame.left) * 96.0 / 2540.0);
  double hh = std::round((static_cast<double>(h.rclFrame.bottom) - h.rclFrame.top) * 96.0 / 2540.0);
  if (!(w >= 1 && hh >= 1)) {
    w = static_cast<double>(h.rclBounds.right) - h.rclBounds.left + 1;
    hh = static_cast<double>(h.rclBounds.bottom) - h.rclBounds.top + 1;
  }
  if (!(w >= 1 && hh >= 1)) return false;
  const double edge = std::max(w, hh);
  if (edge > kMaxRasterEdge) {
    // An edge of 20000 gives s = 8192 / 20000 = 0.4096, so 20000 by 10000 becomes 8192 by 4096.
    // The lower limit of 1 keeps a long thin picture from losing its short side altogether.
    const double s = kMaxRasterEdge / edge;
    w = std::max(1.0, std::round(w * s));
    hh = std::max(1.0, std::round(hh * s));
  }
  *width = static_cast<UINT>(w);
  *height = static_cast<UINT>(hh);
  return true;
}

bool RasterizeEmf(const std::vector<uint8_t>& emf, UINT width, UINT height, Pixels* out) {
  if (width == 0 || height == 0 || width > kMaxRasterEdge || height > kMaxRasterEdge) return false;
  // cairo draws straight into the result's pixels, which start opaque white:
  // one buffer of the picture's size, never a second one to copy from. An
  // ARGB32 row of cairo's is exactly the width's 32-bit values.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  if (stride != static_cast<int>(width) * 4) return false;
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<ARGB> argb = PooledPixels(count);
  argb.assign(count, 0xFFFFFFFFu);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(argb.data()), CAIRO_FORMAT_ARGB32,
                                          static_cast<int>(width), static_cast<int>(height), stride);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    const std::shared_ptr<const lw::metafile::EmfFile> file = lw::metafile::ParseEmf(emf.data(), emf.size());
    ok = file != nullptr;
    if (ok) {
      cairo_t* cr = cairo_create(surface);
      // The player is a temporary, so it is gone before its context is destroyed. Its result is
      // not asked for: a picture that stops early through a cairo error still counts, with what
      // was drawn so far.
      EmfPlayer(*file, cr, width, height).Play();
      cairo_destroy(cr);
    }
    cairo_surface_flush(surface);
  }
  // The surface draws into argb's memory without owning it, so it has to be finished with before
  // the buffer is handed to out. On failure out is left untouched.
  cairo_surface_destroy(surface);
  if (!ok) return false;
  // Over opaque white every pixel is opaque, so the premultiplied values are
  // the colours themselves.
  for (ARGB& pixel : argb) pixel |= 0xFF000000u;
  out->width = width;
  out->height = height;
  out->hasAlpha = false;
  out->argb = std::move(argb);
  return true;
}

bool MetafileFileToEmf(const std::vector<uint8_t>& file, std::vector<uint8_t>* emf) {
  const FileKind kind = SniffKind(file.data(), file.size());
  if (kind == FileKind::Emf) return ValidatedEmf(file, emf);
  if (kind != FileKind::Wmf) return false;
  const uint8_t* data = file.data();
  size_t size = file.size();
  METAFILEPICT pict{};
  const METAFILEPICT* picture = nullptr;
  if (size >= kPlaceableHeaderSize && Le32(data) == kPlaceableKey) {
    // The placeable header gives the picture's size; the rest is the WMF.
    const int left = Le16s(data + 6), top = Le16s(data + 8), right = Le16s(data + 10), bottom = Le16s(data + 12);
    // Units per inch are read unsigned, unlike the corners. With corners 0 and 1440 and 1440 units
    // per inch, the extent is 1440 * 2540 / 1440 = 2540, one inch in 0.01 mm. When it is 0 no size
    // can be worked out, and the converter gets a null picture.
    const int inch = static_cast<uint16_t>(data[14] | (data[15] << 8));
    if (inch != 0) {
      pict.mm = MM_ANISOTROPIC;
      pict.xExt = MulDiv(right - left, 2540, inch);
      pict.yExt = MulDiv(bottom - top, 2540, inch);
      picture = &pict;
    }
    data += kPlaceableHeaderSize;
    size -= kPlaceableHeaderSize;
  }
  std::vector<uint8_t> converted = lw::metafile::ConvertWmfToEmf(data, size, picture);
  if (converted.empty()) return false;
  // The converter's result goes through the same acceptance as an EMF from a file, so both ways
  // give bytes the metafile module has taken.
  return ValidatedEmf(std::move(converted), emf);
}

bool RasterizeMetafileFile(const std::vector<uint8_t>& file, Pixels* out) {
  std::vector<uint8_t> emf;
  UINT w, h;
  // Each step needs what the one before it produced, and the first failure ends the chain, so w
  // and h are not read unless they were set.
  return MetafileFileToEmf(file, &emf) && MetafilePixelSize(emf, &w, &h) && RasterizeEmf(emf, w, h, out);
}

}  // namespace Gdiplus::detail
