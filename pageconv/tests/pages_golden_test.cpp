// A golden page through the real swf device: a page body with a line, a
// filled rectangle, a text run, a bitmap, a URL link and a page link, and a
// header and a footer layer at half opacity. The movie is decoded and
// checked tag by tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/output/swf_output.h"
#include "pageconv/render/render_objects.h"
#include "platform/gdiplus/startup.h"
#include "testsupport/emf_builder.h"
#include "testsupport/swf_decoders.h"
#include "testsupport/swf_reader.h"
#include "testsupport/swf_text.h"

namespace {

namespace fs = std::filesystem;
using testsupport::EmfBuilder;
using testsupport::EmfFont;

constexpr uint16_t kEnd = 0, kShowFrame = 1, kDefineShape = 2, kPlaceObject2 = 26, kDefineShape3 = 32,
                   kDefineText2 = 33, kDefineFont2 = 48, kDefineButton = 7, kSetBackgroundColor = 9;

std::vector<int32_t> Advances(size_t n, int32_t each) { return std::vector<int32_t>(n, each); }

// The page body: 612 x 792 points drawn in 0.75-point units (a window of
// 816 x 1056 on an 8.5 x 11 inch frame).
EmfBuilder Body() {
  EmfBuilder b;
  b.set_frame({0, 0, 21590, 27940}).set_device(1920, 1080, 508, 286);
  b.record(EmfBuilder::kSetMapMode, {8}).set_window_ext(816, 1056).set_viewport_ext(816, 1056);
  b.create_pen(1, 0, 2, 0x000000FF).select_object(1);
  b.move_to(100, 100).line_to(500, 100);
  b.create_brush(2, 0, 0x00FF0000).select_object(2).select_stock(8);
  b.rectangle({100, 150, 300, 250});
  EmfFont f;
  f.height = -16;
  b.ext_create_font(3, f).select_object(3).set_text_align(24).set_text_color(0x00003300);
  b.ext_text_out_w(100, 300, u"Golden page", Advances(11, 9));
  b.stretch_dibits({400, 150, 480, 190}, {0, 0, 4, 2},
                   testsupport::make_dib(4, 2, 24, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0x808080, 0x102030,
                                                    0xA0B0C0}));
  b.set_text_color(0x00FF0000).ext_text_out_w(100, 400, u"www.example.com/", Advances(16, 9));
  b.set_text_color(0x00000000).ext_text_out_w(100, 450, u"page12 @", Advances(8, 9));
  return b;
}

EmfBuilder Layer(const std::u16string& text) {
  EmfBuilder b;
  b.set_frame({0, 0, 19050, 1270}).set_device(1920, 1080, 508, 286);
  EmfFont f;
  f.height = -12;
  b.ext_create_font(1, f).select_object(1).set_text_align(24).set_text_color(0x00000000);
  b.ext_text_out_w(10, 30, text, Advances(text.size(), 7));
  b.create_pen(2, 0, 1, 0x00808080).select_object(2).move_to(0, 40).line_to(700, 40);
  return b;
}

fs::path WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

class PagesGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token_, &input, nullptr);
    ResetSwfOutputForTests();
  }
  void TearDown() override {
    ReleaseSharedFontCollection();
    ResetSwfOutputForTests();
    Gdiplus::GdiplusShutdown(token_);
  }
  ULONG_PTR token_ = 0;
};

TEST_F(PagesGolden, PageWithHeaderAndFooterLayers) {
  const fs::path dir = lwtest::TestOutputDir("pages/golden");
  const fs::path movie = dir / "1.swf";
  fs::remove(movie);
  CEmfDocument body, header, footer;
  ASSERT_NE(body.OpenFile(WriteFile(dir / "body.emf", Body().build()).string().c_str()) & 0xF, 0u);
  ASSERT_NE(header.OpenFile(WriteFile(dir / "header.emf", Layer(u"Header").build()).string().c_str()) & 0xF, 0u);
  ASSERT_NE(footer.OpenFile(WriteFile(dir / "footer.emf", Layer(u"Footer").build()).string().c_str()) & 0xF, 0u);
  {
    CSwfOutput out;
    out.m_outputPath = movie.string().c_str();
    out.m_contentWidth = 540;
    out.m_contentHeight = 698.8f;
    out.m_pictureWidth = 21590;
    out.m_pictureHeight = 27940;
    out.m_wordVersion = 11.0f;
    out.m_links.Add("http://www.example.com/");
    out.m_links.Add("page12");
    out.BeginPage(&body, 612, 792, 36, 36);
    out.RenderPage();
    out.FillWhiteRect(0, 15000, 12240, 840);
    out.m_pictureWidth = 19050;
    out.m_pictureHeight = 1270;
    out.RenderLayer(&header, 36, 10, 540, 36);
    out.m_pictureWidth = 19050;
    out.m_pictureHeight = 1270;
    out.RenderLayer(&footer, 36, 750, 540, 36);
    out.EndPage();
  }

  lwtest::SwfMovie m;
  std::string error;
  ASSERT_TRUE(lwtest::ReadSwfFile(movie, &m, &error)) << error;
  std::vector<uint16_t> codes;
  for (const auto& t : m.tags) codes.push_back(t.code);
  constexpr uint16_t kShape2 = 22, kLossless = 20, kDoAction = 12;
  // Background; font; the body's line, rectangle, text, bitmap, URL link
  // text and button, page link text and button; the white strip; each
  // layer's text and line; the frame's end.
  const std::vector<uint16_t> expected = {
      kSetBackgroundColor, kDefineFont2, kShape2, kPlaceObject2, kPlaceObject2,
      kShape2, kPlaceObject2,                                              // line
      kDefineShape3, kPlaceObject2,                                        // rectangle
      kDefineText2, kPlaceObject2,                                         // "Golden page"
      kLossless, kDefineShape, kPlaceObject2,                              // bitmap
      kDefineText2, kPlaceObject2, kDefineShape3, kDefineShape3, kDefineButton, kPlaceObject2,  // URL link
      kDefineText2, kPlaceObject2, kDefineShape3, kDefineShape3, kDefineButton, kPlaceObject2,  // page link
      kDefineShape3, kPlaceObject2,                                        // white strip
      kDefineText2, kPlaceObject2, kShape2, kPlaceObject2,                 // header
      kDefineText2, kPlaceObject2, kShape2, kPlaceObject2,                 // footer
      kDoAction, kShowFrame, kEnd};
  ASSERT_EQ(codes, expected);
  const auto& t = m.tags;

  const lwtest::DefineFont2 font = lwtest::DecodeDefineFont2(t[1].body);
  ASSERT_TRUE(font.ok) << font.error;

  // The line: the pen's colour, opaque.
  const lwtest::ShapeTag line = lwtest::DecodeShapeTag(t[5]);
  ASSERT_TRUE(line.ok) << line.error;
  ASSERT_EQ(line.lines.size(), 1u);
  EXPECT_EQ(line.lines[0].color, (lwtest::Rgba{255, 0, 0, 255}));

  // The rectangle: the brush's colour, opaque, its four corners.
  const lwtest::ShapeTag rect = lwtest::DecodeShapeTag(t[7]);
  ASSERT_TRUE(rect.ok) << rect.error;
  ASSERT_EQ(rect.fills.size(), 1u);
  EXPECT_EQ(rect.fills[0].color, (lwtest::Rgba{0, 0, 255, 255}));
  EXPECT_EQ(lwtest::ShapePath(rect.shape.records).size(), 5u);

  // Text runs: glyph count, colour and font.
  auto text = [&](size_t i, size_t glyphs, lwtest::Rgba color) -> lwtest::DefineText {
    SCOPED_TRACE(i);
    lwtest::DefineText d = lwtest::DecodeDefineText(t[i].body, kDefineText2);
    EXPECT_TRUE(d.ok) << d.error;
    size_t n = 0;
    for (const auto& r : d.records) n += r.glyphs.size();
    EXPECT_EQ(n, glyphs);
    if (d.records.empty() || !d.records[0].color) {
      ADD_FAILURE() << "no coloured text record";
      d.records.resize(1);
      return d;
    }
    EXPECT_EQ(*d.records[0].color, color);
    EXPECT_EQ(d.records[0].font_id, font.id);
    return d;
  };
  text(9, 11, {0, 0x33, 0, 255});
  text(14, 16, {0, 0, 255, 255});
  text(20, 8, {0, 0, 0, 255});

  // The bitmap at its own size.
  lwtest::BitReader bits(t[11].body);
  bits.u16();
  bits.u8();
  EXPECT_EQ(bits.u16(), 4);
  EXPECT_EQ(bits.u16(), 2);

  // The links: a URL handed to the reader's GotoURL, a page link to the
  // spread of page 12.
  auto pushed = [&](size_t i) {
    const lwtest::Button button = lwtest::DecodeButton(t[i]);
    EXPECT_TRUE(button.ok) << button.error;
    std::vector<std::string> strings;
    std::vector<int32_t> ints;
    for (const auto& a : button.actions.actions) {
      std::vector<lwtest::PushValue> values;
      if (a.op == 0x96 && lwtest::DecodePush(a, &values))
        for (const auto& v : values) {
          if (v.type == 0) strings.push_back(v.s);
          if (v.type == 7) ints.push_back(v.i);
        }
    }
    return std::pair{strings, ints};
  };
  const auto [urlStrings, urlInts] = pushed(18);
  EXPECT_NE(std::find(urlStrings.begin(), urlStrings.end(), "http://www.example.com/"), urlStrings.end());
  EXPECT_NE(std::find(urlStrings.begin(), urlStrings.end(), "GotoURL"), urlStrings.end());
  const auto [pageStrings, pageInts] = pushed(24);
  EXPECT_NE(std::find(pageStrings.begin(), pageStrings.end(), "GotoPage"), pageStrings.end());
  EXPECT_NE(std::find(pageInts.begin(), pageInts.end(), 6), pageInts.end());

  // The white strip is opaque.
  const lwtest::ShapeTag strip = lwtest::DecodeShapeTag(t[26]);
  ASSERT_TRUE(strip.ok) << strip.error;
  EXPECT_EQ(strip.fills[0].color, (lwtest::Rgba{255, 255, 255, 255}));

  // The layers are drawn at half opacity inside their boxes.
  const lwtest::DefineText headerText = text(28, 6, {0, 0, 0, 127});
  const lwtest::DefineText footerText = text(32, 6, {0, 0, 0, 127});
  ASSERT_TRUE(headerText.records[0].y.has_value());
  ASSERT_TRUE(footerText.records[0].y.has_value());
  EXPECT_GT(*headerText.records[0].y, 10 * 20);
  EXPECT_LT(*headerText.records[0].y, (10 + 36) * 20);
  EXPECT_GT(*footerText.records[0].y, 750 * 20);
  EXPECT_LT(*footerText.records[0].y, (750 + 36) * 20);
}

}  // namespace
