// Windows metafiles against their conversion to enhanced metafiles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/muldiv.h"
#include "platform/metafile/emf_file.h"
#include "platform/metafile/enh_metafile.h"
#include "platform/metafile/win_metafile.h"
#include "platform/metafile/wmf_to_emf.h"
#include "testsupport/wmf_builder.h"

using lw::metafile::ConvertWmfToEmf;
using lw::metafile::ParseEmf;
using testsupport::EmfBuilder;
using testsupport::EmfRect;
using testsupport::WmfBuilder;
using testsupport::WmfcPiece;

namespace {

// The two views share one layout: fields[k] is the dword at byte 8 + 4 * k, so fields[9] is byte
// 44. Offsets stored inside a record count from its first byte, so variable data is looked up in
// bytes and fixed parameters in fields.
struct Rec {
  DWORD type;
  std::vector<uint32_t> fields;  // the dwords after type and size
  std::vector<uint8_t> bytes;    // the whole record
};

// Input that does not parse marks the test failed and gives an empty list. EXPECT is used because
// gtest's ASSERT macros return without a value and so cannot stand in a function that returns one.
// Callers must check the size before they index.
std::vector<Rec> Records(const std::vector<uint8_t>& emf) {
  std::vector<Rec> out;
  auto f = ParseEmf(emf.data(), emf.size());
  EXPECT_TRUE(f);
  if (!f) return out;
  for (const auto& r : f->records) {
    Rec rec;
    rec.type = r.type;
    rec.bytes.assign(f->bytes.begin() + r.offset, f->bytes.begin() + r.offset + r.size);
    // The fields start at byte 8, past type and size. The bound drops one to three trailing bytes,
    // so the read cannot run past a record whose size is not a multiple of four.
    for (size_t i = 8; i + 4 <= r.size; i += 4) {
      uint32_t v;
      std::memcpy(&v, rec.bytes.data() + i, 4);
      rec.fields.push_back(v);
    }
    EXPECT_TRUE(r.valid) << "record type " << r.type;
    out.push_back(std::move(rec));
  }
  return out;
}

// The records a WMF's own records became: after the header and the
// three-record prologue, without EOF.
std::vector<Rec> Converted(const WmfBuilder& b) {
  const std::vector<uint8_t> wmf = b.build();
  auto all = Records(ConvertWmfToEmf(wmf.data(), wmf.size(), nullptr));
  // Header, three prologue records and EOF make five. With fewer, the range below would end before
  // it starts; with exactly five it is empty, which is how a test sees that no record came
  // through.
  if (all.size() < 5) return {};
  // The fixed skip of four holds because the conversion above gets no picture and so writes both
  // extents. A fixed mapping mode has a shorter prologue and needs Records instead.
  return std::vector<Rec>(all.begin() + 4, all.end() - 1);
}

// Negative coordinates appear in the dwords as two's complement, so -1 becomes 0xFFFFFFFF. The
// explicit cast is needed because a braced list of uint32_t refuses a negative int.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

TEST(WmfToEmf, PrologueAndHeaderFromThePicture) {
  const lw::metafile::ReferenceDevice screen;
  struct Case {
    const char* name;
    bool has_pict;
    METAFILEPICT pict;
    int map_mode;
    LONG frame_x, frame_y;  // picture size in 0.01 mm
    bool extents;           // window and viewport extents follow
  };
  // Sizes are in hundredths of a millimetre, so 50800 by 28600 is 508 by 286 mm. The sign of a
  // suggested size is dropped, and with zero extents or a fixed mapping mode the picture's own
  // size is not used at all.
  const Case cases[] = {
      {"anisotropic A4", true, {MM_ANISOTROPIC, 21000, 29700, nullptr}, MM_ANISOTROPIC, 21000, 29700, true},
      {"isotropic", true, {MM_ISOTROPIC, 5000, 2500, nullptr}, MM_ISOTROPIC, 5000, 2500, true},
      {"negative (suggested) size", true, {MM_ANISOTROPIC, -4000, -3000, nullptr}, MM_ANISOTROPIC, 4000, 3000,
       true},
      {"no picture: the whole screen", false, {}, MM_ANISOTROPIC, 50800, 28600, true},
      {"zero extents: the whole screen", true, {MM_ANISOTROPIC, 0, 0, nullptr}, MM_ANISOTROPIC, 50800, 28600,
       true},
      {"fixed mapping mode", true, {MM_HIMETRIC, 100, 100, nullptr}, MM_HIMETRIC, 50800, 28600, false},
  };
  const std::vector<uint8_t> wmf = WmfBuilder().rectangle(0, 0, 10, 10).build();
  for (const auto& c : cases) {
    auto emf = ConvertWmfToEmf(wmf.data(), wmf.size(), c.has_pict ? &c.pict : nullptr);
    auto recs = Records(emf);
    // Four is the smallest result, that of the fixed mapping mode: header, map mode, rectangle,
    // EOF. This check also guards the dereference of f below, since Records returns nothing for
    // bytes that do not parse.
    ASSERT_GE(recs.size(), 4u) << c.name;
    auto f = ParseEmf(emf.data(), emf.size());
    // The frame includes its right and bottom edges, so a width of 21000 gives right = 20999.
    EXPECT_EQ(f->header.rclFrame.right, c.frame_x - 1) << c.name;
    EXPECT_EQ(f->header.rclFrame.bottom, c.frame_y - 1) << c.name;
    EXPECT_EQ(f->header.szlDevice.cx, screen.px_x);
    EXPECT_EQ(f->header.szlDevice.cy, screen.px_y);
    EXPECT_EQ(f->header.szlMillimeters.cx, screen.mm_x);
    EXPECT_EQ(f->header.szlMillimeters.cy, screen.mm_y);
    EXPECT_EQ(recs[1].type, EMR_SETMAPMODE) << c.name;
    EXPECT_EQ(recs[1].fields[0], U(c.map_mode)) << c.name;
    if (c.extents) {
      ASSERT_EQ(recs[2].type, EMR_SETWINDOWEXTEX) << c.name;
      // The window is the screen in pixels and the viewport is the picture's size in those same
      // pixels. For a picture as large as the screen the two are equal, and one logical unit is
      // one pixel.
      EXPECT_EQ(recs[2].fields, (std::vector<uint32_t>{U(screen.px_x), U(screen.px_y)})) << c.name;
      ASSERT_EQ(recs[3].type, EMR_SETVIEWPORTEXTEX) << c.name;
      EXPECT_EQ(recs[3].fields, (std::vector<uint32_t>{U(MulDiv(c.frame_x, screen.px_x, screen.mm_x * 100)),
                                                       U(MulDiv(c.frame_y, screen.px_y, screen.mm_y * 100))}))
          << c.name;
    } else {
      // A fixed mapping mode has its own scale, so no extents are written and the metafile's
      // rectangle follows the map mode directly.
      EXPECT_EQ(recs[2].type, EMR_RECTANGLE) << c.name;
    }
    EXPECT_EQ(recs.back().type, EMR_EOF);
  }
}

TEST(WmfToEmf, PlaceableHeaderGivesThePictureSize) {
  // 4 x 3 inches at 1440 units per inch.
  const std::vector<uint8_t> wmf = WmfBuilder().placeable(0, 0, 5760, 4320, 1440).rectangle(0, 0, 9, 9).build();
  // No picture is passed, so the size can come only from the placeable header: 5760 * 2540 / 1440
  // = 10160 across and 4320 * 2540 / 1440 = 7620 down, which gives a frame ending at 10159 and
  // 7619.
  auto emf = ConvertWmfToEmf(wmf.data(), wmf.size(), nullptr);
  auto f = ParseEmf(emf.data(), emf.size());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->header.rclFrame.right, MulDiv(5760, 2540, 1440) - 1);
  EXPECT_EQ(f->header.rclFrame.bottom, MulDiv(4320, 2540, 1440) - 1);
  auto pict = lw::metafile::PictureFromPlaceable(*lw::metafile::ParseWmf(wmf.data(), wmf.size())->placeable);
  ASSERT_TRUE(pict);
  EXPECT_EQ(pict->mm, MM_ANISOTROPIC);
  // PictureFromPlaceable gives the full size, 10160; the one is subtracted only when the frame is
  // made.
  EXPECT_EQ(pict->xExt, MulDiv(5760, 2540, 1440));
}

// Packed values to know when reading the table: a colour or raster operation comes as low word,
// then high word, so 0x00FF, 0x0011 is 0x001100FF. A 16-bit point has x in the low half and y in
// the high half, so (3, -4) is 0xFFFC0003. The bounds 0, 0, -1, -1 are an empty rectangle.
TEST(WmfToEmf, RecordTable) {
  struct Case {
    const char* name;
    std::function<void(WmfBuilder&)> add;
    DWORD type;
    std::vector<uint32_t> fields;  // a prefix of the EMF record's fields
  };
  // A WMF record holds its parameters in the reverse order of the GDI call, while the EMF record
  // has them in call order. The words passed to record() are therefore listed backwards: an arc
  // given as 80 down to 10 comes out as 10 up to 80. The origin offset {3, 4} likewise means y by
  // 3 and x by 4, so (10, 20) becomes (14, 23).
  const Case cases[] = {
      {"rectangle", [](auto& b) { b.rectangle(1, 2, 30, 40); }, EMR_RECTANGLE, {1, 2, 30, 40}},
      {"ellipse with negative coordinates", [](auto& b) { b.ellipse(-5, -6, 7, 8); }, EMR_ELLIPSE,
       {U(-5), U(-6), 7, 8}},
      {"line to", [](auto& b) { b.line_to(5, 6); }, EMR_LINETO, {5, 6}},
      {"move to", [](auto& b) { b.move_to(-1, 2); }, EMR_MOVETOEX, {U(-1), 2}},
      {"window extent", [](auto& b) { b.set_window_ext(12000, -9000); }, EMR_SETWINDOWEXTEX, {12000, U(-9000)}},
      {"window origin", [](auto& b) { b.set_window_org(10, 20); }, EMR_SETWINDOWORGEX, {10, 20}},
      {"viewport extent", [](auto& b) { b.set_viewport_ext(300, 200); }, EMR_SETVIEWPORTEXTEX, {300, 200}},
      {"window origin offset from the last one",
       [](auto& b) { b.set_window_org(10, 20).record(WmfBuilder::kOffsetWindowOrg, {3, 4}); },
       EMR_SETWINDOWORGEX, {14, 23}},
      {"map mode", [](auto& b) { b.set_map_mode(MM_ANISOTROPIC); }, EMR_SETMAPMODE, {MM_ANISOTROPIC}},
      {"text colour", [](auto& b) { b.set_text_color(0x00123456); }, EMR_SETTEXTCOLOR, {0x00123456}},
      {"background colour", [](auto& b) { b.set_bk_color(0x00ABCDEF); }, EMR_SETBKCOLOR, {0x00ABCDEF}},
      {"background mode", [](auto& b) { b.set_bk_mode(TRANSPARENT); }, EMR_SETBKMODE, {TRANSPARENT}},
      {"text align", [](auto& b) { b.set_text_align(TA_BASELINE | TA_CENTER); }, EMR_SETTEXTALIGN,
       {TA_BASELINE | TA_CENTER}},
      {"scale window extent", [](auto& b) { b.record(WmfBuilder::kScaleWindowExt, {4, 3, 2, 1}); },
       EMR_SCALEWINDOWEXTEX, {1, 2, 3, 4}},
      {"arc", [](auto& b) { b.record(WmfBuilder::kArc, {80, 70, 60, 50, 40, 30, 20, 10}); }, EMR_ARC,
       {10, 20, 30, 40, 50, 60, 70, 80}},
      {"pie", [](auto& b) { b.record(WmfBuilder::kPie, {8, 7, 6, 5, 4, 3, 2, 1}); }, EMR_PIE, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"round rectangle", [](auto& b) { b.record(WmfBuilder::kRoundRect, {6, 5, 40, 30, 20, 10}); }, EMR_ROUNDRECT,
       {10, 20, 30, 40, 5, 6}},
      {"pixel", [](auto& b) { b.record(WmfBuilder::kSetPixel, {0x00FF, 0x0011, 9, 8}); }, EMR_SETPIXELV,
       {8, 9, 0x001100FF}},
      {"flood fill", [](auto& b) { b.record(WmfBuilder::kFloodFill, {0x1234, 0x0056, 9, 8}); }, EMR_EXTFLOODFILL,
       {8, 9, 0x00561234, 0}},
      {"extended flood fill", [](auto& b) { b.record(WmfBuilder::kExtFloodFill, {1, 0x1234, 0x0056, 9, 8}); },
       EMR_EXTFLOODFILL, {8, 9, 0x00561234, 1}},
      {"intersect clip", [](auto& b) { b.record(WmfBuilder::kIntersectClipRect, {40, 30, 20, 10}); },
       EMR_INTERSECTCLIPRECT, {10, 20, 30, 40}},
      {"exclude clip", [](auto& b) { b.record(WmfBuilder::kExcludeClipRect, {40, 30, 20, 10}); },
       EMR_EXCLUDECLIPRECT, {10, 20, 30, 40}},
      {"offset clip", [](auto& b) { b.record(WmfBuilder::kOffsetClipRgn, {7, 6}); }, EMR_OFFSETCLIPRGN, {6, 7}},
      {"text justification", [](auto& b) { b.record(WmfBuilder::kSetTextJustification, {3, 12}); },
       EMR_SETTEXTJUSTIFICATION, {12, 3}},
      {"save", [](auto& b) { b.save_dc(); }, EMR_SAVEDC, {}},
      {"pattern blit", [](auto& b) { b.record(WmfBuilder::kPatBlt, {0x0021, 0x00F0, 40, 30, 20, 10}); }, EMR_BITBLT,
       {0, 0, U(-1), U(-1), 10, 20, 30, 40, 0x00F00021}},
      {"polygon", [](auto& b) { b.polygon({{1, 2}, {3, 4}, {5, 6}}); }, EMR_POLYGON16,
       {0, 0, U(-1), U(-1), 3, 0x00020001, 0x00040003, 0x00060005}},
      {"polyline", [](auto& b) { b.polyline({{1, 2}, {3, -4}}); }, EMR_POLYLINE16,
       {0, 0, U(-1), U(-1), 2, 0x00020001, 0xFFFC0003}},
      {"poly-polygon", [](auto& b) { b.poly_polygon({{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}}); },
       EMR_POLYPOLYGON16, {0, 0, U(-1), U(-1), 2, 7, 3, 4, 0, 1}},
      {"comment", [](auto& b) { b.escape(MFCOMMENT, {'a', 'b', 'c', 'd'}); }, EMR_GDICOMMENT, {4, 0x64636261}},
      {"other escape", [](auto& b) { b.escape(4100, {1, 0, 0, 0}); }, EMR_EXTESCAPE, {4100, 4, 1}},
  };
  for (const auto& c : cases) {
    WmfBuilder b;
    c.add(b);
    auto recs = Converted(b);
    ASSERT_FALSE(recs.empty()) << c.name;
    // A case may need a record that sets things up first, such as the origin before its offset, so
    // the last record is the one compared.
    const Rec& r = recs.back();
    EXPECT_EQ(r.type, c.type) << c.name;
    // Without this check the prefix copy below could read past the end of a short record. An empty
    // prefix, as for "save", tests the type alone.
    ASSERT_GE(r.fields.size(), c.fields.size()) << c.name;
    EXPECT_EQ(std::vector<uint32_t>(r.fields.begin(), r.fields.begin() + static_cast<long>(c.fields.size())),
              c.fields)
        << c.name;
  }
}

TEST(WmfToEmf, RecordsTooShortForTheirParametersAreLeftOut) {
  // For the polygon and the plain text record the single word is a count, so 50 announces points
  // or characters that the record does not contain.
  const uint16_t funcs[] = {WmfBuilder::kRectangle, WmfBuilder::kLineTo, WmfBuilder::kArc, WmfBuilder::kPolygon,
                            WmfBuilder::kPolyPolygon, WmfBuilder::kExtTextOut, WmfBuilder::kTextOut,
                            WmfBuilder::kStretchDib, WmfBuilder::kCreateFontIndirect,
                            WmfBuilder::kCreatePenIndirect, WmfBuilder::kCreateRegion, WmfBuilder::kEscape,
                            WmfBuilder::kSetTextColor, WmfBuilder::kDibCreatePatternBrush, WmfBuilder::kCreatePalette};
  for (uint16_t f : funcs) {
    WmfBuilder b;
    b.record(f, {50});  // one parameter word, where the record needs more
    // An empty result means the records were skipped and the rest converted. A conversion that
    // failed as a whole would also be empty here, but Records would already have marked the test
    // failed.
    EXPECT_TRUE(Converted(b).empty()) << f;
  }
}

// WMF slot n becomes EMF handle index n + 1, because index 0 stands for the metafile itself. Both
// sides reuse freed places, so the numbers stay in step after a deletion.
TEST(WmfToEmf, ObjectSlotsBecomeHandleIndexes) {
  WmfBuilder b;
  int pen = -1, brush = -1, font = -1, rgn = -1, pen2 = -1;
  b.create_pen(PS_DASH, 3, 0x0000FF, &pen);
  b.create_brush(BS_SOLID, 0x00FF00, 0, &brush);
  b.delete_object(static_cast<uint16_t>(pen));
  b.create_font({}, &font);  // takes the freed slot 0
  // The region takes slot 2 but gets no creation record in the EMF. Its slot still counts, which
  // is why the next pen is slot 3 and index 4, and index 3 stays unused.
  b.create_region({{1, 2, 3, 4}}, &rgn);
  b.create_pen(PS_SOLID, 1, 0, &pen2);
  b.select_object(static_cast<uint16_t>(font));
  b.select_object(static_cast<uint16_t>(rgn));
  b.select_object(static_cast<uint16_t>(pen2));
  // The expected list below is worked out from these slot numbers. If the builder numbered them
  // differently, a mismatch there would say nothing about the conversion.
  ASSERT_EQ(font, 0);
  ASSERT_EQ(rgn, 2);
  ASSERT_EQ(pen2, 3);
  const std::vector<uint8_t> wmf = b.build();
  auto emf = ConvertWmfToEmf(wmf.data(), wmf.size(), nullptr);
  auto recs = Records(emf);
  std::vector<std::pair<DWORD, uint32_t>> got;  // type and first field (the index)
  // The loop starts after header and prologue and stops before EOF. For the clip record the first
  // field is not an index but the size of its region data: 32 bytes of header and 16 for one
  // rectangle, 48 in all.
  for (size_t i = 4; i + 1 < recs.size(); ++i) got.push_back({recs[i].type, recs[i].fields[0]});
  const std::vector<std::pair<DWORD, uint32_t>> expected = {
      {EMR_CREATEPEN, 1},      {EMR_CREATEBRUSHINDIRECT, 2}, {EMR_DELETEOBJECT, 1},
      {EMR_EXTCREATEFONTINDIRECTW, 1}, {EMR_CREATEPEN, 4},   {EMR_SELECTOBJECT, 1},
      {EMR_EXTSELECTCLIPRGN, 48},  // the region's data: header and one rectangle
      {EMR_SELECTOBJECT, 4}};
  EXPECT_EQ(got, expected);
  // The highest index used is 4, and index 0 counts too, so the table has 5 entries.
  EXPECT_EQ(ParseEmf(emf.data(), emf.size())->header.nHandles, 5);
  // The pen keeps its style, width and colour; the clip region its rectangle.
  EXPECT_EQ(recs[4].fields, (std::vector<uint32_t>{1, PS_DASH, 3, 0, 0x0000FF}));
  // This is the seventh entry of the expected list, after the four leading records. Selecting a
  // region sets the clip, so the slot becomes a copy-mode clip record and not a select.
  const Rec& clip = recs[10];
  EXPECT_EQ(clip.fields[1], U(RGN_COPY));
  EXPECT_EQ(std::vector<uint32_t>(clip.fields.end() - 4, clip.fields.end()), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// EMR_CREATEBRUSHINDIRECT has room for style, colour and hatch but not for a bitmap. A pattern
// style is therefore replaced by BS_SOLID, while colour and hatch value pass through unchanged and
// the object keeps its index.
TEST(WmfToEmf, BrushesTheRecordCannotDescribeBecomeSolid) {
  WmfBuilder b;
  b.create_brush(BS_DIBPATTERN, 0x00112233, 0x1234);
  auto recs = Converted(b);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].type, EMR_CREATEBRUSHINDIRECT);
  EXPECT_EQ(recs[0].fields, (std::vector<uint32_t>{1, BS_SOLID, 0x00112233, 0x1234}));
}

// The record must be an EMR_EXTTEXTOUTW: byte 44 has the number of UTF-16 units and byte 48 the
// offset of the string from the record's start. Each unit takes two bytes, hence n * 2.
std::u16string TextOf(const Rec& r) {
  uint32_t n, off;
  std::memcpy(&n, r.bytes.data() + 44, 4);
  std::memcpy(&off, r.bytes.data() + 48, 4);
  std::u16string s(n, u'\0');
  std::memcpy(s.data(), r.bytes.data() + off, n * 2);
  return s;
}

std::vector<int32_t> AdvancesOf(const Rec& r) {
  uint32_t n, off;
  std::memcpy(&n, r.bytes.data() + 44, 4);
  std::memcpy(&off, r.bytes.data() + 72, 4);
  std::vector<int32_t> dx;
  // Offset zero means that the record has no advances. Otherwise there is one 32-bit value for
  // each UTF-16 unit, so the text's own count gives the length.
  if (!off) return dx;
  dx.resize(n);
  std::memcpy(dx.data(), r.bytes.data() + off, n * 4);
  return dx;
}

TEST(WmfToEmf, TextIsDecodedWithTheSelectedFontsCodePage) {
  struct Case {
    const char* name;
    uint8_t charset;
    std::string bytes;
    std::vector<int16_t> dx;
    std::u16string text;
    std::vector<int32_t> advances;
  };
  // The WMF has one advance per byte, the EMF one per character. In the Japanese case "A" keeps 3
  // and the two bytes of the next character add up, 7 + 2 = 9. Symbol bytes are not decoded by a
  // code page but moved up by 0xF000, so 0x41 becomes 0xF041.
  const Case cases[] = {
      {"Western", ANSI_CHARSET, "Caf\xE9", {5, 6, 7, 8}, u"Caf\u00E9", {5, 6, 7, 8}},
      {"Western, the euro sign", ANSI_CHARSET, "\x80", {9}, u"\u20AC", {9}},
      {"Cyrillic", RUSSIAN_CHARSET, "\xCF\xF0\xE8", {1, 2, 3}, u"\u041F\u0440\u0438", {1, 2, 3}},
      {"Greek", GREEK_CHARSET, "\xE1", {4}, u"\u03B1", {4}},
      {"Japanese: a double-byte character sums its advances", SHIFTJIS_CHARSET, "A\x82\xA0", {3, 7, 2},
       u"A\u3042", {3, 9}},
      {"symbol font", SYMBOL_CHARSET, "\x41", {4}, u"\uF041", {4}},
  };
  for (const auto& c : cases) {
    WmfBuilder b;
    int font = -1;
    WmfBuilder::Font f;
    f.char_set = c.charset;
    // The font must be selected before the text is written, since the character set in force at
    // the text record decides how its bytes are read.
    b.create_font(f, &font).select_object(static_cast<uint16_t>(font));
    b.ext_text_out(10, 20, 0, c.bytes, c.dx);
    auto recs = Converted(b);
    // Font creation, selection and text, in that order.
    ASSERT_EQ(recs.size(), 3u) << c.name;
    const Rec& t = recs[2];
    ASSERT_EQ(t.type, EMR_EXTTEXTOUTW) << c.name;
    EXPECT_EQ(t.fields[7], 10u) << c.name;  // reference point
    EXPECT_EQ(t.fields[8], 20u) << c.name;
    EXPECT_EQ(TextOf(t), c.text) << c.name;
    EXPECT_EQ(AdvancesOf(t), c.advances) << c.name;
  }
}

TEST(WmfToEmf, TextOptionsRectangleAndMissingAdvances) {
  WmfBuilder b;
  const EmfRect clip{1, 2, 300, 40};
  b.ext_text_out(5, 6, 4 /* ETO_CLIPPED */, "Hi", {}, &clip).text_out(7, 8, "Yo!");
  auto recs = Converted(b);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(TextOf(recs[0]), u"Hi");
  EXPECT_EQ(recs[0].fields[11], 4u);  // fOptions: ETO_CLIPPED
  // Fields 12 to 15 are bytes 56 to 71, the rectangle that goes with the options.
  EXPECT_EQ(std::vector<uint32_t>(recs[0].fields.begin() + 12, recs[0].fields.begin() + 16),
            (std::vector<uint32_t>{1, 2, 300, 40}));
  EXPECT_TRUE(AdvancesOf(recs[0]).empty());
  // A WMF stores strings in whole words, so three characters bring a pad byte, which must not show
  // up in the text.
  EXPECT_EQ(TextOf(recs[1]), u"Yo!");
  EXPECT_EQ(recs[1].fields[7], 7u);
  EXPECT_EQ(recs[1].fields[8], 8u);
}

TEST(WmfToEmf, TextRecordsStateTheirScaleInHundredthsOfAMillimetre) {
  const lw::metafile::ReferenceDevice screen;
  // The size of one screen pixel in hundredths of a millimetre, across and down. The expected
  // scales are multiples of these, except in the fixed mode.
  const double hx = screen.mm_x * 100.0 / screen.px_x, hy = screen.mm_y * 100.0 / screen.px_y;
  struct Case {
    const char* name;
    std::function<void(WmfBuilder&)> map;
    float sx, sy;
  };
  // The scale is pixel size times viewport extent over window extent. A window of twice the screen
  // width halves it, and a negative window height makes the vertical scale negative. A twip is
  // 2540 / 1440, about 1.76, with y pointing up and so negative.
  const Case cases[] = {
      {"the prologue's mapping: one screen pixel", [](auto&) {}, static_cast<float>(hx), static_cast<float>(hy)},
      {"a window twice the screen", [&](auto& b) { b.set_window_ext(static_cast<int16_t>(screen.px_x * 2), -static_cast<int16_t>(screen.px_y)); },
       static_cast<float>(hx * screen.px_x / (screen.px_x * 2)), static_cast<float>(hy * screen.px_y / -screen.px_y)},
      {"twips", [](auto& b) { b.set_map_mode(MM_TWIPS); }, static_cast<float>(2540.0 / 1440),
       static_cast<float>(-2540.0 / 1440)},
  };
  for (const auto& c : cases) {
    WmfBuilder b;
    c.map(b);
    // The mapping is set before the text because the scale written is the one in force at the text
    // record.
    b.text_out(0, 0, "x");
    auto recs = Converted(b);
    ASSERT_FALSE(recs.empty()) << c.name;
    float sx, sy;
    // Fields 5 and 6 hold floats, so their bits are copied; converting the integer value would
    // give a meaningless number.
    std::memcpy(&sx, &recs.back().fields[5], 4);
    std::memcpy(&sy, &recs.back().fields[6], 4);
    EXPECT_EQ(recs.back().fields[4], static_cast<uint32_t>(GM_COMPATIBLE)) << c.name;
    EXPECT_FLOAT_EQ(sx, c.sx) << c.name;
    EXPECT_FLOAT_EQ(sy, c.sy) << c.name;
  }
}

TEST(WmfToEmf, DibBlitsCarryTheirBitmap) {
  const auto dib = testsupport::make_dib(3, 2, 24, {0xFF0000, 0x00FF00, 0x0000FF, 1, 2, 3});
  WmfBuilder b;
  // The destination is given by its edges, but the EMF record stores a size: 40 - 10 = 30 wide and
  // 60 - 20 = 40 high, checked below as cxDest and cyDest.
  b.stretch_dib({10, 20, 40, 60}, {0, 0, 3, 2}, dib, 0x00CC0020);
  b.record(WmfBuilder::kDibStretchBlt, {0x0021, 0x00F0, 2, 3, 0, 0, 0, 40, 30, 20, 10});  // no bitmap
  auto recs = Converted(b);
  ASSERT_EQ(recs.size(), 2u);
  const Rec& s = recs[0];
  ASSERT_EQ(s.type, EMR_STRETCHDIBITS);
  // xDest, yDest, xSrc, ySrc, cxSrc, cySrc
  EXPECT_EQ(std::vector<uint32_t>(s.fields.begin() + 4, s.fields.begin() + 10),
            (std::vector<uint32_t>{10, 20, 0, 0, 3, 2}));
  // Both offsets count from the start of the record, so the header and pixels are cut out of bytes
  // and must match the source bitmap byte for byte.
  const uint32_t off_bmi = s.fields[10], cb_bmi = s.fields[11], off_bits = s.fields[12], cb_bits = s.fields[13];
  EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + off_bmi, s.bytes.begin() + off_bmi + cb_bmi), dib.info);
  EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + off_bits, s.bytes.begin() + off_bits + cb_bits), dib.bits);
  EXPECT_EQ(s.fields[15], 0x00CC0020u);                      // dwRop
  EXPECT_EQ(s.fields[16], 30u);                              // cxDest
  EXPECT_EQ(s.fields[17], 40u);                              // cyDest
  // Without a bitmap there is nothing to stretch, so the record becomes a plain blit with no
  // source. Only destination and raster operation are kept; the source size of 3 by 2 is not
  // compared.
  EXPECT_EQ(recs[1].type, EMR_BITBLT);
  EXPECT_EQ(std::vector<uint32_t>(recs[1].fields.begin() + 4, recs[1].fields.begin() + 9),
            (std::vector<uint32_t>{10, 20, 30, 40, 0x00F00021}));
}

// The forty lines are there for length. At 16 bytes each they make 640 bytes, enough to split into
// several pieces of 200.
std::vector<uint8_t> SampleEmf() {
  EmfBuilder e;
  e.set_frame({0, 0, 9999, 4999}).create_pen(1, 0, 2, 0xFF).select_object(1).rectangle({1, 1, 50, 50});
  for (int i = 0; i < 40; ++i) e.line_to(i, 2 * i);
  return e.build();
}

TEST(WmfToEmf, EmbeddedEmfIsUsedWhenCompleteAndConsistent) {
  const std::vector<uint8_t> emf = SampleEmf();
  // The sizes cover an EMF that fits in one piece, one cut into several, and one cut every 7
  // bytes, where even the header is spread over many pieces and cuts fall inside dwords.
  for (size_t piece : {size_t{8192}, size_t{100}, size_t{7}}) {
    const std::vector<uint8_t> wmf = WmfBuilder().rectangle(0, 0, 1, 1).embed_emf(emf, piece).build();
    // The result must be the embedded bytes themselves; the WMF's own rectangle leaves no trace.
    EXPECT_EQ(ConvertWmfToEmf(wmf.data(), wmf.size(), nullptr), emf) << piece;
  }
}

TEST(WmfToEmf, DamagedEmbeddedEmfFallsBackToTheRecords) {
  const std::vector<uint8_t> emf = SampleEmf();
  const auto pieces = WmfBuilder::split_emf(emf, 200);
  // The cases below change pieces 0, 1 and 2, so at least three must exist.
  ASSERT_GE(pieces.size(), 3u);
  struct Case {
    const char* name;
    std::function<void(std::vector<WmfcPiece>&)> damage;
  };
  // Each case breaks one thing and leaves the other pieces as they were. Byte 40 of the EMF
  // header, where the signature starts, lies in the first piece because that piece is 200 bytes
  // long.
  const Case cases[] = {
      {"a piece missing", [](auto& p) { p.erase(p.begin() + 1); }},
      {"pieces out of order", [](auto& p) { std::swap(p[0], p[1]); }},
      {"wrong bytes remaining", [](auto& p) { p[1].remaining_bytes += 4; }},
      {"piece size larger than its data", [](auto& p) { p[0].size_adjust = 1; }},
      {"piece count differing", [](auto& p) { p[2].record_count += 1; }},
      {"total size differing", [](auto& p) { p[1].total_size -= 4; }},
      {"another comment type", [](auto& p) { p[0].comment_type = 2; }},
      {"another version", [](auto& p) { p[0].version = 0x00020000; }},
      {"the data is not an EMF", [](auto& p) { p[0].data[40] ^= 0xFF; }},  // the signature
  };
  for (const auto& c : cases) {
    // Each case works on its own copy, so damage does not add up from one case to the next.
    auto damaged = pieces;
    c.damage(damaged);
    WmfBuilder b;
    b.rectangle(3, 4, 5, 6);
    for (const auto& p : damaged) b.wmfc(p);
    const std::vector<uint8_t> wmf = b.build();
    auto recs = Records(ConvertWmfToEmf(wmf.data(), wmf.size(), nullptr));
    // Six records also show that the comment pieces themselves are left out: had they been copied
    // as ordinary comments, there would be more.
    ASSERT_EQ(recs.size(), 6u) << c.name;  // header, prologue, the rectangle, EOF
    EXPECT_EQ(recs[4].type, EMR_RECTANGLE) << c.name;
    EXPECT_EQ(recs[4].fields, (std::vector<uint32_t>{3, 4, 5, 6})) << c.name;
  }
}

TEST(WmfToEmf, SetWinMetaFileBitsMakesAHandle) {
  const std::vector<uint8_t> wmf = WmfBuilder().rectangle(0, 0, 10, 10).build();
  // 2540 hundredths of a millimetre are one inch, so the frame's right edge is 2539.
  const METAFILEPICT pict{MM_ANISOTROPIC, 2540, 2540, nullptr};
  HENHMETAFILE emf = SetWinMetaFileBits(static_cast<UINT>(wmf.size()), wmf.data(), nullptr, &pict);
  ASSERT_NE(emf, nullptr);
  ENHMETAHEADER h{};
  ASSERT_EQ(GetEnhMetaFileHeader(emf, sizeof h, &h), sizeof h);
  EXPECT_EQ(h.rclFrame.right, 2539);
  EXPECT_TRUE(DeleteEnhMetaFile(emf));
  EXPECT_FALSE(DeleteEnhMetaFile(emf)) << "a deleted handle stays dead";
  const uint8_t junk[40] = {1, 2, 3};
  // Input without a valid WMF header must give a null handle, not an empty picture.
  EXPECT_EQ(SetWinMetaFileBits(sizeof junk, junk, nullptr, nullptr), nullptr);
}

}  // namespace
