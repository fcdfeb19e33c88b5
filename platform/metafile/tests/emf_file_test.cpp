// Parsing and validation of enhanced metafiles built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/metafile/emf_file.h"
#include "testsupport/emf_builder.h"

using lw::metafile::EmfPlusKind;
using lw::metafile::ParseEmf;
using testsupport::Dib;
using testsupport::EmfBuilder;
using testsupport::EmfPoint;
using testsupport::EmfRect;

namespace {

// The bytes go in host order, which on a little-endian machine is the order the metafile format
// uses. The caller must keep off + 4 within the vector. memcpy avoids any alignment or aliasing
// demand on the byte buffer.
void Put32(std::vector<uint8_t>& v, size_t off, uint32_t x) { std::memcpy(v.data() + off, &x, 4); }
// Lets a patch derive its damage from the value the builder wrote, such as one byte less than the
// present size, so the case does not depend on the exact record length.
uint32_t Get32(const std::vector<uint8_t>& v, size_t off) {
  uint32_t x;
  std::memcpy(&x, v.data() + off, 4);
  return x;
}

// Damages one good file in a different header field per case and expects the parse to fail as a
// whole. This is harsher than the treatment of a bad record, which stays in the list with its
// valid flag cleared.
TEST(EmfHeader, RefusesBadHeaders) {
  struct Case {
    const char* name;
    // Edits the copy in place at fixed header offsets: 4 is the header size, 40 the signature, 48
    // nBytes, 56 the 16-bit handle count, 60 and 64 the description's length and offset, 72 the
    // device width, 84 the height in millimetres, 88 and 92 the pixel format's size and offset.
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // The built header is 108 bytes and a description is counted in 16-bit characters. Length 40 at
  // offset 88 would end at 88 + 80 = 168, past the header. Length 0x80000001 doubled wraps to 2 in
  // 32 bits and would seem to end at 90, so the bounds check has to be done without wrapping. A
  // pixel format of 40 bytes at 100 would end at 140.
  const Case cases[] = {
      {"wrong type", [](auto& v) { Put32(v, 0, 2); }},
      {"no signature", [](auto& v) { Put32(v, 40, 0x12345678); }},
      {"header size past the data", [](auto& v) { Put32(v, 4, 0x10000); }},
      {"header size not a multiple of 4", [](auto& v) { Put32(v, 4, 106); }},
      {"header shorter than its fixed part", [](auto& v) { Put32(v, 4, 84); }},
      {"nBytes smaller than the header", [](auto& v) { Put32(v, 48, 100); }},
      {"no handle-table entries", [](auto& v) { v[56] = 0; v[57] = 0; }},
      {"description beyond the header", [](auto& v) { Put32(v, 60, 40); Put32(v, 64, 88); }},
      {"description offset inside the fixed fields", [](auto& v) { Put32(v, 60, 2); Put32(v, 64, 8); }},
      {"description length wrapping", [](auto& v) { Put32(v, 60, 0x80000001u); Put32(v, 64, 88); }},
      {"device width 0", [](auto& v) { Put32(v, 72, 0); }},
      {"millimetre height negative", [](auto& v) { Put32(v, 84, static_cast<uint32_t>(-5)); }},
      {"pixel format past the header", [](auto& v) { Put32(v, 88, 40); Put32(v, 92, 100); }},
  };
  // The undamaged file must parse first; otherwise the refusals below could come from the
  // builder's output rather than from the damage.
  const std::vector<uint8_t> good = EmfBuilder().rectangle({0, 0, 10, 10}).build();
  ASSERT_TRUE(ParseEmf(good.data(), good.size()));
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one case's damage out of the next.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    EXPECT_FALSE(ParseEmf(bad.data(), bad.size())) << c.name;
  }
  // 88 bytes is the shortest header form, so 87 is the largest size that has to fail on length
  // alone.
  EXPECT_FALSE(ParseEmf(good.data(), 87)) << "shorter than a header";
  EXPECT_FALSE(ParseEmf(nullptr, 0));
}

// Fields that lie beyond a short header must read as zero, not as the bytes of the record that
// follows it. The test removes the last 20 header bytes, which include szlMicrometers at offset
// 100.
TEST(EmfHeader, OlderShortHeaderReadsWithZeroedTail) {
  std::vector<uint8_t> emf = EmfBuilder().rectangle({0, 0, 10, 10}).build();
  // Cut the header to the 88-byte form.
  emf.erase(emf.begin() + 88, emf.begin() + 108);
  // Both sizes must follow the cut. The header size tells the walk where the next record starts,
  // so a stale 108 would land 20 bytes inside the rectangle record; nBytes has to match the
  // shortened file.
  Put32(emf, 4, 88);
  Put32(emf, 48, static_cast<uint32_t>(emf.size()));
  auto f = ParseEmf(emf.data(), emf.size());
  ASSERT_TRUE(f);
  EXPECT_EQ(f->header.nSize, 88u);
  EXPECT_EQ(f->header.szlMicrometers.cx, 0);
  EXPECT_EQ(f->header.szlDevice.cx, 1920);
  // Header, rectangle and end-of-file record: finding the rectangle at index 1 shows that the walk
  // started from the stored size, 88, and not from the full structure size.
  ASSERT_EQ(f->records.size(), 3u);
  EXPECT_EQ(f->records[1].type, EMR_RECTANGLE);
  EXPECT_TRUE(f->records[1].valid);
}

// Covers the ways the record walk stops. In contrast to a record with bad contents, a record whose
// size cannot be used for stepping is dropped together with what follows it, while the file itself
// still loads.
TEST(EmfWalk, EndsAtEofTruncationOrImpossibleSize) {
  const std::vector<uint8_t> base = EmfBuilder().rectangle({0, 0, 1, 1}).ellipse({0, 0, 2, 2}).build();
  // The header takes 108 bytes and the rectangle 24 (8 for type and size, 16 for the box), so the
  // ellipse starts at 132.
  const size_t second = 108 + 24;  // the ellipse record

  // Bytes after nBytes (a file with trailing data) are not records.
  std::vector<uint8_t> trailing = base;
  trailing.insert(trailing.end(), 64, 0xAB);
  auto f = ParseEmf(trailing.data(), trailing.size());
  ASSERT_TRUE(f);
  // The parsed copy is cut to nBytes, so the 64 added bytes are neither kept nor walked.
  EXPECT_EQ(f->bytes.size(), base.size());
  EXPECT_EQ(f->records.back().type, EMR_EOF);

  // A truncated file keeps the whole records before the cut.
  f = ParseEmf(base.data(), second + 10);
  ASSERT_TRUE(f);
  // The cut leaves 10 of the ellipse's 24 bytes: enough to read its type and size, but not the
  // whole record. nBytes still names the full length here, and that alone must not refuse the
  // file.
  ASSERT_EQ(f->records.size(), 2u);
  EXPECT_EQ(f->records[1].type, EMR_RECTANGLE);

  struct Case {
    const char* name;
    uint32_t size;
  };
  // Size 0 would never advance the walk and size 4 is less than the type and size fields
  // themselves. 0x7FFFFFF0 is a multiple of 4, so only the comparison with the bytes left can stop
  // it.
  for (const Case& c : {Case{"size 0", 0}, Case{"size 4", 4}, Case{"size not a multiple of 4", 26},
                        Case{"size past the end", 0x7FFFFFF0u}}) {
    std::vector<uint8_t> bad = base;
    // The size field is 4 bytes into the record, after its type.
    Put32(bad, second + 4, c.size);
    f = ParseEmf(bad.data(), bad.size());
    ASSERT_TRUE(f) << c.name;
    // Only the header and the rectangle remain; the ellipse is not kept as an invalid record.
    ASSERT_EQ(f->records.size(), 2u) << c.name;
  }
}

// One record, built by `add` and then damaged by `patch` (given the file and
// the record's offset); `valid` is what the validator must say.
struct RecordCase {
  const char* name;
  // Must add the record under test first, since the checker looks at the record right behind the
  // header.
  std::function<void(EmfBuilder&)> add;
  // May be null when the record is tested as built. Offsets inside a patch count from the record's
  // start, its type and size included.
  std::function<void(std::vector<uint8_t>&, size_t)> patch;
  bool valid;
};

// Builds a file per case and compares the valid flag of the record behind the header. The default
// of 4 handles makes indexes 1 to 3 usable, because entry 0 belongs to the metafile; the handle
// cases depend on this number.
void CheckRecordCases(const std::vector<RecordCase>& cases, uint16_t handles = 4) {
  for (const auto& c : cases) {
    EmfBuilder b;
    b.set_handle_count(handles);
    c.add(b);
    std::vector<uint8_t> emf = b.build();
    const size_t rec = 108;
    if (c.patch) c.patch(emf, rec);
    auto f = ParseEmf(emf.data(), emf.size());
    ASSERT_TRUE(f) << c.name;
    // At least two, not an exact count: a patch that changes the record's size also changes where
    // the walk looks for the next one.
    ASSERT_GE(f->records.size(), 2u) << c.name;
    EXPECT_EQ(f->records[1].valid, c.valid) << c.name;
  }
}

const std::vector<EmfPoint> kTriangle = {{0, 0}, {10, 0}, {5, 8}};

TEST(EmfValidate, PointRecords) {
  // Polyline16 keeps its count at 24 and its 4-byte points from 28, so three points end at 40 and
  // a count of 4 needs 44. Two cases target 32-bit wrapping: 0x20000001 points of 8 bytes wrap to
  // 8, and 0x40000000 polygon counts of 4 bytes wrap to 0, both of which would seem to fit. In the
  // polypolygon, changing the first count to 2 gives 2 + 3 = 5 against a stated total of 6.
  CheckRecordCases({
      {"polyline16", [](auto& b) { b.poly16(EmfBuilder::kPolyline16, kTriangle); }, nullptr, true},
      {"polyline16 count past the record", [](auto& b) { b.poly16(EmfBuilder::kPolyline16, kTriangle); },
       [](auto& v, size_t r) { Put32(v, r + 24, 4); }, false},
      {"polygon count overflowing 32 bits", [](auto& b) { b.poly(EmfBuilder::kPolygon, kTriangle); },
       [](auto& v, size_t r) { Put32(v, r + 24, 0x20000001u); }, false},
      {"polypolygon16", [](auto& b) { b.poly_poly16(EmfBuilder::kPolyPolygon16, {kTriangle, kTriangle}); },
       nullptr, true},
      {"polypolygon16 counts not summing to the total",
       [](auto& b) { b.poly_poly16(EmfBuilder::kPolyPolygon16, {kTriangle, kTriangle}); },
       [](auto& v, size_t r) { Put32(v, r + 32, 2); }, false},
      {"polypolyline with a huge polygon count",
       [](auto& b) { b.poly_poly(EmfBuilder::kPolyPolyline, {kTriangle}); },
       [](auto& v, size_t r) { Put32(v, r + 24, 0x40000000u); }, false},
      {"polydraw16 without its type bytes",
       [](auto& b) { b.poly16(EmfBuilder::kPolyDraw16, kTriangle); },  // points only, no type bytes
       nullptr, false},
  });
}

TEST(EmfValidate, TextRecords) {
  // With ETO_PDY each character takes an x and a y advance, so the three characters of "abc" need
  // six values. The short variant keeps the option but supplies three.
  EmfBuilder::Text pdy;
  pdy.options = 0x2000;
  pdy.dx = {5, 0, 6, 0, 7, 0};
  EmfBuilder::Text pdy_short = pdy;
  pdy_short.dx = {5, 6, 7};
  // In the text record the character count is at 44, the string offset at 48 and the advances'
  // offset at 72. Moving the advances to 8 bytes before the record's end leaves room for two of
  // the three 4-byte values.
  CheckRecordCases({
      {"exttextoutw with advances", [](auto& b) { b.ext_text_out_w(1, 2, u"abc", {5, 6, 7}); }, nullptr, true},
      {"exttextoutw without advances", [](auto& b) { b.ext_text_out_w(1, 2, u"abc"); }, nullptr, true},
      {"character count past the record", [](auto& b) { b.ext_text_out_w(1, 2, u"abc", {5, 6, 7}); },
       [](auto& v, size_t r) { Put32(v, r + 44, 1000); }, false},
      {"string at offset 0 (null string)", [](auto& b) { b.ext_text_out_w(1, 2, u"abc"); },
       [](auto& v, size_t r) { Put32(v, r + 48, 0); }, false},
      {"advances past the record", [](auto& b) { b.ext_text_out_w(1, 2, u"abc", {5, 6, 7}); },
       [](auto& v, size_t r) { Put32(v, r + 72, Get32(v, r + 4) - 8); }, false},
      {"ETO_PDY with x and y advances", [pdy](auto& b) { b.ext_text_out_w(pdy, u"abc"); }, nullptr, true},
      {"ETO_PDY with single advances", [pdy_short](auto& b) { b.ext_text_out_w(pdy_short, u"abc"); }, nullptr,
       false},
      {"exttextouta", [](auto& b) { b.ext_text_out_a(EmfBuilder::Text{}, "Hello"); }, nullptr, true},
      {"no characters", [](auto& b) { b.ext_text_out_w(1, 2, u""); }, nullptr, true},
      {"smalltextout 16-bit", [](auto& b) { b.small_text_out(3, 4, 0x100, u"Hi"); }, nullptr, true},
      {"smalltextout 8-bit behind a rectangle", [](auto& b) { b.small_text_out(3, 4, 0x204, u"Hi"); },
       nullptr, true},
      {"smalltextout count past the record", [](auto& b) { b.small_text_out(3, 4, 0x100, u"Hi"); },
       [](auto& v, size_t r) { Put32(v, r + 16, 9); }, false},
      {"polytextoutw",
       [](auto& b) {
         // The body excludes the 8 bytes of type and size, while offsets stored in it count from
         // the record's start. The fixed part is 32 bytes, the one EMRTEXT 40 and the string area
         // 8, so the string at body offset 72 is stored as 80.
         std::vector<uint8_t> body(32 + 40 + 8, 0);
         auto put = [&](size_t off, uint32_t x) { std::memcpy(body.data() + off, &x, 4); };
         put(16, 1);        // graphics mode
         put(28, 1);        // one string
         put(32 + 8, 2);    // nChars
         put(32 + 12, 80);  // offString: behind the one EMRTEXT
         b.record_bytes(EmfBuilder::kPolyTextOutW, body);
       },
       nullptr, true},
      {"polytextoutw string inside its EMRTEXT array",
       [](auto& b) {
         std::vector<uint8_t> body(32 + 40 + 8, 0);
         auto put = [&](size_t off, uint32_t x) { std::memcpy(body.data() + off, &x, 4); };
         put(28, 1);
         put(32 + 8, 2);
         // The EMRTEXT array covers record offsets 40 to 79. A string at 44 lies within the record
         // yet overlaps the array, so a check against the record's end alone would accept it.
         put(32 + 12, 44);
         b.record_bytes(EmfBuilder::kPolyTextOutW, body);
       },
       nullptr, false},
  });
}

TEST(EmfValidate, HandleIndexes) {
  // The handle count of 4 puts index 4 just outside the table. Stock objects carry the high bit
  // and are checked against their own range, ending at 19; they may be selected but not deleted.
  // The font's 12 leading bytes and 92-byte LOGFONTW need 104, so a size of 100 is refused, though
  // as a multiple of 4 it still lets the walk keep the record. The palette's entry count is at 14.
  CheckRecordCases({
      {"pen at index 1", [](auto& b) { b.create_pen(1, 0, 1, 0); }, nullptr, true},
      {"pen at index 0 (the metafile's own entry)", [](auto& b) { b.create_pen(0, 0, 1, 0); }, nullptr, false},
      {"pen at the handle count", [](auto& b) { b.create_pen(4, 0, 1, 0); }, nullptr, false},
      {"font at index 3", [](auto& b) { b.ext_create_font(3, {}); }, nullptr, true},
      {"font record too short for its logical font", [](auto& b) { b.ext_create_font(3, {}); },
       [](auto& v, size_t r) { Put32(v, r + 4, 100); }, false},
      {"select index 3", [](auto& b) { b.select_object(3); }, nullptr, true},
      {"select index past the table", [](auto& b) { b.select_object(7); }, nullptr, false},
      {"select the last stock object", [](auto& b) { b.select_stock(19); }, nullptr, true},
      {"select a stock object that does not exist", [](auto& b) { b.select_stock(20); }, nullptr, false},
      {"delete a stock object", [](auto& b) { b.record(EmfBuilder::kDeleteObject, {0x80000000u | 4}); }, nullptr,
       false},
      {"fill a region with a brush past the table", [](auto& b) { b.fill_rgn(9, {{0, 0, 4, 4}}); }, nullptr,
       false},
      {"palette of two entries", [](auto& b) { b.create_palette(2, {0xFF, 0xFF00}); }, nullptr, true},
      {"palette claiming more entries than it has", [](auto& b) { b.create_palette(2, {0xFF, 0xFF00}); },
       [](auto& v, size_t r) { v[r + 14] = 200; }, false},
  });
}

TEST(EmfValidate, BitmapRecords) {
  // Rows are padded to 4 bytes: 3 pixels of 3 bytes make 9, stored as 12, so two rows need 24
  // bytes and 23 are too few.
  const Dib rgb = testsupport::make_dib(3, 2, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x808080});
  // The table holds just two colours. Setting the used-colours field to 0 means the full 256
  // entries for 8 bits, 1024 bytes, which run past the record.
  const Dib pal8 = testsupport::make_dib(2, 2, 8, {0, 1, 1, 0}, {0x000000, 0xFFFFFF});
  const Dib mono = testsupport::make_dib(8, 8, 1, std::vector<uint32_t>(64, 1), {0, 0xFFFFFF});
  const EmfRect dest{0, 0, 30, 20}, src{0, 0, 3, 2};
  // Offsets inside EMR_STRETCHDIBITS: offBmiSrc 48, cbBmiSrc 52, offBitsSrc 56, cbBitsSrc 60.
  const size_t bmi = 80;
  // The bitmap header follows the 80 fixed bytes of the record; within it the width is at 4, the
  // height at 8, the bit count at 14, the compression at 16 and the used colours at 32. A height
  // of -2 marks top-down rows and must count as 2 when the bits are measured. Compression 1 is
  // RLE8, which goes only with 8 bits per pixel.
  CheckRecordCases({
      {"stretchdibits 24-bit", [&](auto& b) { b.stretch_dibits(dest, src, rgb); }, nullptr, true},
      {"bits one byte short", [&](auto& b) { b.stretch_dibits(dest, src, rgb); },
       [](auto& v, size_t r) { Put32(v, r + 60, Get32(v, r + 60) - 1); }, false},
      {"info past the record", [&](auto& b) { b.stretch_dibits(dest, src, rgb); },
       [](auto& v, size_t r) { Put32(v, r + 48, Get32(v, r + 4)); }, false},
      {"unknown header size", [&](auto& b) { b.stretch_dibits(dest, src, rgb); },
       [bmi](auto& v, size_t r) { Put32(v, r + bmi, 20); }, false},
      {"bit count 7", [&](auto& b) { b.stretch_dibits(dest, src, rgb); },
       [bmi](auto& v, size_t r) { v[r + bmi + 14] = 7; }, false},
      {"width 0", [&](auto& b) { b.stretch_dibits(dest, src, rgb); },
       [bmi](auto& v, size_t r) { Put32(v, r + bmi + 4, 0); }, false},
      {"width beyond the limit", [&](auto& b) { b.stretch_dibits(dest, src, rgb); },
       [bmi](auto& v, size_t r) { Put32(v, r + bmi + 4, 70000); }, false},
      {"top-down rows", [&](auto& b) { b.stretch_dibits(dest, src, rgb); },
       [bmi](auto& v, size_t r) { Put32(v, r + bmi + 8, static_cast<uint32_t>(-2)); }, true},
      {"8-bit with the colours it uses", [&](auto& b) { b.stretch_dibits(dest, {0, 0, 2, 2}, pal8); }, nullptr,
       true},
      {"8-bit whose colour table runs past the record",
       [&](auto& b) { b.stretch_dibits(dest, {0, 0, 2, 2}, pal8); },
       [bmi](auto& v, size_t r) { Put32(v, r + bmi + 32, 0); }, false},
      {"RLE8 with 24 bits per pixel", [&](auto& b) { b.stretch_dibits(dest, src, rgb); },
       [bmi](auto& v, size_t r) { Put32(v, r + bmi + 16, 1); }, false},
      {"bitblt without a bitmap", [&](auto& b) { b.bit_blt(dest, 0xF00021); }, nullptr, true},
      {"bitblt with a bitmap", [&](auto& b) { b.bit_blt(dest, 0xCC0020, &rgb); }, nullptr, true},
      {"mono brush", [&](auto& b) { b.create_mono_brush(1, mono); }, nullptr, true},
      {"dib pattern brush", [&](auto& b) { b.create_dib_pattern_brush(1, pal8); }, nullptr, true},
      {"dib pattern brush whose info and bits, read as one block, run past the record",
       [&](auto& b) { b.create_dib_pattern_brush(1, pal8); },
       [](auto& v, size_t r) { Put32(v, r + 20, Get32(v, r + 20) + 4); }, false},
  });
}

TEST(EmfValidate, RegionsCommentsAndOthers) {
  // Region data starts at 16, with its header size first and its rectangle count 8 bytes in.
  // 0x10000000 rectangles of 16 bytes wrap to 0 in 32 bits, so the count must be checked without
  // wrapping. Mode 5 is copy, the one mode here accepted without data. Type 200 counts as valid:
  // an unknown type is no damage, whereas a second header is.
  CheckRecordCases({
      {"clip region copy", [](auto& b) { b.ext_select_clip_rgn(5, {{0, 0, 5, 5}, {6, 0, 9, 5}}); }, nullptr, true},
      {"clip reset (copy without data)", [](auto& b) { b.ext_select_clip_rgn(5, {}); }, nullptr, true},
      {"intersect without data", [](auto& b) { b.ext_select_clip_rgn(1, {}); }, nullptr, false},
      {"unknown combine mode", [](auto& b) { b.ext_select_clip_rgn(9, {{0, 0, 5, 5}}); }, nullptr, false},
      {"region claiming more rectangles than it holds",
       [](auto& b) { b.ext_select_clip_rgn(5, {{0, 0, 5, 5}}); },
       [](auto& v, size_t r) { Put32(v, r + 16 + 8, 0x10000000u); }, false},
      {"region header of the wrong size", [](auto& b) { b.ext_select_clip_rgn(5, {{0, 0, 5, 5}}); },
       [](auto& v, size_t r) { Put32(v, r + 16, 16); }, false},
      {"comment", [](auto& b) { b.comment({1, 2, 3, 4, 5}); }, nullptr, true},
      {"comment longer than its record", [](auto& b) { b.comment({1, 2, 3, 4, 5}); },
       [](auto& v, size_t r) { Put32(v, r + 8, 64); }, false},
      {"gradient fill with a triangle of known vertices",
       [](auto& b) {
         // Sixteen bytes of bounds, 12 of counts and mode, three 16-byte vertices and one triangle
         // of three 4-byte indexes. The triangle therefore starts at 28 + 48 = 76.
         std::vector<uint8_t> body(16 + 12 + 3 * 16 + 12, 0);
         auto put = [&](size_t off, uint32_t x) { std::memcpy(body.data() + off, &x, 4); };
         put(16, 3);  // vertices
         put(20, 1);  // triangles
         put(24, 2);  // GRADIENT_FILL_TRIANGLE
         put(28 + 48, 0);
         put(28 + 52, 1);
         put(28 + 56, 2);
         b.record_bytes(EmfBuilder::kGradientFill, body);
       },
       nullptr, true},
      {"gradient fill naming a vertex that does not exist",
       [](auto& b) {
         std::vector<uint8_t> body(16 + 12 + 3 * 16 + 12, 0);
         auto put = [&](size_t off, uint32_t x) { std::memcpy(body.data() + off, &x, 4); };
         put(16, 3);
         put(20, 1);
         put(24, 2);
         // Three vertices have indexes 0 to 2, so 3 is the first one out of range.
         put(28 + 56, 3);
         b.record_bytes(EmfBuilder::kGradientFill, body);
       },
       nullptr, false},
      {"a second header record", [](auto& b) { b.record(EmfBuilder::kHeader, {0, 0, 0, 0}); }, nullptr, false},
      {"record type outside the format", [](auto& b) { b.record(200, {1, 2}); }, nullptr, true},
      {"rectangle shorter than its box", [](auto& b) { b.record(EmfBuilder::kRectangle, {1, 2}); }, nullptr,
       false},
  });
}

// The first comment record decides the kind, whatever non-comment records precede it. An EMF+
// header after another comment no longer counts.
TEST(EmfPlus, DetectedFromTheFirstCommentRecord) {
  const std::vector<uint8_t> dual = EmfBuilder::emf_plus_header(true);
  const std::vector<uint8_t> only = EmfBuilder::emf_plus_header(false);
  struct Case {
    const char* name;
    std::function<void(EmfBuilder&)> add;
    EmfPlusKind expected;
  };
  // The last case starts with 0x02, 0x40, record type 0x4002 in little-endian order, where an EMF+
  // header has 0x4001; the EMF+ mark alone is not enough.
  const Case cases[] = {
      {"no comment", [](auto& b) { b.rectangle({0, 0, 1, 1}); }, EmfPlusKind::kPlainEmf},
      {"dual", [&](auto& b) { b.emf_plus_comment(dual).rectangle({0, 0, 1, 1}); }, EmfPlusKind::kEmfPlusDual},
      {"EMF+ only", [&](auto& b) { b.emf_plus_comment(only); }, EmfPlusKind::kEmfPlusOnly},
      {"after other records", [&](auto& b) { b.set_map_mode(8).emf_plus_comment(dual); },
       EmfPlusKind::kEmfPlusDual},
      {"first comment is not EMF+", [&](auto& b) { b.comment({'G', 'D', 'I', 'C'}).emf_plus_comment(dual); },
       EmfPlusKind::kPlainEmf},
      {"EMF+ comment that is not a header", [&](auto& b) { b.emf_plus_comment({0x02, 0x40, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0}); },
       EmfPlusKind::kPlainEmf},
  };
  for (const auto& c : cases) {
    EmfBuilder b;
    c.add(b);
    auto emf = b.build();
    auto f = ParseEmf(emf.data(), emf.size());
    ASSERT_TRUE(f) << c.name;
    EXPECT_EQ(f->plus_kind, c.expected) << c.name;
  }
}

}  // namespace
