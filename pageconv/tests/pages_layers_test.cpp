// RenderPage and RenderLayer: the reference resolution of the picture, the
// zoom that fits it into the content box or a layer box, the layer's origin,
// vertical squeeze and opacity, and pictures that cannot be scaled.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pageconv/document/emf_document.h"
#include "pageconv/tests/render_test_support.h"
#include "platform/core/muldiv.h"
#include "testsupport/swf_reader.h"

namespace {

using namespace rendertest;

class PagesLayers : public RenderTest {
 protected:
  // A metafile handle kept for the test.
  HENHMETAFILE Metafile(const EmfBuilder& b) {
    const auto bytes = b.build();
    HENHMETAFILE emf = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    handles_.push_back(emf);
    return emf;
  }
  // A document whose page 0 is the metafile, through a file as the driver
  // hands it over.
  std::unique_ptr<CEmfDocument> Document(const EmfBuilder& b, const std::string& name) {
    const std::filesystem::path path = lwtest::TestOutputDir("pages_layers_test") / (name + ".emf");
    const auto bytes = b.build();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto doc = std::make_unique<CEmfDocument>();
    EXPECT_NE(doc->OpenFile(path.string().c_str()) & 0xF, 0u);
    return doc;
  }
  void TearDown() override {
    for (HENHMETAFILE h : handles_) DeleteEnhMetaFile(h);
    RenderTest::TearDown();
  }
  int Dpi() const { return GetDeviceCaps(out_->m_hDisplayDC, LOGPIXELSX); }

  std::vector<HENHMETAFILE> handles_;
};

// A box wider than the picture fits the zoom to the box height; the content
// height becomes the box width over the picture's aspect.
TEST_F(PagesLayers, PageWiderThanItsPictureFitsTheHeight) {
  out_->m_contentWidth = 600;
  out_->m_contentHeight = 400;
  out_->m_pictureWidth = 2540;
  out_->m_pictureHeight = 2540;
  g_origin_x = 36;
  g_origin_y = 18;
  EmfBuilder b;
  b.set_device(1920, 1080, 508, 286);
  out_->m_pageMetafile = Metafile(b);
  out_->RenderPage();

  const int dpiX = MulDiv(1920, 254, 5080), dpiY = MulDiv(1080, 254, 2860);
  const float pw = dpiX * 2540.0f / 2540, ph = dpiY * 2540.0f / 2540;
  EXPECT_EQ(out_->m_refDpiX, dpiX);
  EXPECT_EQ(out_->m_pictureWidth, pw);
  EXPECT_EQ(out_->m_pictureHeight, ph);
  const double zoom = Dpi() / 72.0 * (400.0f / ph);
  const float scale = static_cast<float>(static_cast<float>(72.0 / Dpi() * 20.0) * zoom);
  EXPECT_EQ(out_->m_twipsScale, scale);
  EXPECT_EQ(out_->m_contentHeight, 600.0f / (pw / ph));
  const float k = 20 / scale;
  EXPECT_EQ(g_origin_x, static_cast<int>(36 * k));
  EXPECT_EQ(g_origin_y, static_cast<int>(18 * k));
  EXPECT_EQ(g_scale_y, 1.0f);
  EXPECT_EQ(out_->m_alpha, 1.0f);
}

// A layer 500 points wide and 40 high whose picture fits a height of 50 is
// squeezed to 0.8, placed at its box with the scale the page left, and
// drawn at half opacity.
TEST_F(PagesLayers, LayerIsSqueezedIntoItsBoxAtHalfOpacity) {
  EmfBuilder b;
  b.set_device(1920, 1080, 508, 286).select_stock(kNullPen).create_brush(1, BS_SOLID, 0xFF).select_object(1);
  b.rectangle({0, 10, 100, 20});
  auto doc = Document(b, "layer");
  const float before = out_->m_twipsScale;
  out_->m_pictureWidth = 25400;
  out_->m_pictureHeight = 2540;
  const size_t first = outputtest::Rec().calls.size();
  out_->RenderLayer(doc.get(), 36, 700, 500, 40);

  const int dpiX = MulDiv(1920, 254, 5080), dpiY = MulDiv(1080, 254, 2860);
  const float pw = dpiX * 25400.0f / 2540, ph = dpiY * 2540.0f / 2540;
  const double fitted = 500 / (pw / ph);
  ASSERT_EQ(fitted, 50.0);
  EXPECT_EQ(g_scale_y, static_cast<float>(40.0f / fitted));
  EXPECT_EQ(g_scale_y, 0.8f);
  const float k = 20 / before;
  EXPECT_EQ(g_origin_x, static_cast<int>(k * 36.0));
  EXPECT_EQ(g_origin_y, static_cast<int>(k * 700.0));
  EXPECT_EQ(out_->m_layerTop, 700.0f);
  EXPECT_EQ(out_->m_alpha, 0.5f);
  EXPECT_EQ(out_->m_twipsScale, static_cast<float>(static_cast<float>(72.0 / Dpi() * 20.0) * (Dpi() / 72.0 * 500 / pw)));

  const outputtest::Call* fill = nullptr;
  for (size_t i = first; i < outputtest::Rec().calls.size(); ++i)
    if (outputtest::Rec().calls[i].op == "fillpolygon") fill = &outputtest::Rec().calls[i];
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->alpha, 0.5f);
  EXPECT_EQ(PointsOf(*fill, 3), Pts({{0, 10}, {100, 10}, {100, 20}, {0, 20}}));
}

// Pictures without a readable header, without device sizes or without
// extents are not played; nothing is divided by zero.
TEST_F(PagesLayers, PicturesThatCannotBeScaledAreSkipped) {
  EmfBuilder drawing;
  drawing.rectangle({0, 0, 10, 10});
  EmfBuilder noMillimetres = drawing;
  noMillimetres.set_device(1920, 1080, 0, 286);
  EmfBuilder noPixels = drawing;
  noPixels.set_device(0, 1080, 508, 286);

  struct Case {
    const char* name;
    HENHMETAFILE emf;
    float pictureWidth;
  };
  const Case cases[] = {{"null metafile", nullptr, 2540},
                        {"no millimetres", Metafile(noMillimetres), 2540},
                        {"no pixels", Metafile(noPixels), 2540},
                        {"no picture width", Metafile(drawing), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_->m_pictureWidth = c.pictureWidth;
    out_->m_pictureHeight = 2540;
    out_->m_contentHeight = 792;
    out_->m_pageMetafile = c.emf;
    const float scale = out_->m_twipsScale;
    const size_t calls = outputtest::Rec().calls.size();
    out_->RenderPage();
    EXPECT_EQ(out_->m_twipsScale, scale);
    EXPECT_EQ(out_->m_contentHeight, 792.0f);
    EXPECT_EQ(outputtest::Rec().calls.size(), calls);
  }
  CEmfDocument empty;
  out_->m_pictureWidth = 2540;
  out_->RenderLayer(&empty, 0, 0, 100, 10);
  out_->RenderLayer(nullptr, 0, 0, 100, 10);
  EXPECT_EQ(out_->m_alpha, 0.5f);
  EXPECT_EQ(out_->m_pictureWidth, 2540.0f);
}

// A damaged header's millimetre sizes times ten do not fit an int; the
// resolution is still pixels · 254 / (millimetres · 10), rounded.
TEST_F(PagesLayers, ReferenceResolutionOfHugeHeaderSizes) {
  EmfBuilder b;
  b.set_device(0x7FFFFFFF, 1080, 0x7FFFFFFF, 286);
  out_->m_pictureWidth = 2540;
  out_->m_pictureHeight = 2540;
  out_->m_pageMetafile = Metafile(b);
  out_->RenderPage();
  EXPECT_EQ(out_->m_refDpiX, 25);
  EXPECT_EQ(out_->m_pictureHeight, MulDiv(1080, 254, 2860) * 2540.0f / 2540);
}

// The header's micrometres measure the reference device without the
// millimetres' rounding. A device as small as its picture (LibreOffice's
// pictures: 627 pixels over 165.92 mm) is 96 pixels an inch; its 165 whole
// millimetres alone would say 97 and draw the page a hundredth small.
TEST_F(PagesLayers, ReferenceResolutionPrefersTheMicrometres) {
  struct Case {
    int32_t pixels, millimetres, micrometres;  // micrometres 0: none given
    int dpi;
  } cases[] = {
      {627, 165, 165920, 96},
      {37, 9, 9860, 95},
      {1920, 508, 508000, 96},
      {627, 165, 0, 97},   // no micrometres: the millimetres
      {627, 165, -5, 97},  // damaged micrometres likewise
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.micrometres);
    EmfBuilder b;
    b.set_device(c.pixels, c.pixels, c.millimetres, c.millimetres).set_micrometres(c.micrometres, c.micrometres);
    out_->m_pictureWidth = 2540;
    out_->m_pictureHeight = 2540;
    out_->m_contentWidth = 400;
    out_->m_contentHeight = 400;
    out_->m_pageMetafile = Metafile(b);
    out_->RenderPage();
    EXPECT_EQ(out_->m_refDpiX, c.dpi);
    EXPECT_EQ(out_->m_pictureHeight, static_cast<float>(c.dpi));
  }
}

TEST_F(PagesLayers, PlayPageAlwaysUsesTheGraphicsPageUnit) {
  out_->m_renderSettings.usePageScale = 1;
  EmfBuilder b;
  const RECT box{0, 0, 10, 10};
  EXPECT_EQ(out_->PlayPage(out_->m_hDisplayDC, Metafile(b), &box), 1);
  EXPECT_EQ(out_->m_renderSettings.usePageScale, 0);
  EXPECT_EQ(out_->PlayPage(out_->m_hDisplayDC, nullptr, &box), 1) << "the player's status is not examined";
}


// The private fonts a playback registered go with it: the next picture
// starts from an empty collection, while a renderer that still lives keeps
// the collection it holds.
TEST_F(PagesLayers, PlaybackDropsThePrivateFontCollection) {
  EmfBuilder b;
  const RECT box{0, 0, 10, 10};
  { CEmfRenderer earlier; }  // leaves the collection with its own reference
  ASSERT_NE(g_pSharedFontCollectionRef, nullptr);
  out_->PlayPage(out_->m_hDisplayDC, Metafile(b), &box);
  EXPECT_EQ(g_pSharedFontCollectionRef, nullptr);
  EXPECT_EQ(g_pSharedFontCollection, nullptr);

  auto living = std::make_unique<CEmfRenderer>();
  Gdiplus::PrivateFontCollection* held = g_pSharedFontCollection;
  out_->PlayPage(out_->m_hDisplayDC, Metafile(b), &box);
  EXPECT_EQ(g_pSharedFontCollection, held);
  living.reset();
  EXPECT_EQ(g_pSharedFontCollectionRef, nullptr);
}

}  // namespace
