// The swf device's fonts and text: loading fonts by file, glyph runs and
// their records, splitting, colour changes, and the finished DefineFont2.
#include <gtest/gtest.h>

#include <filesystem>

#include "swfwriter/device/swf_internal.h"
#include "swfwriter/gfx/gfx_tools.h"
#include "swfwriter/tags/font.h"
#include "swfwriter/tests/device_test_util.h"

namespace {

using namespace device_test;
using Codes_t = std::vector<uint16_t>;

const char *kFolder = "device_text_test";
const char *kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char *kSansLight = "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf";

#define NEED_FONTS()                                                             \
  if (!std::filesystem::exists(kSans) || !std::filesystem::exists(kSansLight)) \
  GTEST_SKIP() << "the DejaVu fonts (fonts-dejavu-core) are not installed"

std::vector<lwtest::DefineText> Texts(const SwfMovie &movie) {
  std::vector<lwtest::DefineText> texts;
  for (const SwfTag *t : TagsOf(movie, kDefineText2)) {
    texts.push_back(lwtest::DecodeDefineText(t->body, t->code));
    EXPECT_TRUE(texts.back().ok) << texts.back().error;
  }
  return texts;
}

std::vector<lwtest::DefineFont2> Fonts(const SwfMovie &movie) {
  std::vector<lwtest::DefineFont2> fonts;
  for (const SwfTag *t : TagsOf(movie, kDefineFont2)) {
    fonts.push_back(lwtest::DecodeDefineFont2(t->body));
    EXPECT_TRUE(fonts.back().ok) << fonts.back().error;
  }
  return fonts;
}

// Loads a font file as the page converter does, with an empty face name.
int Load(Device &d, const char *file, std::string *name = nullptr, int *style_out = nullptr) {
  char buffer[1024] = "";
  int style = 0;
  int rc = d->loadfont(d.get(), file, buffer, &style);
  if (name) *name = buffer;
  if (style_out) *style_out = style;
  return rc;
}

// The glyph index of a character in the device's current font.
int GlyphOf(Device &d, int code) { return swf_state(d.get())->current_font->ascii2glyph[code]; }

TEST(DeviceText, FontsLoadOnceAndAreKnownByTheirFile) {
  NEED_FONTS();
  Device d;
  d.StartPage(200, 200);
  std::string name;
  int style = -1;
  EXPECT_EQ(Load(d, kSans, &name, &style), 1);
  EXPECT_EQ(name, "DejaVu Sans");
  EXPECT_EQ(style, 0);
  SWFFONT *regular = swf_state(d.get())->current_font;
  ASSERT_NE(regular, nullptr);
  EXPECT_EQ(regular->id, 2);

  // Another file of the same family is a font of its own.
  EXPECT_EQ(Load(d, kSansLight, &name), 1);
  EXPECT_EQ(name, "DejaVu Sans");
  SWFFONT *light = swf_state(d.get())->current_font;
  EXPECT_NE(light, regular);
  EXPECT_EQ(light->id, 3);

  // The same file again: already loaded, made current again.
  EXPECT_EQ(Load(d, kSans, &name), 0);
  EXPECT_EQ(name, "DejaVu Sans");
  EXPECT_EQ(swf_state(d.get())->current_font, regular);

  // A file that is no font leaves the current font.
  EXPECT_EQ(Load(d, "/nonexistent/font.ttf"), -1);
  EXPECT_EQ(Load(d, "/etc/hostname"), -1);
  EXPECT_EQ(swf_state(d.get())->current_font, regular);
  EXPECT_EQ(swf_state(d.get())->id_counter, 3);
}

TEST(DeviceText, TwoWeightsOfOneFamilyNeverShareGlyphs) {
  NEED_FONTS();
  Device d;
  d.StartPage(200, 200);
  Load(d, kSans);
  int a = GlyphOf(d, 'a');
  d->drawglyph(d.get(), 'a', 100, 200, 20, 0, 0, 0, 0, 1.0f);
  Load(d, kSansLight);
  d->drawglyph(d.get(), 'a', 400, 200, 20, 0, 0, 0, 0, 1.0f);
  SwfMovie movie = d.Finish(kFolder, "two_weights");
  std::vector<lwtest::DefineFont2> fonts = Fonts(movie);
  ASSERT_EQ(fonts.size(), 2u);
  // The last loaded font stands first (the first run took ID 3).
  EXPECT_EQ(fonts[0].id, 4);
  EXPECT_EQ(fonts[1].id, 2);
  ASSERT_GT(fonts[0].shape_bytes.size(), (size_t)a);
  EXPECT_NE(fonts[0].shape_bytes[a], fonts[1].shape_bytes[a]);
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].records[0].font_id, 2);
  EXPECT_EQ(texts[1].records[0].font_id, 4);
}

TEST(DeviceText, ARunOfGlyphsIsOneRecord) {
  NEED_FONTS();
  Device d;
  d.StartPage(300, 200);
  Load(d, kSans);
  uint32_t h = (uint32_t)GlyphOf(d, 'H'), i = (uint32_t)GlyphOf(d, 'i');
  d->drawglyph(d.get(), 'H', 100.7f, 400, 20, 0, 10, 20, 30, 1.0f);
  d->drawglyph(d.get(), 'i', 240.2f, 400, 20, 0, 10, 20, 30, 1.0f);
  SwfMovie movie = d.Finish(kFolder, "run");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineText2, kPlaceObject2}));
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 1u);
  const lwtest::DefineText &t = texts[0];
  EXPECT_EQ(t.id, 3);
  EXPECT_FALSE(t.matrix.has_scale);
  EXPECT_FALSE(t.matrix.has_rotate);
  EXPECT_EQ(t.matrix.tx, 0);
  ASSERT_EQ(t.records.size(), 1u);
  const lwtest::TextRecord &r = t.records[0];
  EXPECT_EQ(r.font_id, 2);
  EXPECT_EQ(r.height, 12);  // trunc(20 * 0.6)
  EXPECT_EQ(r.color, (lwtest::Rgba{10, 20, 30, 255}));
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 400);
  ASSERT_EQ(r.glyphs.size(), 2u);
  EXPECT_EQ(r.glyphs[0].index, h);
  EXPECT_EQ(r.glyphs[1].index, i);
  EXPECT_EQ(r.glyphs[0].advance, 240 - 100);
  EXPECT_EQ(r.glyphs[1].advance, 0);
  // The smallest bit widths: glyph indices below 2^bits, advances with a sign.
  uint32_t largest = std::max(r.glyphs[0].index, r.glyphs[1].index);
  EXPECT_LT(largest, 1u << t.glyph_bits);
  EXPECT_GE(largest, 1u << (t.glyph_bits - 1));
  EXPECT_EQ(t.advance_bits, 9);  // 140 needs 8 bits, and the sign
  lwtest::PlaceObject2 p = lwtest::DecodePlaceObject2(drawn[1]->body);
  EXPECT_EQ(p.id, 3);
}

// "glyphmatrix" turns and stretches the glyphs drawglyph draws: a run of
// its own whose matrix is the turn, each glyph placed in the run's space,
// until the identity draws upright runs again; a matrix that cannot be
// drawn is the identity.
TEST(DeviceText, AGlyphMatrixTurnsAndStretchesTheGlyphsInARunOfTheirOwn) {
  NEED_FONTS();
  Device d;
  d.StartPage(300, 300);
  Load(d, kSans);
  const uint32_t h = (uint32_t)GlyphOf(d, 'H'), i = (uint32_t)GlyphOf(d, 'i');
  // A quarter turn counter-clockwise: the baseline runs up the page.
  ASSERT_TRUE(d->setparameter(d.get(), "glyphmatrix", "0 -1 1 0"));
  d->drawglyph(d.get(), 'H', 100, 400, 20, 0, 0, 0, 0, 1.0f);
  d->drawglyph(d.get(), 'i', 100, 260, 20, 0, 0, 0, 0, 1.0f);
  // Condensed to half the width, upright.
  d->setparameter(d.get(), "glyphmatrix", "0.5 0 0 1");
  d->drawglyph(d.get(), 'H', 300, 500, 20, 0, 0, 0, 0, 1.0f);
  // The identity, and matrices that cannot be drawn: upright runs.
  for (const char *upright : {"1 0 0 1", "nan 0 0 1", "0 0 0 0", "1 0", "1e9 0 0 1"}) {
    d->setparameter(d.get(), "glyphmatrix", upright);
    d->drawglyph(d.get(), 'i', 600, 500, 20, 0, 0, 0, 0, 1.0f);
  }
  SwfMovie movie = d.Finish(kFolder, "turned");
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 3u);

  const lwtest::DefineText &turned = texts[0];
  EXPECT_TRUE(turned.matrix.has_rotate);
  EXPECT_EQ(turned.matrix.sx, 0);
  EXPECT_EQ(turned.matrix.sy, 0);
  EXPECT_EQ(turned.matrix.r0, -65536);
  EXPECT_EQ(turned.matrix.r1, 65536);
  EXPECT_EQ(turned.matrix.tx, 100);
  EXPECT_EQ(turned.matrix.ty, 400);
  ASSERT_EQ(turned.records.size(), 1u);
  // At the run's origin: no offset, or 0.
  EXPECT_EQ(turned.records[0].x.value_or(0), 0);
  EXPECT_EQ(turned.records[0].y.value_or(0), 0);
  EXPECT_EQ(turned.records[0].height, 12);
  ASSERT_EQ(turned.records[0].glyphs.size(), 2u);
  EXPECT_EQ(turned.records[0].glyphs[0].index, h);
  EXPECT_EQ(turned.records[0].glyphs[0].advance, 140);  // 140 twips up the page, along the baseline
  EXPECT_EQ(turned.records[0].glyphs[1].index, i);

  const lwtest::DefineText &condensed = texts[1];
  EXPECT_TRUE(condensed.matrix.has_scale);
  EXPECT_FALSE(condensed.matrix.has_rotate);
  EXPECT_EQ(condensed.matrix.sx, 32768);
  EXPECT_EQ(condensed.matrix.sy, 65536);
  EXPECT_EQ(condensed.matrix.tx, 300);
  EXPECT_EQ(condensed.matrix.ty, 500);

  const lwtest::DefineText &upright = texts[2];
  EXPECT_FALSE(upright.matrix.has_scale);
  EXPECT_FALSE(upright.matrix.has_rotate);
  ASSERT_EQ(upright.records.size(), 1u);
  EXPECT_EQ(upright.records[0].x, 600);
  EXPECT_EQ(upright.records[0].y, 500);
  EXPECT_EQ(upright.records[0].glyphs.size(), 5u);
}

TEST(DeviceText, PositionsColoursAndSizesStartNewRecords) {
  NEED_FONTS();
  Device d;
  d.StartPage(300, 200);
  Load(d, kSans);
  d->drawglyph(d.get(), 'a', 100, 400, 20, 0, 0, 0, 0, 1.0f);
  d->drawglyph(d.get(), 'b', 200, 400, 20, 0, 0, 0, 0, 1.0f);
  d->drawglyph(d.get(), 'c', 150, 400, 20, 0, 0, 0, 0, 1.0f);  // backwards
  d->drawglyph(d.get(), 'd', 250, 400, 20, 0, 255, 0, 0, 1.0f);  // colour
  d->drawglyph(d.get(), 'e', 350, 400, 40, 0, 255, 0, 0, 1.0f);  // size
  d->drawglyph(d.get(), 'f', 450, 400, 40, 0, 255, 0, 0, 0.5f);  // alpha
  SwfMovie movie = d.Finish(kFolder, "records");
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 1u);
  const std::vector<lwtest::TextRecord> &r = texts[0].records;
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].flags, 0x8F);
  EXPECT_EQ(r[0].glyphs.size(), 2u);
  EXPECT_EQ(r[0].glyphs[1].advance, 0);  // negative: the next record has its own position
  EXPECT_EQ(r[1].flags, 0x83);           // both offsets, nothing else
  EXPECT_EQ(r[1].x, 150);
  EXPECT_EQ(r[1].y, 400);
  EXPECT_EQ(r[1].glyphs.size(), 1u);
  EXPECT_EQ(r[1].glyphs[0].advance, 100);
  EXPECT_EQ(r[2].flags, 0x84);  // the colour only
  EXPECT_EQ(r[2].color, (lwtest::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(r[3].flags, 0x88);  // font and height
  EXPECT_EQ(r[3].height, 24);
  EXPECT_EQ(r[4].flags, 0x84);
  EXPECT_EQ(r[4].color->a, (uint8_t)(int)(255 * 0.5f));
}

TEST(DeviceText, RecordsHoldAtMost127GlyphsAndRunsAtMost8192) {
  NEED_FONTS();
  Device d;
  d.StartPage(2000, 2000);
  Load(d, kSans);
  for (int k = 0; k < 200; k++) d->drawglyph(d.get(), 'x', 20.0f + 100 * k, 400, 20, 0, 0, 0, 0, 1.0f);
  d->endclip(d.get());
  Diagnostics diag;
  for (int k = 0; k < 8193; k++) d->drawglyph(d.get(), 'y', (float)(k % 300) * 100, 800, 20, 0, 0, 0, 0, 1.0f);
  EXPECT_EQ(diag.count("<warning> Character buffer too small. SWF will be slightly bigger"), 1);
  SwfMovie movie = d.Finish(kFolder, "split");
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 3u);
  ASSERT_EQ(texts[0].records.size(), 2u);
  EXPECT_EQ(texts[0].records[0].glyphs.size(), 127u);
  EXPECT_EQ(texts[0].records[1].glyphs.size(), 73u);
  EXPECT_EQ(texts[0].records[1].flags, 0x80);  // the flow goes on
  EXPECT_EQ(texts[0].records[0].glyphs[126].advance, 100);
  size_t glyphs1 = 0, glyphs2 = 0;
  for (const auto &r : texts[1].records) glyphs1 += r.glyphs.size();
  for (const auto &r : texts[2].records) glyphs2 += r.glyphs.size();
  EXPECT_EQ(glyphs1, 8192u);
  EXPECT_EQ(glyphs2, 1u);
  EXPECT_NE(texts[1].id, texts[2].id);
  EXPECT_EQ(texts[2].records[0].x, (8192 % 300) * 100);
}

TEST(DeviceText, UsedGlyphsMakeTheFinishedFont) {
  NEED_FONTS();
  for (bool keep : {false, true}) {
    Device d;
    if (keep) d->setparameter(d.get(), "storeallcharacters", "1");
    d.StartPage(200, 200);
    Load(d, kSans);
    int numchars = swf_state(d.get())->current_font->numchars;
    int g1 = GlyphOf(d, 'A'), g2 = GlyphOf(d, 'z');
    d->drawglyph(d.get(), 'A', 100, 400, 20, 0, 0, 0, 0, 1.0f);
    d->drawglyph(d.get(), 'z', 300, 400, 20, 0, 0, 0, 0, 1.0f);
    SwfMovie movie = d.Finish(kFolder, keep ? "font_all" : "font_reduced");
    std::vector<lwtest::DefineFont2> fonts = Fonts(movie);
    ASSERT_EQ(fonts.size(), 1u);
    const lwtest::DefineFont2 &f = fonts[0];
    EXPECT_EQ(movie.tags[1].code, kDefineFont2);  // right after the background colour
    EXPECT_EQ(f.id, 2);
    if (keep) {
      EXPECT_TRUE(f.flags & 0x80);
      ASSERT_TRUE(f.layout.has_value());
      EXPECT_EQ(std::string(f.name.begin(), f.name.end()), std::string("DejaVu Sans", 12));
      EXPECT_EQ((int)f.codes.size(), numchars);
      continue;
    }
    EXPECT_FALSE(f.flags & 0x80);
    EXPECT_EQ(f.name, (Bytes{0}));
    ASSERT_EQ((int)f.codes.size(), std::max(g1, g2) + 1);
    for (int g = 0; g < (int)f.codes.size(); g++) {
      if (g == g1 || g == g2) {
        EXPECT_EQ(f.codes[g], g == g1 ? 'A' : 'z');
        EXPECT_GT(f.shape_bytes[g].size(), 1u);
      } else {
        EXPECT_EQ(f.codes[g], 0);
        EXPECT_EQ(f.shape_bytes[g], (Bytes{0}));
      }
    }
  }
}

TEST(DeviceText, AFontWithoutGlyphsDrawnIsNotWritten) {
  NEED_FONTS();
  Device d;
  d.StartPage(200, 200);
  Load(d, kSans);
  SwfMovie movie = d.Finish(kFolder, "font_unused");
  EXPECT_TRUE(Fonts(movie).empty());
}

TEST(DeviceText, AShapeCancelledAfterAFontLoadKeepsIdsUnique) {
  NEED_FONTS();
  Device d;
  d.StartPage(200, 200);
  float xs[3] = {100, 100.5f, 100}, ys[3] = {100, 100, 100.5f};  // collapses to a point
  d->fillpolygon(d.get(), xs, ys, 3, 0, 0, 0, 1.0f);               // shape 2 open
  Load(d, kSans);                                                  // font 3
  d->drawglyph(d.get(), 'A', 100, 400, 20, 0, 0, 0, 0, 1.0f);      // the shape is cancelled
  d->fillpolygon(d.get(), xs, ys, 3, 0, 0, 0, 1.0f);
  float bx[3] = {0, 1000, 0}, by[3] = {0, 0, 1000};
  d->fillpolygon(d.get(), bx, by, 3, 0, 0, 0, 1.0f);
  SwfMovie movie = d.Finish(kFolder, "unique_ids");
  std::vector<int> ids;
  for (const auto &t : movie.tags) {
    if (t.code == kDefineFont2 || t.code == kDefineText2 || t.code == kDefineShape2 || t.code == kDefineShape3)
      ids.push_back(t.body[0] | t.body[1] << 8);
  }
  std::vector<int> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << testing::PrintToString(ids);
  EXPECT_EQ(Fonts(movie)[0].id, 3);
  EXPECT_EQ(Texts(movie)[0].records[0].font_id, 3);
}

TEST(DeviceText, GlyphsOfCodesWithoutAMappingAreTakenAsIndices) {
  NEED_FONTS();
  Device d;
  d.StartPage(200, 200);
  Load(d, kSans);
  ASSERT_LT(GlyphOf(d, 3), 0);
  d->drawglyph(d.get(), 3, 100, 400, 20, 0, 0, 0, 0, 1.0f);
  Diagnostics diag;
  d->drawglyph(d.get(), 0x7FFFFFF, 200, 400, 20, 0, 0, 0, 0, 1.0f);
  EXPECT_TRUE(diag.contains("<warning> No character"));
  SwfMovie movie = d.Finish(kFolder, "code_as_index");
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 1u);
  ASSERT_EQ(texts[0].records[0].glyphs.size(), 1u);
  EXPECT_EQ(texts[0].records[0].glyphs[0].index, 3u);
}

// A code of a symbol font's private-use range that the font lacks is the
// Symbol font's character of its low byte (the list bullet U+F0B7 is
// U+2022), or the low byte itself in a font mapped by a symbol code page.
TEST(DeviceText, SymbolCodesAFontLacksAreItsSymbolCharacters) {
  NEED_FONTS();
  struct Case {
    const char *file;
    int code;
    int expected;  // the character whose glyph is drawn
  } cases[] = {
      {kSans, 0xF0B7, 0x2022},  // bullet
      {kSans, 0xF061, 0x03B1},  // alpha
      {kSans, 0xF0E5, 0x2211},  // summation
      {kSans, 0xF0A7, 0x2663},  // club
      {"/usr/share/wine/fonts/wingding.ttf", 0xF0A7, 0xA7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code);
    if (!std::filesystem::exists(c.file)) continue;
    Device d;
    d.StartPage(200, 200);
    ASSERT_EQ(Load(d, c.file), 1);
    const SWFFONT *font = swf_state(d.get())->current_font;
    ASSERT_TRUE(c.code >= font->maxascii || font->ascii2glyph[c.code] < 0) << "the font has the code";
    const int glyph = GlyphOf(d, c.expected);
    ASSERT_GE(glyph, 0);
    d->drawglyph(d.get(), c.code, 100, 400, 240, 0, 0, 0, 0, 1.0f);
    SwfMovie movie = d.Finish(kFolder, "symbol_code");
    std::vector<lwtest::DefineText> texts = Texts(movie);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_EQ(texts[0].records[0].glyphs.size(), 1u);
    EXPECT_EQ(texts[0].records[0].glyphs[0].index, (uint32_t)glyph);
    EXPECT_EQ(texts[0].records[0].height, 144);  // trunc(240 * 0.6), as any glyph
    std::vector<lwtest::DefineFont2> fonts = Fonts(movie);
    ASSERT_EQ(fonts.size(), 1u);
    ASSERT_LT(glyph, (int)fonts[0].codes.size());
    EXPECT_GT(fonts[0].shape_bytes[glyph].size(), 1u);
  }
}

// A glyph that two characters share (the font's table gives it the first,
// U+F001, and U+FB01 "fi" maps to it too) is written with the character it
// was drawn for, so the movie's text says what the page shows; the shared
// font keeps its own table for the next movie.
TEST(DeviceText, AGlyphSharedByTwoCharactersCarriesTheOneDrawn) {
  const char *file = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "fonts-liberation2 is not installed";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Device d;
    d.StartPage(200, 200);
    ASSERT_GE(Load(d, file), 0);
    const SWFFONT *font = swf_state(d.get())->current_font;
    const int glyph = GlyphOf(d, 0xFB01);
    ASSERT_GE(glyph, 0);
    ASSERT_EQ(font->glyph2ascii[glyph], 0xF001) << "the font's table gives the glyph the other character";
    const int a = GlyphOf(d, 'a');
    d->drawglyph(d.get(), 0xFB01, 100, 400, 240, 0, 0, 0, 0, 1.0f);
    d->drawglyph(d.get(), 'a', 300, 400, 240, 0, 0, 0, 0, 1.0f);
    d->drawglyph(d.get(), 0xF001, 500, 400, 240, 0, 0, 0, 0, 1.0f);
    SwfMovie movie = d.Finish(kFolder, "shared_glyph");
    std::vector<lwtest::DefineFont2> fonts = Fonts(movie);
    ASSERT_EQ(fonts.size(), 1u);
    ASSERT_LT(glyph, (int)fonts[0].codes.size());
    EXPECT_EQ(fonts[0].codes[glyph], 0xFB01) << "the first character drawn with it";
    EXPECT_EQ(fonts[0].codes[a], 'a');
  }
}

// A glyph given by its index in the font's face ("glyphindex" before the
// drawglyph): .notdef, which no character names, and the glyph of ')' drawn
// for '(' (a mirrored bracket) are drawn with their own outlines; the
// movie's text gives .notdef the character it was drawn for (a symbol
// font's, as its Symbol character), while ')' keeps its own. An index the face lacks draws nothing; the next drawglyph
// draws by its code again.
TEST(DeviceText, GlyphsByTheirIndexInTheFace) {
  NEED_FONTS();
  Device d;
  d.StartPage(200, 200);
  Load(d, kSans);
  const SWFFONT *font = swf_state(d.get())->current_font;
  ASSERT_NE(font->face2glyph, nullptr);
  const int notdef = font->face2glyph[0];
  ASSERT_GE(notdef, 0) << ".notdef is kept, after the glyphs characters or names reach";
  EXPECT_EQ(font->glyph2ascii[notdef], 0);
  const int close = GlyphOf(d, ')');
  int closeFace = -1;
  for (int g = 0; g < font->numfaceglyphs; g++)
    if (font->face2glyph[g] == close) closeFace = g;
  ASSERT_GE(closeFace, 0);
  d->setparameter(d.get(), "glyphindex", "0");
  d->drawglyph(d.get(), 0xF028, 100, 400, 240, 0, 0, 0, 0, 1.0f);
  d->setparameter(d.get(), "glyphindex", std::to_string(closeFace).c_str());
  d->drawglyph(d.get(), '(', 300, 400, 240, 0, 0, 0, 0, 1.0f);
  {
    Diagnostics diag;
    d->setparameter(d.get(), "glyphindex", "999999");
    d->drawglyph(d.get(), 'x', 500, 400, 240, 0, 0, 0, 0, 1.0f);
    EXPECT_TRUE(diag.contains("<warning> No glyph 999999 in the face of font DejaVu Sans"));
  }
  d->drawglyph(d.get(), 'A', 700, 400, 240, 0, 0, 0, 0, 1.0f);
  const int a = GlyphOf(d, 'A');
  // The initial form of meem, which the face maps from its presentation
  // form U+FEE3, drawn for the letter U+0645: the movie's text says the
  // letter.
  const int meem = GlyphOf(d, 0xFEE3);
  int meemFace = -1;
  for (int g = 0; g < font->numfaceglyphs; g++)
    if (font->face2glyph[g] == meem) meemFace = g;
  ASSERT_GE(meemFace, 0);
  d->setparameter(d.get(), "glyphindex", std::to_string(meemFace).c_str());
  d->drawglyph(d.get(), 0x0645, 900, 400, 240, 0, 0, 0, 0, 1.0f);
  SwfMovie movie = d.Finish(kFolder, "face_glyphs");
  std::vector<lwtest::DefineFont2> fonts = Fonts(movie);
  ASSERT_EQ(fonts.size(), 1u);
  std::vector<int> drawn;
  for (const auto &t : Texts(movie))
    for (const auto &r : t.records)
      for (const auto &g : r.glyphs) drawn.push_back(g.index);
  EXPECT_EQ(drawn, (std::vector<int>{notdef, close, a, meem}));
  ASSERT_LT(notdef, (int)fonts[0].codes.size());
  EXPECT_EQ(fonts[0].codes[notdef], '(') << "a symbol font's character is its Symbol character in the text";
  EXPECT_EQ(fonts[0].codes[close], ')');
  EXPECT_EQ(fonts[0].codes[a], 'A');
  EXPECT_EQ(fonts[0].codes[meem], 0x0645);
  EXPECT_GT(fonts[0].shape_bytes[notdef].size(), 1u);
}

TEST(DeviceText, DrawGlyphWithoutAFontDrawsNothing) {
  Device d;
  d.StartPage(100, 100);
  Diagnostics diag;
  EXPECT_EQ(d->drawglyph(d.get(), 'A', 100, 100, 20, 0, 0, 0, 0, 1.0f), 1);
  EXPECT_TRUE(diag.contains("<error> swf_drawchar called (glyph 65) without font"));
  EXPECT_TRUE(Drawn(d.Finish(kFolder, "no_font")).empty());
}

TEST(DeviceText, DrawText) {
  NEED_FONTS();
  Device d;
  d.StartPage(300, 200);
  Load(d, kSans);
  EXPECT_EQ(d->drawtext(d.get(), "", 0, 0, 100, 100), -1);
  EXPECT_EQ(swf_state(d.get())->text_id, -1);
  EXPECT_EQ(d->drawtext(d.get(), "A\xE9Z", 100, 200, 900, 400), 1);
  SwfMovie movie = d.Finish(kFolder, "drawtext");
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 1u);
  const std::vector<lwtest::TextRecord> &r = texts[0].records;
  ASSERT_EQ(r.size(), 1u);
  int size = (400 - 200) / 10;
  EXPECT_EQ(r[0].x, 100 + 35 * size);
  EXPECT_EQ(r[0].y, 400);
  EXPECT_EQ(r[0].height, (int)(size * 0.6));
  EXPECT_EQ(r[0].color, (lwtest::Rgba{136, 136, 136, 100}));
  // 'A', then 'Z' two places on: the byte above 127 draws nothing.
  ASSERT_EQ(r[0].glyphs.size(), 2u);
  EXPECT_EQ(r[0].glyphs[0].advance, 2 * 35 * size);
}

// A font given as outlines: three square glyphs of 10 units.
struct OutlineFont {
  gfxfont font = {};
  gfxglyph glyphs[3] = {};
  int table[70];
  OutlineFont(const char *id, int max_unicode) {
    for (int g = 0; g < 3; g++) {
      glyphs[g].line = gfxline_makerectangle(0, -10, 10 + g, 0);
      glyphs[g].advance = 12;
      glyphs[g].unicode = g == 2 ? 0 : 65 + g;  // the third has no code
    }
    for (int &t : table) t = -1;
    table[65] = 0;
    table[66] = 2;  // the code table wins over the glyphs' own codes
    font.id = id;
    font.num_glyphs = 3;
    font.max_unicode = max_unicode;
    font.ascent = 0.8;
    font.descent = 0.2;
    font.glyphs = glyphs;
    font.unicode2glyph = table;
  }
  ~OutlineFont() {
    for (auto &g : glyphs) gfxline_free(g.line);
  }
};

TEST(DeviceText, FontsGivenAsOutlines) {
  Device d;
  d->setparameter(d.get(), "storeallcharacters", "1");
  d.StartPage(300, 200);
  OutlineFont outline("outline", 70);
  OutlineFont nameless(nullptr, 0);
  d->addfont(d.get(), &outline.font);
  d->addfont(d.get(), &outline.font);  // known by its name: nothing
  EXPECT_EQ(swf_state(d.get())->id_counter, 2);
  EXPECT_EQ(swf_state(d.get())->current_font, nullptr);  // addfont selects nothing
  gfxcolor black = {255, 0, 0, 0};
  gfxmatrix m = {0.5, 0, 50, 0, 0.5, 60};
  d->drawchar(d.get(), &outline.font, 1, &black, &m);
  // Through the current font: code table first, then the glyphs' codes, then
  // the code as an index.
  d->drawglyph(d.get(), 66, 1000, 1000, 20, 0, 0, 0, 0, 1.0f);
  d->drawglyph(d.get(), 65, 1400, 1000, 20, 0, 0, 0, 0, 1.0f);
  d->drawglyph(d.get(), 1, 1800, 1000, 20, 0, 0, 0, 0, 1.0f);
  d->addfont(d.get(), &nameless.font);
  d->drawchar(d.get(), &nameless.font, 0, &black, &m);
  d->drawglyph(d.get(), 66, 2200, 1000, 20, 0, 0, 0, 0, 1.0f);  // no table: the glyph with code 66
  SwfMovie movie = d.Finish(kFolder, "outline_fonts");
  std::vector<lwtest::DefineFont2> fonts = Fonts(movie);
  ASSERT_EQ(fonts.size(), 2u);
  const lwtest::DefineFont2 &named = fonts[1], &unnamed = fonts[0];
  EXPECT_EQ(std::string(named.name.begin(), named.name.end()), std::string("outline", 8));
  EXPECT_EQ(unnamed.name, (Bytes{0}));
  EXPECT_EQ(named.codes, (std::vector<uint16_t>{65, 66, 0xE000 + 2}));
  ASSERT_TRUE(named.layout.has_value());
  // Advances in twips; the font box sets the ascent when it is larger.
  EXPECT_EQ(named.layout->advances[0], 240);
  EXPECT_EQ(named.layout->ascent, -named.layout->bounds[0].ymin);
  EXPECT_GT(named.layout->ascent, (int)(0.8 * 20));
  EXPECT_EQ(named.layout->descent, (int)(0.2 * 20));
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].records[0].glyphs[0].index, 1u);
  std::vector<uint32_t> glyphs;
  for (const auto &r : texts[1].records)
    for (const auto &g : r.glyphs) glyphs.push_back(g.index);
  EXPECT_EQ(glyphs, (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_EQ(texts[3].records[0].glyphs[0].index, 1u);
}

TEST(DeviceText, DrawCharPlacesTheRunAtItsFirstCharacter) {
  Device d;
  d.StartPage(3000, 200);
  OutlineFont outline("outline", 70);
  d->addfont(d.get(), &outline.font);
  gfxcolor black = {255, 0, 0, 0};
  gfxmatrix m = {0.5, 0, 50, 0, 0.5, 60};
  d->drawchar(d.get(), &outline.font, 0, &black, &m);
  m.tx = 60;
  d->drawchar(d.get(), &outline.font, 1, &black, &m);
  m.tx = 2000;  // 39000 twips from the run's origin: a new run
  d->drawchar(d.get(), &outline.font, 2, &black, &m);
  gfxmatrix flat = {0.5, 0, 70, 0, 0, 60};  // no height: invisible
  d->drawchar(d.get(), &outline.font, 0, &black, &flat);
  SwfMovie movie = d.Finish(kFolder, "drawchar");
  std::vector<lwtest::DefineText> texts = Texts(movie);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].matrix.tx, 1000);
  EXPECT_EQ(texts[0].matrix.ty, 1200);
  ASSERT_EQ(texts[0].records.size(), 1u);
  EXPECT_EQ(texts[0].records[0].height, 512);
  ASSERT_EQ(texts[0].records[0].glyphs.size(), 2u);
  EXPECT_EQ(texts[0].records[0].glyphs[0].advance, 200);
  EXPECT_EQ(texts[1].matrix.tx, 40000);
  EXPECT_EQ(texts[1].records[0].glyphs.size(), 1u);
}

TEST(DeviceText, DrawOnlyShapesFillsTheOutlines) {
  Device d;
  d->setparameter(d.get(), "drawonlyshapes", "1");
  d.StartPage(300, 200);
  OutlineFont outline("outline", 70);
  d->addfont(d.get(), &outline.font);
  gfxcolor red = {255, 255, 0, 0};
  gfxmatrix m = {2, 0, 50, 0, 2, 60};
  d->drawchar(d.get(), &outline.font, 1, &red, &m);
  d->drawchar(d.get(), &outline.font, 7, &red, &m);  // outside the font: nothing
  SwfMovie movie = d.Finish(kFolder, "drawonlyshapes");
  std::vector<const SwfTag *> drawn = Drawn(movie);
  ASSERT_EQ(CodesOf(drawn), (Codes_t{kDefineShape3, kPlaceObject2}));
  lwtest::ShapeTag s = lwtest::DecodeShapeTag(*drawn[0]);
  EXPECT_EQ(s.bounds, (lwtest::Rect{1000, 1000 + 11 * 40, 1200 - 400, 1200}));
}

}  // namespace
