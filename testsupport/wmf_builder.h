// Builds Windows metafiles byte by byte for tests: an optional placeable
// header, the 18-byte metafile header, records of the common functions with
// their parameters in file order, embedded-EMF comment pieces, and the
// closing record. Independent of the platform headers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/emf_builder.h"

namespace testsupport {

// One META_ESCAPE_ENHANCED_METAFILE ("WMFC") piece, every field explicit so
// a test can damage any of them.
struct WmfcPiece {
  uint32_t comment_type = 1;
  uint32_t version = 0x00010000;
  uint16_t checksum = 0;
  uint32_t flags = 0;
  uint32_t record_count = 1;      // pieces in all
  uint32_t remaining_bytes = 0;   // bytes of the EMF after this piece
  uint32_t total_size = 0;        // size of the whole EMF
  std::vector<uint8_t> data;      // this piece's share of the EMF
  int32_t size_adjust = 0;        // added to CurrentRecordSize (damage)
};

class WmfBuilder {
 public:
  // Function numbers, as the published format gives them.
  enum Func : uint16_t {
    kEof = 0x0000, kSaveDC = 0x001E, kRealizePalette = 0x0035, kSetPalEntries = 0x0037,
    kCreatePalette = 0x00F7, kSetBkMode = 0x0102, kSetMapMode = 0x0103, kSetRop2 = 0x0104,
    kSetRelAbs = 0x0105, kSetPolyFillMode = 0x0106, kSetStretchBltMode = 0x0107,
    kSetTextCharExtra = 0x0108, kRestoreDC = 0x0127, kInvertRegion = 0x012A,
    kPaintRegion = 0x012B, kSelectClipRegion = 0x012C, kSelectObject = 0x012D,
    kSetTextAlign = 0x012E, kResizePalette = 0x0139, kDibCreatePatternBrush = 0x0142,
    kSetLayout = 0x0149, kDeleteObject = 0x01F0, kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201, kSetTextColor = 0x0209, kSetTextJustification = 0x020A,
    kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C, kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E, kOffsetWindowOrg = 0x020F, kOffsetViewportOrg = 0x0211,
    kLineTo = 0x0213, kMoveTo = 0x0214, kOffsetClipRgn = 0x0220, kFillRegion = 0x0228,
    kSetMapperFlags = 0x0231, kSelectPalette = 0x0234, kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB, kCreateBrushIndirect = 0x02FC, kPolygon = 0x0324,
    kPolyline = 0x0325, kScaleWindowExt = 0x0410, kScaleViewportExt = 0x0412,
    kExcludeClipRect = 0x0415, kIntersectClipRect = 0x0416, kEllipse = 0x0418,
    kFloodFill = 0x0419, kRectangle = 0x041B, kSetPixel = 0x041F, kFrameRegion = 0x0429,
    kAnimatePalette = 0x0436, kTextOut = 0x0521, kPolyPolygon = 0x0538,
    kExtFloodFill = 0x0548, kRoundRect = 0x061C, kPatBlt = 0x061D, kEscape = 0x0626,
    kCreateRegion = 0x06FF, kArc = 0x0817, kPie = 0x081A, kChord = 0x0830,
    kBitBlt = 0x0922, kDibBitBlt = 0x0940, kExtTextOut = 0x0A32, kStretchBlt = 0x0B23,
    kDibStretchBlt = 0x0B41, kSetDibToDev = 0x0D33, kStretchDib = 0x0F43,
  };

  WmfBuilder();

  // A placeable header with this bounding box and units per inch.
  WmfBuilder& placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch);
  // The header's object count; by default the highest slot in use plus one.
  WmfBuilder& set_object_count(uint16_t n) { objects_override_ = n; return *this; }
  WmfBuilder& without_eof() { eof_ = false; return *this; }

  // A record with the given 16-bit parameters in file order.
  WmfBuilder& record(uint16_t func, std::initializer_list<uint16_t> params = {});
  WmfBuilder& record_words(uint16_t func, const std::vector<uint16_t>& params);
  // A record whose parameters are the given bytes (padded to a word).
  WmfBuilder& record_bytes(uint16_t func, const std::vector<uint8_t>& params);
  // A record with a size field (in words) that need not match its body.
  WmfBuilder& record_with_size(uint16_t func, uint32_t size_words, const std::vector<uint8_t>& params);

  // Mapping and state. Parameters are given in the natural order; the
  // builder stores them in the record's reversed order.
  WmfBuilder& set_map_mode(int16_t m) { return record(kSetMapMode, {w(m)}); }
  WmfBuilder& set_window_org(int16_t x, int16_t y) { return record(kSetWindowOrg, {w(y), w(x)}); }
  WmfBuilder& set_window_ext(int16_t cx, int16_t cy) { return record(kSetWindowExt, {w(cy), w(cx)}); }
  WmfBuilder& set_viewport_org(int16_t x, int16_t y) { return record(kSetViewportOrg, {w(y), w(x)}); }
  WmfBuilder& set_viewport_ext(int16_t cx, int16_t cy) { return record(kSetViewportExt, {w(cy), w(cx)}); }
  WmfBuilder& save_dc() { return record(kSaveDC); }
  WmfBuilder& restore_dc(int16_t n) { return record(kRestoreDC, {w(n)}); }
  WmfBuilder& set_text_color(uint32_t c) { return record(kSetTextColor, {lo(c), hi(c)}); }
  WmfBuilder& set_bk_color(uint32_t c) { return record(kSetBkColor, {lo(c), hi(c)}); }
  WmfBuilder& set_bk_mode(uint16_t m) { return record(kSetBkMode, {m}); }
  WmfBuilder& set_text_align(uint16_t a) { return record(kSetTextAlign, {a}); }

  // Objects. Each creation takes the lowest free slot, as a player assigns
  // them; the slot is returned through `slot` when given.
  WmfBuilder& create_pen(uint16_t style, int16_t width, uint32_t color, int* slot = nullptr);
  WmfBuilder& create_brush(uint16_t style, uint32_t color, uint16_t hatch = 0, int* slot = nullptr);
  struct Font {
    int16_t height = -16, width = 0, escapement = 0, orientation = 0, weight = 400;
    uint8_t italic = 0, underline = 0, strike_out = 0, char_set = 0;
    uint8_t out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
    std::string face = "Arial";
  };
  WmfBuilder& create_font(const Font& f, int* slot = nullptr);
  WmfBuilder& create_palette(const std::vector<uint32_t>& entries, int* slot = nullptr);
  // A region object made of the given rectangles (one scan per rectangle).
  WmfBuilder& create_region(const std::vector<EmfRect>& rects, int* slot = nullptr);
  WmfBuilder& dib_create_pattern_brush(const Dib& dib, uint16_t usage = 0, int* slot = nullptr);
  WmfBuilder& select_object(uint16_t slot) { return record(kSelectObject, {slot}); }
  WmfBuilder& delete_object(uint16_t slot);
  WmfBuilder& select_palette(uint16_t slot) { return record(kSelectPalette, {slot}); }
  WmfBuilder& select_clip_region(uint16_t slot) { return record(kSelectClipRegion, {slot}); }
  WmfBuilder& fill_region(uint16_t rgn, uint16_t brush) { return record(kFillRegion, {rgn, brush}); }

  // Drawing.
  WmfBuilder& move_to(int16_t x, int16_t y) { return record(kMoveTo, {w(y), w(x)}); }
  WmfBuilder& line_to(int16_t x, int16_t y) { return record(kLineTo, {w(y), w(x)}); }
  WmfBuilder& rectangle(int16_t l, int16_t t, int16_t r, int16_t b) {
    return record(kRectangle, {w(b), w(r), w(t), w(l)});
  }
  WmfBuilder& ellipse(int16_t l, int16_t t, int16_t r, int16_t b) {
    return record(kEllipse, {w(b), w(r), w(t), w(l)});
  }
  WmfBuilder& polygon(const std::vector<EmfPoint>& pts) { return points(kPolygon, pts); }
  WmfBuilder& polyline(const std::vector<EmfPoint>& pts) { return points(kPolyline, pts); }
  WmfBuilder& poly_polygon(const std::vector<std::vector<EmfPoint>>& polys);
  // Text as bytes in the selected font's code page.
  WmfBuilder& text_out(int16_t x, int16_t y, std::string_view bytes);
  WmfBuilder& ext_text_out(int16_t x, int16_t y, uint16_t options, std::string_view bytes,
                           const std::vector<int16_t>& dx = {}, const EmfRect* rect = nullptr);
  WmfBuilder& stretch_dib(EmfRect dest, EmfRect src, const Dib& dib, uint32_t rop = 0x00CC0020,
                          uint16_t usage = 0);
  WmfBuilder& escape(uint16_t func, const std::vector<uint8_t>& data);
  WmfBuilder& wmfc(const WmfcPiece& piece);
  // The EMF split into WMFC pieces of at most `piece_size` bytes.
  WmfBuilder& embed_emf(const std::vector<uint8_t>& emf, size_t piece_size = 8192);
  static std::vector<WmfcPiece> split_emf(const std::vector<uint8_t>& emf, size_t piece_size);

  std::vector<uint8_t> build() const;

 private:
  static uint16_t w(int16_t v) { return static_cast<uint16_t>(v); }
  static uint16_t lo(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
  static uint16_t hi(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
  WmfBuilder& points(uint16_t func, const std::vector<EmfPoint>& pts);
  int take_slot();
  WmfBuilder& emit(uint16_t func, const std::vector<uint8_t>& params);

  bool placeable_ = false;
  int16_t pl_[4] = {0, 0, 0, 0};
  uint16_t inch_ = 0;
  uint16_t objects_override_ = 0;
  bool eof_ = true;
  std::vector<bool> slots_;
  size_t max_slots_ = 0;
  std::vector<uint8_t> records_;
  uint32_t max_record_ = 3;
};

}  // namespace testsupport
