// Text runs: glyph positions from the record's advances, alignment, the
// continuation of a run on the same line, link detection and link
// rectangles, and the current position that lines use after text.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "pageconv/render/render_internal.h"
#include "pageconv/tests/render_test_support.h"

namespace {

using namespace rendertest;

struct Glyph {
  int code;
  double x, y, size;
  int r, g, b;
};
struct Link {
  double x, y, w, h;
  std::string url;
};

class RenderText : public RenderTest {
 protected:
  // A builder with a 16-unit Arial selected and runs aligned on their
  // baseline (a device context starts with TA_TOP).
  static EmfBuilder WithFont() {
    EmfBuilder b;
    testsupport::EmfFont f;
    f.height = -16;
    b.ext_create_font(1, f).select_object(1).set_text_align(TA_BASELINE);
    return b;
  }
  void Split(const std::vector<Call>& calls) {
    glyphs.clear();
    links.clear();
    lines.clear();
    for (const Call& c : calls) {
      if (c.op == "drawglyph")
        glyphs.push_back({static_cast<int>(c.args[0]), c.args[1], c.args[2], c.args[3], static_cast<int>(c.args[5]),
                          static_cast<int>(c.args[6]), static_cast<int>(c.args[7])});
      else if (c.op == "linkrect")
        links.push_back({c.args[0], c.args[1], c.args[2], c.args[3], c.text});
      else if (c.op == "drawline")
        lines.push_back(c);
    }
  }
  float S() const { return out_->m_twipsScale; }

  std::vector<Glyph> glyphs;
  std::vector<Link> links;
  std::vector<Call> lines;
};

TEST_F(RenderText, GlyphsFollowTheAdvancesAndTheTextColour) {
  EmfBuilder b = WithFont();
  b.set_text_color(0x00123456).ext_text_out_w(100, 200, u"Abc", {10, 0, 7});
  Split(Play(b));
  ASSERT_EQ(glyphs.size(), 3u);
  const float s = S();
  const int xs[3] = {100, 110, 110};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(glyphs[i].code, u"Abc"[i]);
    EXPECT_EQ(glyphs[i].x, static_cast<float>(xs[i] * s));
    EXPECT_EQ(glyphs[i].y, static_cast<float>(200 * s));
    EXPECT_EQ(glyphs[i].r, 0x56);
    EXPECT_EQ(glyphs[i].g, 0x34);
    EXPECT_EQ(glyphs[i].b, 0x12);
  }
  EXPECT_FLOAT_EQ(glyphs[0].size, renderinternal::GlyphSizeForEm(16, 1.0f, s)) << "the font's em gives the size";
  EXPECT_TRUE(links.empty());
}

// A run of glyph indices (ETO_GLYPH_INDEX) draws each glyph of the face by
// its index, named by the characters of the comment before it, which the
// link search reads too; without the comment (or with one of another
// length) the glyphs are drawn without characters. The comment counts for
// the next text record only.
TEST_F(RenderText, GlyphIndexRunsDrawTheFacesGlyphsWithTheirCharacters) {
  auto comment = [](std::u16string_view chars) {
    std::vector<uint8_t> data = {'L', 'G', 'H', 'C'};
    for (char16_t c : chars) data.insert(data.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
    return data;
  };
  EmfBuilder::Text run;
  run.x = 100;
  run.y = 200;
  run.options = ETO_GLYPH_INDEX;
  run.dx = {10, 10, 10, 10};
  EmfBuilder b = WithFont();
  b.comment(comment(u"www.")).ext_text_out_w(run, u"\u0101\u0202\u0303\u0404");
  run.y += 100;  // each run on a line of its own
  b.comment(comment(u"ab")).ext_text_out_w(run, u"\u0505\u0606\u0707\u0808");
  run.y += 100;
  b.ext_text_out_w(run, u"\u0909\u0a0a\u0b0b\u0c0c");
  b.ext_text_out_w(200, 300, u"z", {10});
  Split(Play(b));
  std::vector<std::string> params;
  for (const Call& c : outputtest::Rec().calls)
    if (c.op == "setparameter") params.push_back(c.text);
  ASSERT_EQ(glyphs.size(), 13u);
  ASSERT_EQ(params.size(), 12u);
  const int units[12] = {0x101, 0x202, 0x303, 0x404, 0x505, 0x606, 0x707, 0x808, 0x909, 0xa0a, 0xb0b, 0xc0c};
  const char16_t* named = u"www.";
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(params[size_t(i)], "glyphindex=" + std::to_string(units[i])) << i;
    EXPECT_EQ(glyphs[size_t(i)].code, i < 4 ? int(named[i]) : 0) << i;
    EXPECT_EQ(glyphs[size_t(i)].x, static_cast<float>((100 + 10 * (i % 4)) * S())) << i;
  }
  EXPECT_EQ(glyphs[12].code, 'z');
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].url, "www.");
}

// A font turned by its escapement turns its glyphs (the device's glyph
// matrix) and runs its advances along the turned baseline; a font of a
// width of its own stretches its glyphs by that width against the face's;
// a plain font after them draws upright again.
TEST_F(RenderText, TurnedAndNarrowFontsTurnAndStretchTheirGlyphs) {
  EmfBuilder b;
  testsupport::EmfFont turned, narrow, wide, plain;
  turned.height = narrow.height = wide.height = plain.height = -16;
  turned.escapement = turned.orientation = 900;
  narrow.width = 4;
  wide.width = 8;
  b.set_text_align(TA_BASELINE);
  b.ext_create_font(1, turned).select_object(1).ext_text_out_w(100, 200, u"ab", {10, 10});
  b.ext_create_font(2, narrow).select_object(2).ext_text_out_w(100, 300, u"c", {10});
  b.ext_create_font(3, wide).select_object(3).ext_text_out_w(100, 400, u"d", {10});
  b.ext_create_font(4, plain).select_object(4).ext_text_out_w(100, 500, u"e", {10});
  Split(Play(b));
  std::vector<std::vector<double>> matrices;
  for (const Call& c : outputtest::Rec().calls) {
    if (c.op != "setparameter" || c.text.rfind("glyphmatrix=", 0) != 0) continue;
    std::vector<double> m;
    size_t at = 12;
    while (at < c.text.size()) {
      size_t used = 0;
      m.push_back(std::stod(c.text.substr(at), &used));
      at += used + 1;
    }
    matrices.push_back(m);
  }
  ASSERT_EQ(glyphs.size(), 5u);
  ASSERT_EQ(matrices.size(), 4u);
  // A quarter turn: the glyph's x axis runs up the page, the second glyph
  // stands 10 units above the first.
  EXPECT_EQ(matrices[0], (std::vector<double>{0, -1, 1, 0}));
  EXPECT_FLOAT_EQ(glyphs[0].x, 100 * S());
  EXPECT_FLOAT_EQ(glyphs[0].y, 200 * S());
  EXPECT_FLOAT_EQ(glyphs[1].x, 100 * S());
  EXPECT_FLOAT_EQ(glyphs[1].y, 190 * S());
  // Narrow and twice as wide: stretched along the baseline only.
  ASSERT_EQ(matrices[1].size(), 4u);
  ASSERT_EQ(matrices[2].size(), 4u);
  EXPECT_GT(matrices[1][0], 0.3);
  EXPECT_LT(matrices[1][0], 1.0);
  EXPECT_NEAR(matrices[2][0], 2 * matrices[1][0], 1e-9);
  for (const auto& m : {matrices[1], matrices[2]}) {
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(m[2], 0);
    EXPECT_EQ(m[3], 1);
  }
  EXPECT_FLOAT_EQ(glyphs[2].y, 300 * S());
  EXPECT_EQ(matrices[3], (std::vector<double>{1, 0, 0, 1}));
  EXPECT_FLOAT_EQ(glyphs[4].x, 100 * S());
}

TEST_F(RenderText, AdvancesOfZeroDrawEveryGlyphAtTheSameX) {
  EmfBuilder b = WithFont();
  b.ext_text_out_w(40, 50, u"xyz", {0, 0, 0});
  Split(Play(b));
  ASSERT_EQ(glyphs.size(), 3u);
  EXPECT_EQ(glyphs[1].x, glyphs[0].x);
  EXPECT_EQ(glyphs[2].x, glyphs[0].x);
}

// A glyph's size makes the device draw the em of the selected font: the
// negative height itself, or the cell height less the internal leading of a
// positive one (to the pixel rounding of the metrics); the text scale
// scales it and the advances.
TEST_F(RenderText, GlyphsAreDrawnAtTheEmOfTheSelectedFont) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  struct Case {
    const char16_t* face;
    LONG height;
  } cases[] = {{u"Arial", -12}, {u"Arial", 12}, {u"Times New Roman", -2000}, {u"Times New Roman", 2000},
               {u"Courier New", 400}, {u"Carlito", 333}};
  for (const Case& c : cases) {
    LOGFONTW lf{};
    lf.lfHeight = c.height;
    std::u16string_view face = c.face;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    for (const float textScale : {1.0f, 1.5f}) {
      SCOPED_TRACE(testing::Message() << c.height << " " << textScale);
      CEmfRenderer r;
      r.m_pOutput = out_.get();
      r.m_bOutputMode = TRUE;
      r.m_twipsScale = 15;
      r.m_hDC = dc;
      r.m_nTextAlign = TA_BASELINE;
      g_text_scale = textScale;
      const size_t first = outputtest::Rec().calls.size();
      const int dx[2] = {7, 5};
      r.ExtTextOut(10, 20, 0, nullptr, u"WW", 2, dx, 1, 1);
      std::vector<Call> calls(outputtest::Rec().calls.begin() + static_cast<long>(first),
                              outputtest::Rec().calls.end());
      Split(calls);
      ASSERT_EQ(glyphs.size(), 2u);
      EXPECT_EQ(glyphs[1].size, glyphs[0].size);
      const double drawnEm = glyphs[0].size * renderinternal::kDrawnEmPerGlyphSize / (textScale * 15.0);
      if (c.height < 0) {
        EXPECT_NEAR(drawnEm, -c.height, 1e-4 * -c.height);
      } else {
        EXPECT_LT(drawnEm, c.height) << "the em is smaller than the cell";
        // The metrics give the em rounded to whole pixels.
        EXPECT_NEAR(drawnEm, tm.tmHeight - tm.tmInternalLeading, 0.5 + 1e-3);
      }
      EXPECT_EQ(glyphs[0].x, static_cast<float>(10 * 15.0f));
      EXPECT_EQ(glyphs[1].x, static_cast<float>(static_cast<int>(10 + 7 * textScale) * 15.0f));
    }
    SelectObject(dc, old);
    DeleteObject(font);
  }
  DeleteDC(dc);
}

// The reference point is the run's left, centre or right end and its top,
// baseline or bottom.
TEST_F(RenderText, AlignmentMovesTheRun) {
  EmfBuilder b = WithFont();
  b.set_text_align(TA_BASELINE).ext_text_out_w(100, 300, u"ab", {10, 20});
  b.set_text_align(TA_RIGHT | TA_BASELINE).ext_text_out_w(100, 320, u"ab", {10, 20});
  b.set_text_align(TA_CENTER | TA_BASELINE).ext_text_out_w(100, 340, u"ab", {10, 20});
  b.set_text_align(TA_TOP).ext_text_out_w(400, 500, u"ab", {10, 20});
  b.set_text_align(TA_BOTTOM).ext_text_out_w(500, 500, u"ab", {10, 20});
  Split(Play(b));
  ASSERT_EQ(glyphs.size(), 10u);
  const float s = S();
  EXPECT_EQ(glyphs[0].x, static_cast<float>(100 * s));
  EXPECT_EQ(glyphs[0].y, static_cast<float>(300 * s));
  EXPECT_EQ(glyphs[2].x, static_cast<float>(70 * s));
  EXPECT_EQ(glyphs[2].y, static_cast<float>(320 * s));
  EXPECT_EQ(glyphs[4].x, static_cast<float>(85 * s));
  // The baseline sits an ascent below a top reference point and a descent
  // above a bottom one.
  EXPECT_GT(glyphs[6].y, 500 * s);
  EXPECT_LT(glyphs[8].y, 500 * s);
  EXPECT_LE(glyphs[6].y - glyphs[8].y, glyphs[6].size);
}

// With TA_UPDATECP the run starts at the current position and moves it by
// its advances.
TEST_F(RenderText, UpdateCurrentPositionAlignment) {
  EmfBuilder b = WithFont();
  b.create_pen(2, PS_SOLID, 1, 0).select_object(2);
  b.set_text_align(TA_UPDATECP | TA_BASELINE).move_to(50, 60);
  b.ext_text_out_w(0, 0, u"ab", {10, 12}).ext_text_out_w(0, 0, u"c", {5}).line_to(0, 0);
  Split(Play(b));
  ASSERT_EQ(glyphs.size(), 3u);
  const float s = S();
  EXPECT_EQ(glyphs[0].x, static_cast<float>(50 * s));
  EXPECT_EQ(glyphs[1].x, static_cast<float>(60 * s));
  EXPECT_EQ(glyphs[2].x, static_cast<float>(72 * s));
  EXPECT_EQ(glyphs[2].y, static_cast<float>(60 * s));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].args[0], X(77));
  EXPECT_EQ(lines[0].args[1], Y(60));
}

// Text keeps its own pen; a line after text starts at the line records'
// current position, in logical units.
TEST_F(RenderText, LineAfterTextStartsAtTheLogicalCurrentPosition) {
  EmfBuilder b = WithFont();
  b.create_pen(2, PS_SOLID, 1, 0).select_object(2);
  g_origin_x = 30;
  g_origin_y = 40;
  b.move_to(10, 10).ext_text_out_w(100, 200, u"Hi", {9, 9}).line_to(20, 20);
  Split(Play(b));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(PointsOf(lines[0], 4), Pts({{10, 10}, {20, 20}}));
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].x, static_cast<float>((100 + 30) * S())) << "the origin is applied once";
}

// A run that starts left of where the previous run on its line ended, and
// spans that point, continues from there; its link rectangle still starts
// at the run's own x.
TEST_F(RenderText, ContinuationOnTheSameLine) {
  EmfBuilder b = WithFont();
  b.ext_text_out_w(100, 80, u"abcd", {10, 10, 10, 10}).ext_text_out_w(120, 80, u"www.x", {3, 3, 3, 3, 3});
  b.ext_text_out_w(120, 81, u"q", {3});
  Split(Play(b));
  ASSERT_EQ(glyphs.size(), 10u);
  const float s = S();
  EXPECT_EQ(glyphs[4].x, static_cast<float>(140 * s));
  EXPECT_EQ(glyphs[5].x, static_cast<float>(143 * s));
  EXPECT_EQ(glyphs[9].x, static_cast<float>(120 * s)) << "another line does not continue";
  ASSERT_EQ(links.size(), 1u);
  EXPECT_FLOAT_EQ(links[0].x, 120 * s / 20);
}

TEST_F(RenderText, RunWithWwwIsALinkToItsShortenedText) {
  EmfBuilder b = WithFont();
  const std::u16string run = u"see www.example.co";  // 18 characters
  b.ext_text_out_w(100, 200, run, std::vector<int32_t>(run.size(), 8));
  Split(Play(b));
  EXPECT_EQ(glyphs.size(), run.size());
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].url, "see www.example.");
  const float s = S();
  // The rectangle reaches up from the baseline by the run's height, in
  // float pixels.
  EXPECT_FLOAT_EQ(links[0].x, 100 * s / 20);
  EXPECT_GT(links[0].h * 20 / s, 16) << "the whole cell, taller than the em";
  EXPECT_FLOAT_EQ(links[0].y, (200 * s - links[0].h * 20) / 20);
  EXPECT_GT(links[0].w, 0);
}

TEST_F(RenderText, LinkAddressesComeFromThePageLinks) {
  out_->m_links.Add("mailto:someone@example.org");
  out_->m_links.Add("http://www.example.com/docs/index.html");
  EmfBuilder b = WithFont();
  b.ext_text_out_w(0, 20, u"www.example.com/docs", std::vector<int32_t>(20, 8));
  b.ext_text_out_w(0, 40, u"Mail: someone@example.org", std::vector<int32_t>(25, 8));
  b.ext_text_out_w(0, 60, u"nobody@", std::vector<int32_t>(7, 8));
  Split(Play(b));
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].url, "http://www.example.com/docs/index.html");
  EXPECT_EQ(links[1].url, "Mail: someone@example.o") << "no address contains the run's text";
  EXPECT_EQ(links[2].url, "nobod");
}

// A link's text that goes on in a further run with a space, in the same
// colour and height, is part of the link; in another colour it is not.
TEST_F(RenderText, LinkContinuesInTheSameColourAndHeight) {
  EmfBuilder b = WithFont();
  b.set_text_color(0xFF0000).ext_text_out_w(0, 20, u"www.a.com", std::vector<int32_t>(9, 8));
  b.ext_text_out_w(80, 20, u"and more", std::vector<int32_t>(8, 8));
  b.set_text_color(0x000000).ext_text_out_w(0, 60, u"and more", std::vector<int32_t>(8, 8));
  b.set_text_color(0xFF0000).ext_text_out_w(0, 80, u"and more", std::vector<int32_t>(8, 8));
  Split(Play(b));
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].url, "www.a.c");
  EXPECT_EQ(links[1].url, "www.a.c");
  EXPECT_EQ(out_->m_inLinkRun, 0) << "a run that is no link ends the link";
}

// A run of a page link's text without an earlier link start has no address
// and gets no rectangle.
TEST_F(RenderText, LinkTextWithoutAnAddressGetsNoRectangle) {
  out_->m_links.Add("http://host.example/path");
  EmfBuilder b = WithFont();
  b.ext_text_out_w(0, 20, u"host.example", std::vector<int32_t>(12, 8));
  Split(Play(b));
  EXPECT_EQ(glyphs.size(), 12u);
  EXPECT_TRUE(links.empty());
}

}  // namespace
