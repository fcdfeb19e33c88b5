// Fonts: the loader on real font files (TrueType, a symbol font without a
// Unicode map, OpenType/CFF), usage and reduction, DefineFont2 parsed back,
// text-record headers, and the font cache with the copies it hands out.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "swfwriter/tags/font.h"
#include "swfwriter/tags/font_cache.h"
#include "swfwriter/tags/place.h"
#include "swfwriter/tests/swf_test_util.h"
#include "testsupport/swf_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kWingdings = "/usr/share/wine/fonts/wingding.ttf";
const char* const kWebdings = "/usr/share/wine/fonts/webdings.ttf";
const char* const kFreeSansCff = "/usr/share/fonts/opentype/freefont/FreeSans.otf";

bool Exists(const char* path) { return std::filesystem::exists(path); }

#define REQUIRE_FONT(path) \
  if (!Exists(path)) GTEST_SKIP() << "font not installed: " << path

// FreeType opened independently of the loader, as the oracle.
class Face {
 public:
  explicit Face(const char* path) {
    FT_Init_FreeType(&lib_);
    if (FT_New_Face(lib_, path, 0, &face_)) face_ = nullptr;
    if (face_) FT_Set_Pixel_Sizes(face_, 64, 64);
  }
  ~Face() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(lib_);
  }
  FT_Face operator->() const { return face_; }
  FT_Face get() const { return face_; }
  std::string name(FT_UInt g) const {
    char buf[128] = {0};
    if (!FT_HAS_GLYPH_NAMES(face_) || FT_Get_Glyph_Name(face_, g, buf, sizeof buf)) return "";
    return buf;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

struct FontPtr {
  SWFFONT* f;
  explicit FontPtr(SWFFONT* font) : f(font) {}
  ~FontPtr() { swf_FontFree(f); }
  SWFFONT* operator->() const { return f; }
  SWFFONT* get() const { return f; }
};

// The glyph shape's records, decoded by the test reader.
lwtest::ShapeRecords DecodeGlyph(const SHAPE* shape) {
  Bytes bytes(shape->data, shape->data + (shape->bitlen + 7) / 8);
  lwtest::BitReader r(bytes);
  return lwtest::DecodeShapeRecords(r, shape->fillbits, shape->linebits);
}

int32_t Twips(double pixels) { return (int32_t)std::trunc((double)(float)pixels * 20 + 0.001); }

// The whole font as a DefineFont2 tag, decoded back.
lwtest::DefineFont2 WriteAndDecode(SWFFONT* font, Bytes* body = nullptr) {
  TAG* tag = InsertTag(nullptr, ST_DEFINEFONT2);
  EXPECT_EQ(swf_WriteDefineFont2(tag, font), 0);
  Bytes b(tag->data, tag->data + tag->len);
  DeleteTag(nullptr, tag);
  if (body) *body = b;
  lwtest::DefineFont2 d = lwtest::DecodeDefineFont2(b);
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.end_pos, b.size());
  return d;
}

// A movie with the font and a line of its glyphs, for the independent
// parser: DefineFont2, DefineText2 (one record of the given glyphs),
// PlaceObject2, ShowFrame, End.
void SaveFontMovie(SWFFONT* font, const std::vector<int>& glyphs, const std::string& name) {
  SWF swf = swf_test::NewMovie();
  TAG* t = swf.firstTag = InsertTag(nullptr, ST_SETBACKGROUNDCOLOR);
  RGBA white{255, 255, 255, 255};
  SetRGB(t, &white);
  swf_FontSetID(font, 1);
  t = InsertTag(t, ST_DEFINEFONT2);
  swf_WriteDefineFont2(t, font);
  t = InsertTag(t, ST_DEFINETEXT2);
  SetU16(t, 2);
  SRECT bounds{0, 0, 8000, 2000};
  swf_SetRect(t, &bounds);
  SetMatrix(t, nullptr);
  SetU8(t, 16);  // glyph bits
  SetU8(t, 16);  // advance bits
  RGBA black{255, 0, 0, 0};
  swf_WriteTextRecordHeader(t, font, 400, &black, 200, 1000);
  SetU8(t, (U8)glyphs.size());
  for (int g : glyphs) {
    SetBits(t, (U32)g, 16);
    SetBits(t, 300, 16);
  }
  SetU8(t, 0);
  // The text tag reads back as written.
  lwtest::DefineText text = lwtest::DecodeDefineText(Bytes(t->data, t->data + t->len), ST_DEFINETEXT2);
  EXPECT_TRUE(text.ok) << text.error;
  EXPECT_EQ(text.end_pos, t->len);
  EXPECT_EQ(text.glyph_bits, 16);
  EXPECT_EQ(text.advance_bits, 16);
  EXPECT_TRUE((text.bounds == lwtest::Rect{0, 8000, 0, 2000}));
  if (text.records.size() == 1) {
    const lwtest::TextRecord& rec = text.records[0];
    EXPECT_EQ(rec.flags, 0x8F);
    EXPECT_EQ(rec.font_id, 1);
    EXPECT_TRUE(rec.color == (lwtest::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(rec.x, 200);
    EXPECT_EQ(rec.y, 1000);
    EXPECT_EQ(rec.height, 400);
    ASSERT_EQ(rec.glyphs.size(), glyphs.size());
    for (size_t i = 0; i < glyphs.size(); i++) {
      EXPECT_EQ(rec.glyphs[i].index, (uint32_t)glyphs[i]);
      EXPECT_EQ(rec.glyphs[i].advance, 300);
    }
  } else {
    ADD_FAILURE() << text.records.size() << " text records";
  }
  t = InsertTag(t, ST_PLACEOBJECT2);
  swf_PlaceObject(t, 2, 1, nullptr, nullptr, nullptr);
  t = InsertTag(t, ST_SHOWFRAME);
  InsertTag(t, ST_END);
  int result = 0;
  swf_test::SaveMovie(&swf, "font_test", name, &result);
  EXPECT_GT(result, 0);
  FreeTags(&swf);
}

TEST(FontLoader, TrueTypeFontMatchesFreeType) {
  REQUIRE_FONT(kDejaVu);
  FontPtr font(swf_LoadTrueTypeFont(kDejaVu));
  ASSERT_NE(font.get(), nullptr);
  Face face(kDejaVu);
  ASSERT_NE(face.get(), nullptr);

  EXPECT_STREQ(font->name, "DejaVu Sans");
  EXPECT_EQ(font->id, 65535);
  EXPECT_EQ(font->version, 2);
  EXPECT_EQ(font->encoding, FONT_ENCODING_UNICODE);
  EXPECT_EQ(font->style, 0);
  ASSERT_NE(font->layout, nullptr);
  ASSERT_NE(font->glyphnames, nullptr);
  EXPECT_GT(font->numchars, 5000);
  EXPECT_LE(font->numchars, (int)face->num_glyphs);

  // Codes and glyphs agree both ways; no code is a cut-off code above 0xFFFF.
  for (int n = 0; n < font->numchars; n++) {
    int c = font->glyph2ascii[n];
    if (!c) continue;
    ASSERT_LT(c, font->maxascii);
    ASSERT_EQ(font->ascii2glyph[c], n) << "code " << c;
  }
  for (int c = 0; c < font->maxascii; c++) {
    int n = font->ascii2glyph[c];
    if (n < 0) continue;
    ASSERT_LT(n, font->numchars);
    // The same glyph as FreeType's, recognised by its name.
    ASSERT_STREQ(font->glyphnames[n], face.name(FT_Get_Char_Index(face.get(), c)).c_str());
  }
  EXPECT_EQ(font->ascii2glyph[font->maxascii - 1] >= 0, true);
  // A glyph reached only through a code above 0xFFFF keeps its name but no
  // code (rather than the code's low 16 bits).
  FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE);
  FT_UInt wide = FT_Get_Char_Index(face.get(), 0x1F643);
  ASSERT_NE(wide, 0u);
  std::string wideName = face.name(wide);
  int widePos = -1;
  for (int n = 0; n < font->numchars; n++)
    if (font->glyphnames[n] && wideName == font->glyphnames[n]) widePos = n;
  ASSERT_GE(widePos, 0);
  EXPECT_EQ(font->glyph2ascii[widePos], 0);
  if (0xF643 < font->maxascii) {
    EXPECT_NE(font->ascii2glyph[0xF643], widePos);
  }

  // .notdef (glyph 0, no code) is skipped: position 0 holds glyph 1.
  EXPECT_EQ(face.name(0), ".notdef");
  EXPECT_STREQ(font->glyphnames[0], face.name(1).c_str());
  for (int n = 0; n < font->numchars; n++)
    if (font->glyphnames[n]) {
      ASSERT_EQ(strstr(font->glyphnames[n], "notdef"), nullptr);
    }

  // 'H': straight edges only. Its shape retraces FreeType's outline at 64
  // pixels per em in twips, unhinted, y flipped, each contour closed; advance and
  // bounds follow.
  const int h = font->ascii2glyph['H'];
  ASSERT_GE(h, 0);
  FT_UInt gH = FT_Get_Char_Index(face.get(), 'H');
  ASSERT_EQ(FT_Load_Glyph(face.get(), gH, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING), 0);
  FT_Glyph glyph;
  ASSERT_EQ(FT_Get_Glyph(face->glyph, &glyph), 0);
  EXPECT_EQ(font->glyphs[h].advance, (S16)((long long)glyph->advance.x * 20 / 65536));
  const FT_Outline& outline = ((FT_OutlineGlyph)glyph)->outline;
  std::vector<lwtest::PathPoint> expected;
  SRECT box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  int start = 0;
  for (int c = 0; c < outline.n_contours; c++) {
    int end = outline.contours[c];
    for (int i = start; i <= end + 1; i++) {
      const FT_Vector& v = outline.points[i <= end ? i : start];
      ASSERT_TRUE(outline.tags[i <= end ? i : start] & 1) << "H has only on-curve points";
      int32_t x = Twips(v.x / 64.0), y = Twips(-v.y / 64.0);
      expected.push_back({i == start ? lwtest::PathPoint::Move : lwtest::PathPoint::Line, x, y});
      box = SRECT{std::min(box.xmin, x), std::min(box.ymin, y), std::max(box.xmax, x),
                  std::max(box.ymax, y)};
    }
    start = end + 1;
  }
  FT_Done_Glyph(glyph);
  lwtest::ShapeRecords rec = DecodeGlyph(font->glyphs[h].shape);
  ASSERT_TRUE(rec.ok) << rec.error;
  std::vector<lwtest::PathPoint> path = lwtest::ShapePath(rec.records);
  ASSERT_EQ(path.size(), expected.size());
  for (size_t i = 0; i < path.size(); i++) {
    EXPECT_EQ(path[i].op, expected[i].op) << i;
    EXPECT_EQ(path[i].x, expected[i].x) << i;
    EXPECT_EQ(path[i].y, expected[i].y) << i;
  }
  EXPECT_EQ(font->layout->bounds[h].xmin, box.xmin);
  EXPECT_EQ(font->layout->bounds[h].ymin, box.ymin);
  EXPECT_EQ(font->layout->bounds[h].xmax, box.xmax);
  EXPECT_EQ(font->layout->bounds[h].ymax, box.ymax);
  EXPECT_EQ(font->glyphs[h].shape->fillbits, 1);
  EXPECT_EQ(font->glyphs[h].shape->linebits, 0);

  // Ascent, descent and leading come from the union of the glyph boxes.
  SRECT all{0, 0, 0, 0};
  for (int n = 0; n < font->numchars; n++) ExpandRectByRect(&all, font->layout->bounds[n]);
  EXPECT_EQ(font->layout->ascent, (S16)std::max(0, -all.ymin));
  EXPECT_EQ(font->layout->descent, (S16)std::max(0, all.ymax));
  EXPECT_EQ(font->layout->leading, (S16)(all.ymax - all.ymin));

  // The whole font as DefineFont2 with its layout.
  swf_FontSetID(font.get(), 7);
  lwtest::DefineFont2 d = WriteAndDecode(font.get());
  EXPECT_EQ(d.id, 7);
  EXPECT_EQ(d.flags, 0x80 | 0x08 | 0x04 | 0x20);
  EXPECT_EQ(d.name, (Bytes{'D', 'e', 'j', 'a', 'V', 'u', ' ', 'S', 'a', 'n', 's', 0}));
  ASSERT_EQ((int)d.codes.size(), font->numchars);
  ASSERT_TRUE(d.layout.has_value());
  EXPECT_EQ(d.layout->ascent, font->layout->ascent);
  EXPECT_EQ(d.layout->leading, font->layout->leading);
  for (int n = 0; n < font->numchars; n++) {
    ASSERT_EQ(d.codes[n], font->glyph2ascii[n]);
    ASSERT_EQ(d.layout->advances[n], font->glyphs[n].advance);
    const SRECT& b = font->layout->bounds[n];
    ASSERT_TRUE((d.layout->bounds[n] == lwtest::Rect{b.xmin, b.xmax, b.ymin, b.ymax}));
  }
  lwtest::ShapeRecords written = d.shapes[h];
  ASSERT_EQ(lwtest::ShapePath(written.records).size(), expected.size());
}

TEST(FontLoader, SymbolFontFallsBackToTheNextCharacterMap) {
  REQUIRE_FONT(kWingdings);
  Face face(kWingdings);
  ASSERT_NE(face.get(), nullptr);
  ASSERT_EQ(face->charmap, nullptr) << "expected a font without a Unicode map";
  FontPtr font(swf_LoadTrueTypeFont(kWingdings));
  ASSERT_NE(font.get(), nullptr);
  EXPECT_EQ(font->encoding, 0);
  EXPECT_STREQ(font->name, "Wingdings");
  // The codes are those of the face's first map.
  FT_Set_Charmap(face.get(), face->charmaps[0]);
  int coded = 0;
  for (int c = 0; c < font->maxascii; c++) {
    int n = font->ascii2glyph[c];
    if (n < 0) continue;
    coded++;
    ASSERT_NE(FT_Get_Char_Index(face.get(), c), 0u) << c;
    ASSERT_STREQ(font->glyphnames[n], face.name(FT_Get_Char_Index(face.get(), c)).c_str());
  }
  EXPECT_GT(coded, 40);
  EXPECT_LE(font->maxascii, 256);
  std::vector<int> some;
  for (int c = 0; c < font->maxascii && some.size() < 4; c++)
    if (font->ascii2glyph[c] >= 0) some.push_back(font->ascii2glyph[c]);
  SaveFontMovie(font.get(), some, "wingdings.swf");
}

TEST(FontLoader, OpenTypeCffCubicOutlines) {
  REQUIRE_FONT(kFreeSansCff);
  FontPtr font(swf_LoadTrueTypeFont(kFreeSansCff));
  ASSERT_NE(font.get(), nullptr);
  EXPECT_STREQ(font->name, "FreeSans");
  Face face(kFreeSansCff);
  // 'O' and 'S' are cubic curves: their approximation stays within a pixel
  // (20 twips) of FreeType's exact box, inside the control box.
  for (char ch : {'O', 'S', 'e', '8'}) {
    SCOPED_TRACE(ch);
    int n = font->ascii2glyph[(int)ch];
    ASSERT_GE(n, 0);
    FT_Load_Glyph(face.get(), FT_Get_Char_Index(face.get(), ch), FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
    ASSERT_EQ(face->glyph->format, FT_GLYPH_FORMAT_OUTLINE);
    FT_BBox exact, control;
    FT_Outline_Get_BBox(&face->glyph->outline, &exact);
    FT_Outline_Get_CBox(&face->glyph->outline, &control);
    const SRECT& b = font->layout->bounds[n];
    EXPECT_NEAR(b.xmin, exact.xMin * 20 / 64.0, 21);
    EXPECT_NEAR(b.xmax, exact.xMax * 20 / 64.0, 21);
    EXPECT_NEAR(b.ymin, -exact.yMax * 20 / 64.0, 21);
    EXPECT_NEAR(b.ymax, -exact.yMin * 20 / 64.0, 21);
    // (Twips are truncated, so a box may reach one twip past.)
    EXPECT_GE(b.xmin, control.xMin * 20 / 64.0 - 1.5);
    EXPECT_LE(b.xmax, control.xMax * 20 / 64.0 + 1.5);
    EXPECT_GE(b.ymin, -control.yMax * 20 / 64.0 - 1.5);
    EXPECT_LE(b.ymax, -control.yMin * 20 / 64.0 + 1.5);
    lwtest::ShapeRecords rec = DecodeGlyph(font->glyphs[n].shape);
    ASSERT_TRUE(rec.ok) << rec.error;
    int curves = 0;
    for (const auto& r : rec.records) curves += r.kind == lwtest::ShapeRecord::Curved;
    EXPECT_GT(curves, 4);
    // Each contour ends where it started.
    auto path = lwtest::ShapePath(rec.records);
    lwtest::PathPoint first = path.front();
    for (size_t i = 1; i <= path.size(); i++) {
      if (i == path.size() || path[i].op == lwtest::PathPoint::Move) {
        EXPECT_EQ(path[i - 1].x, first.x);
        EXPECT_EQ(path[i - 1].y, first.y);
        if (i < path.size()) first = path[i];
      }
    }
  }
  std::vector<int> word;
  for (char ch : std::string("Sose8")) word.push_back(font->ascii2glyph[(int)ch]);
  swf_FontInitUsage(font.get());
  for (int g : word) swf_FontUseGlyph(font.get(), g);
  ASSERT_EQ(swf_FontReduce(font.get()), 0);
  SaveFontMovie(font.get(), word, "freesans_cff.swf");
}

// A copy of a TrueType font with one glyph's outline data broken, so that
// FreeType refuses to load it.
std::string BreakOneGlyph(const char* path, int* brokenGlyph) {
  std::ifstream in(path, std::ios::binary);
  Bytes f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t o) { return (uint32_t)f[o] << 8 | f[o + 1]; };
  auto u32 = [&](size_t o) { return u16(o) << 16 | u16(o + 2); };
  size_t head = 0, loca = 0, glyf = 0;
  int numTables = (int)u16(4);
  for (int i = 0; i < numTables; i++) {
    size_t rec = 12 + 16 * (size_t)i;
    std::string tag(f.begin() + rec, f.begin() + rec + 4);
    if (tag == "head") head = u32(rec + 8);
    if (tag == "loca") loca = u32(rec + 8);
    if (tag == "glyf") glyf = u32(rec + 8);
  }
  if (!head || !loca || !glyf) return "";
  const bool longOffsets = u16(head + 50) != 0;
  auto offset = [&](int g) { return longOffsets ? u32(loca + 4 * g) : u16(loca + 2 * g) * 2; };
  // The largest glyph after glyph 1.
  Face face(path);
  int best = -1;
  uint32_t bestLen = 0;
  for (int g = 2; g < face->num_glyphs; g++) {
    uint32_t len = offset(g + 1) - offset(g);
    if (len > bestLen) best = g, bestLen = len;
  }
  if (best < 0) return "";
  // numberOfContours far beyond what the glyph's data holds.
  size_t at = glyf + offset(best);
  f[at] = 0x0F;
  f[at + 1] = 0xFE;
  *brokenGlyph = best;
  std::string out = (lwtest::TestOutputDir("font_test") / "broken_glyph.ttf").string();
  std::ofstream(out, std::ios::binary).write((const char*)f.data(), (std::streamsize)f.size());
  return out;
}

TEST(FontLoader, SkippedGlyphLeavesNoNameBehind) {
  REQUIRE_FONT(kWebdings);
  int broken = -1;
  std::string path = BreakOneGlyph(kWebdings, &broken);
  ASSERT_FALSE(path.empty());
  Face face(path.c_str());
  ASSERT_NE(face.get(), nullptr);
  std::string brokenName = face.name((FT_UInt)broken);
  ASSERT_FALSE(brokenName.empty());
  ASSERT_NE(FT_Load_Glyph(face.get(), (FT_UInt)broken, FT_LOAD_NO_BITMAP), 0);

  swf_test::DiagRecorder diag;
  FontPtr font(swf_LoadTrueTypeFont(path.c_str()));
  ASSERT_NE(font.get(), nullptr);
  EXPECT_NE(diag.text().find("Warning: Glyph " + std::to_string(broken) + " has return code"),
            std::string::npos)
      << diag.text();
  // The names follow the face's glyphs in order, without the broken one;
  // .notdef, which neither a code nor a name reaches, follows them without
  // a name, and the broken glyph has no position.
  std::vector<std::string> expected;
  for (int g = 0; g < face->num_glyphs; g++) {
    std::string name = face.name((FT_UInt)g);
    if (g == broken || name.find("notdef") != std::string::npos) continue;
    expected.push_back(name);
  }
  ASSERT_EQ(font->numchars, (int)expected.size() + 1);
  for (int n = 0; n < (int)expected.size(); n++) {
    ASSERT_NE(font->glyphnames[n], nullptr);
    EXPECT_EQ(font->glyphnames[n], expected[n]);
  }
  EXPECT_EQ(font->glyphnames[expected.size()], nullptr);
  ASSERT_EQ(font->numfaceglyphs, (int)face->num_glyphs);
  EXPECT_EQ(font->face2glyph[0], (int)expected.size());
  EXPECT_EQ(font->face2glyph[broken], -1);
}

TEST(FontLoader, RefusesWhatIsNotAFontAndCutsLongNames) {
  EXPECT_EQ(swf_LoadTrueTypeFont("/nonexistent/font.ttf"), nullptr);
  EXPECT_EQ(swf_LoadTrueTypeFont(nullptr), nullptr);
  auto dir = lwtest::TestOutputDir("font_test");
  std::string text = (dir / "not_a_font.ttf").string();
  std::ofstream(text) << "This is not a font file.\n";
  EXPECT_EQ(swf_LoadTrueTypeFont(text.c_str()), nullptr);

  // A bitmap font (no outlines) whose family name is 300 bytes long: the
  // name is cut to 254 bytes; the glyphs cannot be drawn and are skipped.
  std::string family = "Long" + std::string(296, 'x');
  std::string bdf = (dir / "long_name.bdf").string();
  {
    std::ofstream o(bdf);
    o << "STARTFONT 2.1\nFONT -misc-long-medium-r-normal--8-80-75-75-c-80-iso10646-1\n"
         "SIZE 8 75 75\nFONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 3\nFAMILY_NAME \""
      << family
      << "\"\nFONT_ASCENT 8\nFONT_DESCENT 0\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\n"
         "ENCODING 65\nSWIDTH 500 0\nDWIDTH 8 0\nBBX 8 2 0 0\nBITMAP\nFF\n81\nENDCHAR\nENDFONT\n";
  }
  swf_test::DiagRecorder diag;
  FontPtr font(swf_LoadTrueTypeFont(bdf.c_str()));
  ASSERT_NE(font.get(), nullptr);
  ASSERT_NE(font->name, nullptr);
  EXPECT_EQ(std::string(font->name), family.substr(0, 254));
  EXPECT_EQ(font->numchars, 0);
  lwtest::DefineFont2 d = WriteAndDecode(font.get());
  EXPECT_EQ(d.name.size(), 255u);
  EXPECT_EQ(d.name.back(), 0);
  EXPECT_EQ(d.codes.size(), 0u);
}

TEST(FontUsage, ReduceKeepsPositionsAndDropsTheRest) {
  REQUIRE_FONT(kDejaVu);
  FontPtr font(swf_LoadTrueTypeFont(kDejaVu));
  ASSERT_NE(font.get(), nullptr);
  const int total = font->numchars;
  swf_test::DiagRecorder diag;

  EXPECT_EQ(swf_FontUseGlyph(font.get(), 3), 0);  // creates the usage record
  ASSERT_NE(font->use, nullptr);
  EXPECT_EQ(swf_FontInitUsage(font.get()), -1);
  EXPECT_NE(diag.text().find("Usage initialized twice"), std::string::npos);
  EXPECT_EQ(swf_FontUseGlyph(font.get(), -1), -1);
  EXPECT_EQ(swf_FontUseGlyph(font.get(), total), -1);
  EXPECT_EQ(swf_FontUseGlyph(font.get(), 3), 0);
  EXPECT_EQ(font->use->usedGlyphs, 1);
  EXPECT_EQ(swf_FontInitUsage(nullptr), -1);
  EXPECT_EQ(swf_FontReduce(nullptr), -1);

  const U16 code3 = font->glyph2ascii[3];
  const int unusedCode = font->glyph2ascii[2];
  ASSERT_EQ(swf_FontReduce(font.get()), 0);
  EXPECT_EQ(swf_FontReduce(font.get()), -1);
  EXPECT_EQ(font->numchars, 4);
  EXPECT_EQ(font->layout, nullptr);
  EXPECT_EQ(font->glyphnames, nullptr);
  EXPECT_EQ(font->name, nullptr);
  EXPECT_EQ(font->use->usedGlyphs, 1);
  for (int n = 0; n < 3; n++) {
    EXPECT_EQ(font->glyphs[n].shape, nullptr);
    EXPECT_EQ(font->glyphs[n].advance, 0);
    EXPECT_EQ(font->glyph2ascii[n], 0);
  }
  EXPECT_EQ(font->glyph2ascii[3], code3);
  if (code3) {
    EXPECT_EQ(font->ascii2glyph[code3], 3);
  }
  if (unusedCode) {
    EXPECT_EQ(font->ascii2glyph[unusedCode], -1);
  }
  for (int c = 0; c < font->maxascii; c++) ASSERT_TRUE(font->ascii2glyph[c] == -1 || font->ascii2glyph[c] == 3);

  // Written: no layout flag, the name as the bytes 1, 0, three empty glyphs
  // of one zero byte each and the used glyph's shape.
  swf_FontSetID(font.get(), 1);
  Bytes body;
  lwtest::DefineFont2 d = WriteAndDecode(font.get(), &body);
  EXPECT_EQ(d.flags, 0x08 | 0x04 | 0x20);
  EXPECT_EQ(body[4], 1);  // after id, flags and language
  EXPECT_EQ(body[5], 0);
  ASSERT_EQ(d.codes.size(), 4u);
  EXPECT_FALSE(d.layout.has_value());
  for (int n = 0; n < 3; n++) {
    EXPECT_EQ(d.shape_bytes[n], Bytes{0});
    EXPECT_EQ(d.offsets[n + 1] - d.offsets[n], 1u);
  }
  EXPECT_EQ(d.codes[3], code3);
  TAG* shapeOnly = InsertTag(nullptr, ST_DEFINEFONT2);
  int shapeLen = swf_WriteShape(shapeOnly, font->glyphs[3].shape);
  EXPECT_EQ(d.shape_bytes[3], Bytes(shapeOnly->data, shapeOnly->data + shapeOnly->len));
  EXPECT_EQ((int)d.shape_bytes[3].size(), shapeLen);
  DeleteTag(nullptr, shapeOnly);
  SaveFontMovie(font.get(), {3}, "reduced_dejavu.swf");
}

TEST(FontUsage, PageOfTextReducesToItsCharacters) {
  REQUIRE_FONT(kDejaVu);
  FontPtr font(swf_LoadTrueTypeFont(kDejaVu));
  ASSERT_NE(font.get(), nullptr);
  const std::string text = "Leafwright turns pages into movies: 0123456789, \"quoted\" & more!";
  std::vector<int> glyphs;
  std::vector<S16> advances;
  for (unsigned char ch : text) {
    int g = font->ascii2glyph[ch];
    ASSERT_GE(g, 0);
    glyphs.push_back(g);
    advances.push_back(font->glyphs[g].advance);
    swf_FontUseGlyph(font.get(), g);
  }
  ASSERT_EQ(swf_FontReduce(font.get()), 0);
  for (size_t i = 0; i < text.size(); i++) {
    EXPECT_EQ(font->ascii2glyph[(unsigned char)text[i]], glyphs[i]);
    EXPECT_EQ(font->glyphs[glyphs[i]].advance, advances[i]);
    EXPECT_NE(font->glyphs[glyphs[i]].shape, nullptr);
  }
  lwtest::DefineFont2 d = WriteAndDecode(font.get());
  for (size_t n = 0; n < d.codes.size(); n++) {
    bool used = font->use->chars[n];
    EXPECT_EQ(d.codes[n] != 0, used) << n;
    if (!used) {
      EXPECT_EQ(d.shape_bytes[n], Bytes{0});
    }
  }
  SaveFontMovie(font.get(), std::vector<int>(glyphs.begin(), glyphs.begin() + 20), "page_text.swf");
}

TEST(TextRecordHeader, WritesTheStyleFields) {
  SWFFONT font{};
  font.id = 0x1234;
  const RGBA colour{0x80, 0x11, 0x22, 0x33};
  struct Case {
    const char* what;
    U16 tagId;
    bool withFont, withColour;
    int size, dx, dy;
    Bytes expected;
    const char* warning;
  };
  const Case cases[] = {
      {"font, colour, explicit zero x", ST_DEFINETEXT2, true, true, 240, SWF_TEXT_OFFSET_ZERO, 0,
       {0x8D, 0x34, 0x12, 0x11, 0x22, 0x33, 0x80, 0x00, 0x00, 0xF0, 0x00}, nullptr},
      {"RGB colour in DefineText", ST_DEFINETEXT, false, true, 0, 0, 0, {0x84, 0x11, 0x22, 0x33}, nullptr},
      {"offsets only", ST_DEFINETEXT2, false, false, 0, 5, -3, {0x83, 0x05, 0x00, 0xFD, 0xFF}, nullptr},
      {"explicit zero y", ST_DEFINETEXT2, false, false, 0, 0, SWF_TEXT_OFFSET_ZERO, {0x82, 0x00, 0x00}, nullptr},
      {"nothing", ST_DEFINETEXT2, false, false, 0, 0, 0, {0x80}, nullptr},
      {"x overflow", ST_DEFINETEXT2, false, false, 0, 40000, 0, {0x81, 0x40, 0x9C},
       "Warning: Horizontal char position overflow: 40000\n"},
      {"y overflow", ST_DEFINETEXT2, false, false, 0, 0, -40000, {0x82, 0xC0, 0x63},
       "Warning: Vertical char position overflow: -40000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    swf_test::DiagRecorder diag;
    TAG* tag = InsertTag(nullptr, c.tagId);
    EXPECT_EQ(swf_WriteTextRecordHeader(tag, c.withFont ? &font : nullptr, c.size,
                                        c.withColour ? &colour : nullptr, c.dx, c.dy),
              0);
    EXPECT_EQ(Bytes(tag->data, tag->data + tag->len), c.expected);
    if (c.warning) {
      EXPECT_NE(diag.text().find(c.warning), std::string::npos) << diag.text();
    }
    DeleteTag(nullptr, tag);
  }
  EXPECT_EQ(swf_WriteTextRecordHeader(nullptr, &font, 1, &colour, 0, 0), -1);
}

// ---- The font cache

const char* const kMarlett = "/usr/share/wine/fonts/marlett.ttf";

SWFFONTCACHESTATS CacheStats() {
  SWFFONTCACHESTATS s;
  swf_FontCacheGetStats(&s);
  return s;
}

// Two fonts hold the same records, field by field, up to numchars.
void ExpectSameFont(const SWFFONT* a, const SWFFONT* b) {
  ASSERT_NE(a, b);
  EXPECT_EQ(a->id, b->id);
  EXPECT_EQ(a->version, b->version);
  EXPECT_EQ(a->style, b->style);
  EXPECT_EQ(a->encoding, b->encoding);
  ASSERT_EQ(a->numchars, b->numchars);
  ASSERT_EQ(a->maxascii, b->maxascii);
  ASSERT_EQ(a->name == nullptr, b->name == nullptr);
  if (a->name) {
    EXPECT_NE(a->name, b->name);
    EXPECT_STREQ(a->name, b->name);
  }
  for (int c = 0; c < a->maxascii; c++) ASSERT_EQ(a->ascii2glyph[c], b->ascii2glyph[c]) << c;
  ASSERT_EQ(a->glyphnames == nullptr, b->glyphnames == nullptr);
  ASSERT_EQ(a->layout == nullptr, b->layout == nullptr);
  ASSERT_EQ(a->use == nullptr, b->use == nullptr);
  for (int n = 0; n < a->numchars; n++) {
    ASSERT_EQ(a->glyph2ascii[n], b->glyph2ascii[n]) << n;
    ASSERT_EQ(a->glyphs[n].advance, b->glyphs[n].advance) << n;
    const SHAPE* sa = a->glyphs[n].shape;
    const SHAPE* sb = b->glyphs[n].shape;
    ASSERT_EQ(sa == nullptr, sb == nullptr) << n;
    if (sa) {
      ASSERT_NE(sa, sb);
      ASSERT_EQ(sa->bitlen, sb->bitlen) << n;
      ASSERT_EQ(sa->fillbits, sb->fillbits);
      ASSERT_EQ(sa->linebits, sb->linebits);
      ASSERT_EQ(memcmp(sa->data, sb->data, (sa->bitlen + 7) / 8), 0) << n;
    }
    if (a->glyphnames) {
      ASSERT_EQ(a->glyphnames[n] == nullptr, b->glyphnames[n] == nullptr) << n;
      if (a->glyphnames[n]) {
        ASSERT_STREQ(a->glyphnames[n], b->glyphnames[n]);
      }
    }
    if (a->layout) {
      const SRECT &ra = a->layout->bounds[n], &rb = b->layout->bounds[n];
      ASSERT_TRUE(ra.xmin == rb.xmin && ra.ymin == rb.ymin && ra.xmax == rb.xmax &&
                  ra.ymax == rb.ymax)
          << n;
    }
    if (a->use) {
      ASSERT_EQ(a->use->chars[n], b->use->chars[n]);
    }
  }
  if (a->layout) {
    EXPECT_EQ(a->layout->ascent, b->layout->ascent);
    EXPECT_EQ(a->layout->descent, b->layout->descent);
    EXPECT_EQ(a->layout->leading, b->layout->leading);
    EXPECT_EQ(a->layout->kerningcount, b->layout->kerningcount);
  }
}

// The body of the DefineFont2 tag of `font` reduced to the glyphs of the
// codes in `text` and every 97th glyph, as a page would leave it.
Bytes ReducedFontBody(SWFFONT* font, const std::string& text) {
  for (unsigned char ch : text)
    if (ch < font->maxascii && font->ascii2glyph[ch] >= 0)
      swf_FontUseGlyph(font, font->ascii2glyph[ch]);
  for (int n = 0; n < font->numchars; n += 97) swf_FontUseGlyph(font, n);
  EXPECT_EQ(swf_FontReduce(font), 0);
  swf_FontSetID(font, 3);
  Bytes body;
  WriteAndDecode(font, &body);
  return body;
}

// The DefineFont2 body as written.
Bytes FontBody(SWFFONT* font) {
  TAG* tag = InsertTag(nullptr, ST_DEFINEFONT2);
  EXPECT_EQ(swf_WriteDefineFont2(tag, font), 0);
  Bytes b(tag->data, tag->data + tag->len);
  DeleteTag(nullptr, tag);
  return b;
}

// A copy from the cache is the font a fresh load makes: the same records
// and, reduced to the same glyphs, the same DefineFont2 bytes; and what a
// page does to its copy (reduce, free) leaves the cached font as it was.
TEST(FontCache, CopyIsTheFontOfAFreshLoad) {
  const char* const fonts[] = {kDejaVu, kWingdings, kFreeSansCff};
  const std::string text = "Leafwright turns pages into movies: 0123456789 & more!\xF0\xA7";
  for (const char* path : fonts) {
    SCOPED_TRACE(path);
    if (!Exists(path)) continue;
    swf_FontCacheReset();
    FontPtr fresh(swf_LoadTrueTypeFont(path));
    ASSERT_NE(fresh.get(), nullptr);
    EXPECT_EQ(CacheStats().loads, 1u);
    EXPECT_EQ(CacheStats().fonts, 1);
    EXPECT_GT(CacheStats().bytes, 0u);

    // The first copy is reduced and freed the way a page's device does.
    {
      FontPtr page(swf_LoadTrueTypeFont(path));
      ASSERT_NE(page.get(), nullptr);
      ExpectSameFont(fresh.get(), page.get());
      swf_FontSetID(page.get(), 9);
      ReducedFontBody(page.get(), "xyz");
    }
    FontPtr copy(swf_LoadTrueTypeFont(path));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(CacheStats().hits, 2u);
    EXPECT_EQ(CacheStats().loads, 1u);
    ExpectSameFont(fresh.get(), copy.get());

    // Against a load with an empty cache, after the same usage.
    swf_FontCacheReset();
    FontPtr reloaded(swf_LoadTrueTypeFont(path));
    ASSERT_NE(reloaded.get(), nullptr);
    EXPECT_EQ(CacheStats().loads, 1u);
    EXPECT_EQ(CacheStats().hits, 0u);
    Bytes expected = ReducedFontBody(reloaded.get(), text);
    EXPECT_EQ(ReducedFontBody(copy.get(), text), expected);
    // A copy of a reduced font with its usage writes the same again.
    FontPtr again(swf_FontClone(copy.get()));
    ExpectSameFont(copy.get(), again.get());
    swf_FontSetID(again.get(), 3);
    EXPECT_EQ(FontBody(again.get()), expected);
  }
  swf_FontCacheReset();
  EXPECT_EQ(CacheStats().fonts, 0);
  EXPECT_EQ(CacheStats().bytes, 0u);
  EXPECT_EQ(swf_FontClone(nullptr), nullptr);
}

// A shared font is the cached font itself for every user; a copy of its
// used glyphs writes what a reduced copy of it writes; and a font the cache
// drops while it is in use lives on until its last user gives it back.
TEST(FontCache, SharedFontsAreTheCachedFont) {
  const char* const fonts[] = {kDejaVu, kWingdings, kFreeSansCff};
  for (const char* path : fonts) {
    SCOPED_TRACE(path);
    if (!Exists(path)) continue;
    swf_FontCacheReset();
    const SWFFONT* a = swf_LoadTrueTypeFontShared(path);
    ASSERT_NE(a, nullptr);
    const SWFFONT* b = swf_LoadTrueTypeFontShared(path);
    EXPECT_EQ(a, b);
    EXPECT_EQ(CacheStats().loads, 1u);
    EXPECT_EQ(CacheStats().hits, 1u);
    EXPECT_EQ(CacheStats().users, 2);

    // A page's record of the font: the shared glyphs with usage of its own.
    SWFFONT page = *a;
    page.use = nullptr;
    swf_FontSetID(&page, 3);
    const std::string text = "Leafwright turns pages into movies: 0123456789 & more!\xF0\xA7";
    for (unsigned char ch : text)
      if (ch < page.maxascii && page.ascii2glyph[ch] >= 0) swf_FontUseGlyph(&page, page.ascii2glyph[ch]);
    for (int n = 0; n < page.numchars; n += 97) swf_FontUseGlyph(&page, n);
    FontPtr used(swf_FontCloneUsed(&page));
    ASSERT_NE(used.get(), nullptr);
    EXPECT_EQ(used->use->isReduced, 1);
    FontPtr pristine(swf_FontClone(a));
    FontPtr copy(swf_FontClone(a));
    const Bytes expected = ReducedFontBody(copy.get(), text);
    EXPECT_EQ(FontBody(used.get()), expected);
    swf_FontFreeUsage(&page);
    EXPECT_EQ(swf_FontCloneUsed(&page), nullptr);  // nothing used, nothing to write

    // Dropped from the cache while in use: still whole until given back.
    swf_FontCacheReset();
    EXPECT_EQ(CacheStats().fonts, 0);
    EXPECT_EQ(CacheStats().users, 2);
    swf_FontCacheRelease(a);
    FontPtr again(swf_FontClone(b));
    ExpectSameFont(again.get(), pristine.get());
    swf_FontCacheRelease(b);
    EXPECT_EQ(CacheStats().users, 0);
    swf_FontCacheRelease(nullptr);
  }
  EXPECT_EQ(swf_LoadTrueTypeFontShared("/nonexistent/font.ttf"), nullptr);
  swf_FontCacheReset();
}

// A file written anew is loaded anew, even with its old size and
// modification time; a file that is not a font is refused every time and
// nothing of it is kept.
TEST(FontCache, FileWrittenAnewIsLoadedAgain) {
  REQUIRE_FONT(kDejaVu);
  REQUIRE_FONT(kFreeSansCff);
  REQUIRE_FONT(kWebdings);
  namespace fs = std::filesystem;
  swf_FontCacheReset();
  const fs::path path = lwtest::TestOutputDir("font_test") / "rewritten.ttf";
  auto put = [&](const fs::path& from) {
    fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  };
  put(kDejaVu);
  {
    FontPtr a(swf_LoadTrueTypeFont(path.c_str()));
    ASSERT_NE(a.get(), nullptr);
    EXPECT_STREQ(a->name, "DejaVu Sans");
  }
  put(kFreeSansCff);
  const auto later = fs::last_write_time(path) + std::chrono::seconds(5);
  fs::last_write_time(path, later);
  {
    FontPtr b(swf_LoadTrueTypeFont(path.c_str()));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_STREQ(b->name, "FreeSans");
    FontPtr c(swf_LoadTrueTypeFont(path.c_str()));
    EXPECT_STREQ(c->name, "FreeSans");
  }
  EXPECT_EQ(CacheStats().loads, 2u);
  EXPECT_EQ(CacheStats().hits, 1u);
  EXPECT_EQ(CacheStats().fonts, 1);

  // Same size, modification time set back: one glyph broken in place.
  int broken = -1;
  const std::string brokenCopy = BreakOneGlyph(kWebdings, &broken);
  ASSERT_FALSE(brokenCopy.empty());
  put(kWebdings);
  const auto stamp = fs::last_write_time(path);
  FontPtr whole(swf_LoadTrueTypeFont(path.c_str()));
  ASSERT_NE(whole.get(), nullptr);
  put(brokenCopy);
  fs::last_write_time(path, stamp);
  ASSERT_EQ(fs::file_size(path), fs::file_size(kWebdings));
  swf_test::DiagRecorder diag;
  FontPtr partial(swf_LoadTrueTypeFont(path.c_str()));
  ASSERT_NE(partial.get(), nullptr);
  EXPECT_NE(diag.text().find("Warning: Glyph " + std::to_string(broken) + " has return code"),
            std::string::npos);
  EXPECT_EQ(partial->numchars, whole->numchars - 1);
  EXPECT_EQ(CacheStats().loads, 4u);

  // Not a font: refused each time, and the font the path held is gone.
  std::ofstream(path, std::ios::trunc) << "This is not a font file.\n";
  EXPECT_EQ(swf_LoadTrueTypeFont(path.c_str()), nullptr);
  EXPECT_EQ(swf_LoadTrueTypeFont(path.c_str()), nullptr);
  EXPECT_EQ(CacheStats().loads, 6u);
  EXPECT_EQ(CacheStats().fonts, 0);
  fs::remove(path);
  EXPECT_EQ(swf_LoadTrueTypeFont(path.c_str()), nullptr);
  swf_FontCacheReset();
}

// The cache keeps the fonts used last: the least recently used one goes
// when a font more than it holds is loaded.
TEST(FontCache, DropsTheLeastRecentlyUsedFont) {
  REQUIRE_FONT(kMarlett);
  namespace fs = std::filesystem;
  swf_FontCacheReset();
  std::vector<std::string> paths;
  for (int i = 0; i <= SWF_FONT_CACHE_MAX_FONTS; i++) {
    fs::path p = lwtest::TestOutputDir("font_test") / ("lru_" + std::to_string(i) + ".ttf");
    fs::copy_file(kMarlett, p, fs::copy_options::overwrite_existing);
    paths.push_back(p.string());
  }
  auto load = [](const std::string& p) {
    FontPtr f(swf_LoadTrueTypeFont(p.c_str()));
    EXPECT_NE(f.get(), nullptr) << p;
  };
  for (int i = 0; i < SWF_FONT_CACHE_MAX_FONTS; i++) load(paths[i]);
  EXPECT_EQ(CacheStats().fonts, SWF_FONT_CACHE_MAX_FONTS);
  const size_t full = CacheStats().bytes;
  load(paths[0]);  // now the most recently used
  EXPECT_EQ(CacheStats().hits, 1u);
  load(paths[SWF_FONT_CACHE_MAX_FONTS]);  // drops paths[1]
  EXPECT_EQ(CacheStats().fonts, SWF_FONT_CACHE_MAX_FONTS);
  EXPECT_EQ(CacheStats().bytes, full);
  load(paths[0]);
  load(paths[2]);
  EXPECT_EQ(CacheStats().hits, 3u);
  EXPECT_EQ(CacheStats().loads, (unsigned long)SWF_FONT_CACHE_MAX_FONTS + 1);
  load(paths[1]);
  EXPECT_EQ(CacheStats().loads, (unsigned long)SWF_FONT_CACHE_MAX_FONTS + 2);
  swf_FontCacheReset();
  for (const std::string& p : paths) fs::remove(p);
}

// Loads from several threads at once each get a whole font of their own.
TEST(FontCache, LoadsFromSeveralThreads) {
  const char* const fonts[] = {kWingdings, kWebdings, kMarlett};
  for (const char* path : fonts) REQUIRE_FONT(path);
  swf_FontCacheReset();
  std::vector<Bytes> expected;
  for (const char* path : fonts) {
    FontPtr f(swf_LoadTrueTypeFont(path));
    ASSERT_NE(f.get(), nullptr);
    expected.push_back(ReducedFontBody(f.get(), "abcdefgh"));
  }
  swf_FontCacheReset();
  std::vector<std::thread> threads;
  std::vector<int> mismatches(6, 0);
  for (int t = 0; t < 6; t++) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 6; k++) {
        const int which = (t + k) % 3;
        SWFFONT* f = swf_LoadTrueTypeFont(fonts[which]);
        if (!f) {
          mismatches[t]++;
          continue;
        }
        for (unsigned char ch : std::string("abcdefgh"))
          if (ch < f->maxascii && f->ascii2glyph[ch] >= 0) swf_FontUseGlyph(f, f->ascii2glyph[ch]);
        for (int n = 0; n < f->numchars; n += 97) swf_FontUseGlyph(f, n);
        swf_FontReduce(f);
        swf_FontSetID(f, 3);
        TAG* tag = InsertTag(nullptr, ST_DEFINEFONT2);
        swf_WriteDefineFont2(tag, f);
        if (Bytes(tag->data, tag->data + tag->len) != expected[which]) mismatches[t]++;
        DeleteTag(nullptr, tag);
        swf_FontFree(f);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 6; t++) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  SWFFONTCACHESTATS s = CacheStats();
  EXPECT_EQ(s.hits + s.loads, 36u);
  EXPECT_EQ(s.fonts, 3);
  swf_FontCacheReset();
}

}  // namespace
