// Fonts across pages: every font file a page needs is read once per process
// (by the reference device context, the private font collection and the swf
// device), so a second page with the same fonts reads none; and a list
// bullet written as a symbol font's private-use code, or as the bullet
// itself, reaches the movie as the round bullet glyph, in place and at the
// size of its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pageconv/tests/pages_test_support.h"
#include "platform/gdi/font.h"
#include "platform/gdiplus/font.h"
#include "platform/gdiplus/startup.h"
#include "swfwriter/tags/font_cache.h"
#include "testsupport/emf_builder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::EmfBuilder;
using testsupport::EmfFont;

// Font files read so far, by each of the three readers.
struct FontReads {
  size_t gdi = 0, collection = 0, device = 0;
  static FontReads Now() {
    SWFFONTCACHESTATS swf{};
    swf_FontCacheGetStats(&swf);
    return FontReads{lw::gdi::FontFileLoads(), Gdiplus::detail::FontFileRegistrations(), swf.loads};
  }
  FontReads operator-(const FontReads& o) const { return {gdi - o.gdi, collection - o.collection, device - o.device}; }
};

std::vector<int32_t> Advances(size_t n, int32_t each) { return std::vector<int32_t>(n, each); }

// A page of 612 x 792 points in 0.75-point units, its text in the faces
// given (each at its own height and weight).
EmfBuilder TextPage(const std::vector<std::pair<EmfFont, std::u16string>>& runs) {
  EmfBuilder b;
  b.set_frame({0, 0, 21590, 27940}).set_device(1920, 1080, 508, 286);
  b.record(EmfBuilder::kSetMapMode, {8}).set_window_ext(816, 1056).set_viewport_ext(816, 1056);
  b.set_text_align(24);
  uint32_t handle = 1;
  int32_t y = 100;
  for (const auto& [font, text] : runs) {
    b.ext_create_font(handle, font).select_object(handle);
    b.ext_text_out_w(100, y, text, Advances(text.size(), 12));
    ++handle;
    y += 60;
  }
  return b;
}

fs::path WritePage(const EmfBuilder& b, const std::string& name) {
  const fs::path path = lwtest::TestOutputDir("pages_fonts_test") / (name + ".emf");
  const auto bytes = b.build();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

EmfFont Face(const char16_t* face, int32_t height, int32_t weight = 400) {
  EmfFont f;
  f.face = face;
  f.height = height;
  f.weight = weight;
  return f;
}

class PagesFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
  }
  void TearDown() override { Gdiplus::GdiplusShutdown(token_); }
  ULONG_PTR token_ = 0;
};

// The first page reads its fonts; the pages after it, with the same faces
// in other words and sizes, read no font file at all.
TEST_F(PagesFonts, ASecondPageReadsNoFontFile) {
  lw::gdi::ResetFontsForTests();
  Gdiplus::detail::ResetFontFilesForTests();
  swf_FontCacheReset();
  const fs::path out = lwtest::TestOutputDir("pages_fonts_test");
  const fs::path first = WritePage(TextPage({{Face(u"Arial", -16), u"First page"},
                                             {Face(u"DejaVuSans", -20, 700), u"in two faces"}}),
                                   "first");
  const fs::path second = WritePage(TextPage({{Face(u"DejaVuSans", -14, 700), u"Second"},
                                              {Face(u"Arial", -24), u"page, other words"}}),
                                    "second");

  const FontReads start = FontReads::Now();
  const pagestest::PageResult one = pagestest::ConvertPage(first, out / "1.swf");
  ASSERT_TRUE(one.written) << one.error;
  const FontReads afterFirst = FontReads::Now();
  const FontReads read = afterFirst - start;
  // (The reference DC's font files stay open across its test reset, so
  // what it reads here depends on the tests before.)
  EXPECT_GT(read.collection, 0u);  // the reference DC's stock font in the private collection
  // Liberation Sans, DejaVu Sans Bold, and Liberation Sans Bold for the
  // reference DC's stock face, which the table does not know.
  EXPECT_EQ(read.device, 3u);
  EXPECT_EQ(one.movie.glyphsInside, one.picture.charsInside);

  for (int page = 2; page <= 3; ++page) {
    const pagestest::PageResult r = pagestest::ConvertPage(page == 2 ? second : first, out / (std::to_string(page) + ".swf"));
    ASSERT_TRUE(r.written) << r.error;
    EXPECT_GT(r.movie.glyphsInside, 0);
    EXPECT_EQ(r.movie.glyphsInside, r.picture.charsInside);
    const FontReads again = FontReads::Now() - afterFirst;
    EXPECT_EQ(again.gdi, 0u) << "page " << page;
    EXPECT_EQ(again.collection, 0u) << "page " << page;
    EXPECT_EQ(again.device, 0u) << "page " << page;
  }
  SWFFONTCACHESTATS swf{};
  swf_FontCacheGetStats(&swf);
  EXPECT_EQ(swf.users, 0);  // every page gave its fonts back
}

// The width over the height of a glyph's outline in a movie's font: about
// 1 for a round bullet. 0 when the font or glyph is not there.
double GlyphAspect(const lwtest::SwfMovie& movie, uint32_t code) {
  for (const auto& tag : movie.tags) {
    if (tag.code != 48) continue;
    const lwtest::DefineFont2 font = lwtest::DecodeDefineFont2(tag.body);
    for (size_t g = 0; g < font.codes.size() && g < font.shapes.size(); ++g) {
      if (font.codes[g] != code) continue;
      int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
      for (const lwtest::PathPoint& p : lwtest::ShapePath(font.shapes[g].records)) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
      return y1 > y0 ? double(x1 - x0) / (y1 - y0) : 0.0;
    }
  }
  return 0.0;
}

// A list as Word documents and LibreOffice draw it: each bullet is U+F0B7
// (the private-use form) or U+2022 (the mapped one) in Symbol or in
// OpenSymbol, which has the bullet only at U+2022. Each bullet becomes the
// round bullet glyph, on its item's line, before the item's text, at the
// item's em.
TEST_F(PagesFonts, ListBulletsBecomeBulletGlyphs) {
  for (const char16_t* bulletFace : {u"OpenSymbol", u"Symbol"}) {
    for (const char16_t* bullet : {u"\xF0B7", u"\x2022"}) {
      SCOPED_TRACE(testing::Message() << (bulletFace[0] == u'O' ? "OpenSymbol" : "Symbol") << " "
                                      << std::hex << int(bullet[0]));
      const std::vector<std::pair<int32_t, std::u16string>> items = {
          {-16, u"Apples"}, {-16, u"Pears"}, {-28, u"Plums"}};
      EmfBuilder b;
      b.set_frame({0, 0, 21590, 27940}).set_device(1920, 1080, 508, 286);
      b.record(EmfBuilder::kSetMapMode, {8}).set_window_ext(816, 1056).set_viewport_ext(816, 1056);
      b.set_text_align(24);
      uint32_t handle = 1;
      int32_t y = 100;
      for (const auto& [height, text] : items) {
        b.ext_create_font(handle, Face(bulletFace, height)).select_object(handle);
        b.ext_text_out_w(100, y, bullet, {10});
        b.ext_create_font(handle + 1, Face(u"Liberation Serif", height)).select_object(handle + 1);
        b.ext_text_out_w(130, y, text, Advances(text.size(), 10));
        handle += 2;
        y += 60;
      }
      const fs::path page = WritePage(b, "list");
      const fs::path movieFile = lwtest::TestOutputDir("pages_fonts_test") /
                                 (std::string(bulletFace[0] == u'O' ? "list-opensymbol-" : "list-symbol-") +
                                  (bullet[0] == 0xF0B7 ? "private" : "mapped") + ".swf");
      const pagestest::PageResult r = pagestest::ConvertPage(page, movieFile);
      ASSERT_TRUE(r.written) << r.error;
      EXPECT_EQ(r.movie.glyphsInside, r.picture.charsInside);

      lwtest::SwfMovie movie;
      std::string error;
      ASSERT_TRUE(lwtest::ReadSwfFile(movieFile, &movie, &error)) << error;
      const std::vector<pagestest::PlacedGlyph> glyphs = pagestest::PlacedGlyphs(movie);
      std::vector<pagestest::PlacedGlyph> bullets;
      std::map<int64_t, std::vector<pagestest::PlacedGlyph>> lines;  // the items' glyphs by baseline
      for (const pagestest::PlacedGlyph& g : glyphs) {
        if (g.code == 0x2022) bullets.push_back(g);
        else lines[g.y].push_back(g);
      }
      ASSERT_EQ(bullets.size(), items.size());
      // The round bullet, not a glyph the face's own table puts there.
      EXPECT_NEAR(GlyphAspect(movie, 0x2022), 1.0, 0.2);
      for (size_t i = 0; i < bullets.size(); ++i) {
        SCOPED_TRACE(i);
        const auto line = lines.find(bullets[i].y);
        ASSERT_NE(line, lines.end()) << "no item text on the bullet's line";
        EXPECT_EQ(line->second.size(), items[i].second.size());
        // Before the item's text, at its em: the same font height gives the
        // same em in every face.
        for (const pagestest::PlacedGlyph& g : line->second) {
          EXPECT_LT(bullets[i].x, g.x);
          EXPECT_NEAR(bullets[i].height, g.height, 1);
        }
      }
      EXPECT_NEAR(double(bullets[2].height) / bullets[0].height, 28.0 / 16.0, 0.01);
      EXPECT_EQ(bullets[0].height, bullets[1].height);
    }
  }
}

}  // namespace
