// Builds enhanced metafiles byte by byte for tests: a header, records of the
// common types with correct sizes and offsets, and the closing EOF record.
// Independent of the platform headers, so every test folder can use it.
// Field order and sizes follow the published EMF record layouts; raw records
// let a test write anything else, damaged records included.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct EmfRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct EmfPoint {
  int32_t x = 0, y = 0;
};
struct EmfXform {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

// Little-endian byte writer shared by the metafile builders.
class ByteWriter {
 public:
  ByteWriter& u8(uint8_t v);
  ByteWriter& u16(uint16_t v);
  ByteWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  ByteWriter& u32(uint32_t v);
  ByteWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  ByteWriter& f32(float v);
  ByteWriter& rect(const EmfRect& r);
  ByteWriter& point(const EmfPoint& p);
  ByteWriter& bytes(const void* p, size_t n);
  ByteWriter& bytes(const std::vector<uint8_t>& v) { return bytes(v.data(), v.size()); }
  ByteWriter& zeros(size_t n);
  ByteWriter& pad(size_t multiple);  // zero bytes up to a multiple of `multiple`
  size_t size() const { return b_.size(); }
  void put_u32(size_t at, uint32_t v);
  void put_u16(size_t at, uint16_t v);
  std::vector<uint8_t>& data() { return b_; }
  const std::vector<uint8_t>& data() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

// A packed device-independent bitmap: BITMAPINFOHEADER, colour table, bits.
struct Dib {
  std::vector<uint8_t> info;  // header and colour table
  std::vector<uint8_t> bits;
};
// A bottom-up BI_RGB DIB. `rows` gives each pixel of the top row first as
// 0x00RRGGBB for 24 and 32 bits, or as a palette index for 1, 4 and 8 bits;
// palette entries are 0x00RRGGBB.
Dib make_dib(int width, int height, int bit_count, const std::vector<uint32_t>& pixels,
             const std::vector<uint32_t>& palette = {});

// Logical font fields of an EMR_EXTCREATEFONTINDIRECTW record.
struct EmfFont {
  int32_t height = -16;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 400;
  uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 0;
  uint8_t out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
  std::u16string face = u"Arial";
};

class EmfBuilder {
 public:
  // Record types, as the published format numbers them.
  enum Type : uint32_t {
    kHeader = 1, kPolyBezier = 2, kPolygon = 3, kPolyline = 4, kPolyBezierTo = 5,
    kPolylineTo = 6, kPolyPolyline = 7, kPolyPolygon = 8, kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10, kSetViewportExtEx = 11, kSetViewportOrgEx = 12,
    kSetBrushOrgEx = 13, kEof = 14, kSetPixelV = 15, kSetMapperFlags = 16, kSetMapMode = 17,
    kSetBkMode = 18, kSetPolyFillMode = 19, kSetRop2 = 20, kSetStretchBltMode = 21,
    kSetTextAlign = 22, kSetColorAdjustment = 23, kSetTextColor = 24, kSetBkColor = 25,
    kOffsetClipRgn = 26, kMoveToEx = 27, kSetMetaRgn = 28, kExcludeClipRect = 29,
    kIntersectClipRect = 30, kScaleViewportExtEx = 31, kScaleWindowExtEx = 32, kSaveDC = 33,
    kRestoreDC = 34, kSetWorldTransform = 35, kModifyWorldTransform = 36, kSelectObject = 37,
    kCreatePen = 38, kCreateBrushIndirect = 39, kDeleteObject = 40, kAngleArc = 41,
    kEllipse = 42, kRectangle = 43, kRoundRect = 44, kArc = 45, kChord = 46, kPie = 47,
    kSelectPalette = 48, kCreatePalette = 49, kSetPaletteEntries = 50, kResizePalette = 51,
    kRealizePalette = 52, kExtFloodFill = 53, kLineTo = 54, kArcTo = 55, kPolyDraw = 56,
    kSetArcDirection = 57, kSetMiterLimit = 58, kBeginPath = 59, kEndPath = 60,
    kCloseFigure = 61, kFillPath = 62, kStrokeAndFillPath = 63, kStrokePath = 64,
    kFlattenPath = 65, kWidenPath = 66, kSelectClipPath = 67, kAbortPath = 68,
    kGdiComment = 70, kFillRgn = 71, kFrameRgn = 72, kInvertRgn = 73, kPaintRgn = 74,
    kExtSelectClipRgn = 75, kBitBlt = 76, kStretchBlt = 77, kMaskBlt = 78, kPlgBlt = 79,
    kSetDIBitsToDevice = 80, kStretchDIBits = 81, kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83, kExtTextOutW = 84, kPolyBezier16 = 85, kPolygon16 = 86,
    kPolyline16 = 87, kPolyBezierTo16 = 88, kPolylineTo16 = 89, kPolyPolyline16 = 90,
    kPolyPolygon16 = 91, kPolyDraw16 = 92, kCreateMonoBrush = 93,
    kCreateDIBPatternBrushPt = 94, kExtCreatePen = 95, kPolyTextOutA = 96,
    kPolyTextOutW = 97, kSetIcmMode = 98, kSmallTextOut = 108, kAlphaBlend = 114,
    kSetLayout = 115, kTransparentBlt = 116, kGradientFill = 118,
    kSetTextJustification = 120,
  };

  EmfBuilder();

  // Header fields. The handle count defaults to one more than the highest
  // object index the records use; set_handle_count overrides it.
  EmfBuilder& set_bounds(EmfRect r) { bounds_ = r; return *this; }
  EmfBuilder& set_frame(EmfRect r) { frame_ = r; return *this; }
  EmfBuilder& set_device(int32_t px_x, int32_t px_y, int32_t mm_x, int32_t mm_y);
  // The device's size in micrometres, when not its millimetres times 1000.
  EmfBuilder& set_micrometres(int32_t um_x, int32_t um_y) {
    um_x_ = um_x;
    um_y_ = um_y;
    return *this;
  }
  EmfBuilder& set_handle_count(uint16_t n) { handles_override_ = n; return *this; }
  EmfBuilder& set_description(std::u16string d) { description_ = std::move(d); return *this; }
  // Leave out the closing EOF record (for truncated files).
  EmfBuilder& without_eof() { eof_ = false; return *this; }

  // A record of the given type whose body is the given 32-bit fields.
  EmfBuilder& record(uint32_t type, std::initializer_list<uint32_t> fields = {});
  // A record whose body is the given bytes (padded to four bytes).
  EmfBuilder& record_bytes(uint32_t type, const std::vector<uint8_t>& body);
  // A record with a size field that need not match its body (damaged files).
  EmfBuilder& record_with_size(uint32_t type, uint32_t size_field, const std::vector<uint8_t>& body);

  // State records.
  EmfBuilder& set_map_mode(int32_t mode) { return record(kSetMapMode, {u(mode)}); }
  EmfBuilder& set_window_org(int32_t x, int32_t y) { return record(kSetWindowOrgEx, {u(x), u(y)}); }
  EmfBuilder& set_window_ext(int32_t cx, int32_t cy) { return record(kSetWindowExtEx, {u(cx), u(cy)}); }
  EmfBuilder& set_viewport_org(int32_t x, int32_t y) { return record(kSetViewportOrgEx, {u(x), u(y)}); }
  EmfBuilder& set_viewport_ext(int32_t cx, int32_t cy) { return record(kSetViewportExtEx, {u(cx), u(cy)}); }
  EmfBuilder& scale_window_ext(int32_t xn, int32_t xd, int32_t yn, int32_t yd) {
    return record(kScaleWindowExtEx, {u(xn), u(xd), u(yn), u(yd)});
  }
  EmfBuilder& set_world_transform(const EmfXform& x);
  EmfBuilder& modify_world_transform(const EmfXform& x, uint32_t mode);
  EmfBuilder& save_dc() { return record(kSaveDC); }
  EmfBuilder& restore_dc(int32_t relative) { return record(kRestoreDC, {u(relative)}); }
  EmfBuilder& set_text_color(uint32_t c) { return record(kSetTextColor, {c}); }
  EmfBuilder& set_bk_color(uint32_t c) { return record(kSetBkColor, {c}); }
  EmfBuilder& set_bk_mode(uint32_t m) { return record(kSetBkMode, {m}); }
  EmfBuilder& set_text_align(uint32_t a) { return record(kSetTextAlign, {a}); }
  EmfBuilder& set_poly_fill_mode(uint32_t m) { return record(kSetPolyFillMode, {m}); }
  EmfBuilder& set_text_justification(int32_t extra, int32_t count) {
    return record(kSetTextJustification, {u(extra), u(count)});
  }

  // Objects. Indexes are handle-table indexes (1 and up); stock objects are
  // selected with select_stock.
  EmfBuilder& create_pen(uint32_t ih, uint32_t style, int32_t width, uint32_t color);
  EmfBuilder& create_brush(uint32_t ih, uint32_t style, uint32_t color, uint32_t hatch = 0);
  EmfBuilder& ext_create_font(uint32_t ih, const EmfFont& f);
  EmfBuilder& ext_create_pen(uint32_t ih, uint32_t style, uint32_t width, uint32_t brush_style,
                             uint32_t color, const std::vector<uint32_t>& dashes = {});
  EmfBuilder& create_palette(uint32_t ih, const std::vector<uint32_t>& entries);
  EmfBuilder& create_mono_brush(uint32_t ih, const Dib& dib);
  EmfBuilder& create_dib_pattern_brush(uint32_t ih, const Dib& dib, uint32_t usage = 0);
  EmfBuilder& select_object(uint32_t ih) { note_handle(ih); return record(kSelectObject, {ih}); }
  EmfBuilder& select_stock(uint32_t stock) { return record(kSelectObject, {0x80000000u | stock}); }
  EmfBuilder& delete_object(uint32_t ih) { note_handle(ih); return record(kDeleteObject, {ih}); }
  EmfBuilder& select_palette(uint32_t ih) { note_handle(ih); return record(kSelectPalette, {ih}); }

  // Drawing.
  EmfBuilder& move_to(int32_t x, int32_t y) { return record(kMoveToEx, {u(x), u(y)}); }
  EmfBuilder& line_to(int32_t x, int32_t y) { return record(kLineTo, {u(x), u(y)}); }
  EmfBuilder& rectangle(EmfRect r) { return record(kRectangle, {u(r.left), u(r.top), u(r.right), u(r.bottom)}); }
  EmfBuilder& ellipse(EmfRect r) { return record(kEllipse, {u(r.left), u(r.top), u(r.right), u(r.bottom)}); }
  // Point-list records with 32-bit (poly) or 16-bit (poly16) points; the
  // type picks the figure (kPolyline, kPolygon16, ...).
  EmfBuilder& poly(uint32_t type, const std::vector<EmfPoint>& pts);
  EmfBuilder& poly16(uint32_t type, const std::vector<EmfPoint>& pts);
  EmfBuilder& poly_poly(uint32_t type, const std::vector<std::vector<EmfPoint>>& polys);
  EmfBuilder& poly_poly16(uint32_t type, const std::vector<std::vector<EmfPoint>>& polys);

  // Text. An empty dx writes no spacing array (offDx 0).
  struct Text {
    int32_t x = 0, y = 0;
    uint32_t options = 0;
    EmfRect rect{};
    std::vector<int32_t> dx;
    uint32_t graphics_mode = 1;
    float ex_scale = 0, ey_scale = 0;
  };
  EmfBuilder& ext_text_out_w(const Text& t, std::u16string_view s);
  EmfBuilder& ext_text_out_w(int32_t x, int32_t y, std::u16string_view s, std::vector<int32_t> dx = {});
  EmfBuilder& ext_text_out_a(const Text& t, std::string_view bytes);
  // EMR_SMALLTEXTOUT: 16-bit characters when options has 0x100, else 8-bit;
  // a clipping rectangle is written unless options has 0x100.
  EmfBuilder& small_text_out(int32_t x, int32_t y, uint32_t options, std::u16string_view s,
                             EmfRect clip = {});

  // Bitmaps. The DIB is copied into the record after the fixed fields.
  EmfBuilder& stretch_dibits(EmfRect dest, EmfRect src, const Dib& dib, uint32_t rop = 0x00CC0020);
  EmfBuilder& bit_blt(EmfRect dest, uint32_t rop, const Dib* dib = nullptr);

  // Regions, given as lists of rectangles.
  static std::vector<uint8_t> rgn_data(const std::vector<EmfRect>& rects);
  EmfBuilder& ext_select_clip_rgn(uint32_t mode, const std::vector<EmfRect>& rects);
  EmfBuilder& fill_rgn(uint32_t ih_brush, const std::vector<EmfRect>& rects);
  EmfBuilder& intersect_clip_rect(EmfRect r) {
    return record(kIntersectClipRect, {u(r.left), u(r.top), u(r.right), u(r.bottom)});
  }

  // Comments: raw data, and an EMF+ comment holding the given EMF+ records
  // (each a type word, flags word, then its data).
  EmfBuilder& comment(const std::vector<uint8_t>& data);
  EmfBuilder& emf_plus_comment(const std::vector<uint8_t>& emf_plus_records);
  // An EMF+ header record (dual when `dual`), as the first comment of a file.
  static std::vector<uint8_t> emf_plus_header(bool dual);

  // The finished file. Counts and sizes in the header are filled in.
  std::vector<uint8_t> build() const;
  size_t record_count() const { return count_; }

 private:
  static uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
  void note_handle(uint32_t ih) {
    if (!(ih & 0x80000000u) && ih + 1 > max_handle_) max_handle_ = ih + 1;
  }
  EmfBuilder& emit(ByteWriter& rec);  // fills in the size, pads, appends
  static ByteWriter begin(uint32_t type);

  EmfRect bounds_{0, 0, 99, 99};
  EmfRect frame_{0, 0, 2645, 2645};
  int32_t dev_x_ = 1920, dev_y_ = 1080, mm_x_ = 508, mm_y_ = 286;
  std::optional<int32_t> um_x_, um_y_;
  uint32_t handles_override_ = 0;
  uint32_t max_handle_ = 1;
  std::u16string description_;
  bool eof_ = true;
  std::vector<uint8_t> records_;
  size_t count_ = 0;
};

}  // namespace testsupport
