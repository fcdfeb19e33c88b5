#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/page_geometry.h"

namespace {

// A Letter page with one-inch side margins, as Word reports it.
DocumentPageSetup Letter() { return {612.0f, 792.0f, 36.0f, 36.0f, 0}; }
PageMargins Margins() { return {90.0f, 72.0f, 72.0f, 90.0f}; }
PageLayoutInfo Page(std::vector<PageRectangle> rects = {}, int32_t height = 792) {
  return {true, height, std::move(rects)};
}

TEST(PageGeometry, BoxesOfAPlainPage) {
  DocumentPageSetup setup = Letter();
  const PageGeometry g = ComputePageGeometry(&setup, Margins(), Page());
  const float L = 90, T = 72, B = 72, R = 90, W = 612, H = 792, HD = 36, FD = 36;
  const float hh = T - HD, fh = B - FD, cw = W - L - R;
  EXPECT_EQ(g.header.left, L);
  EXPECT_EQ(g.header.top, HD);
  EXPECT_EQ(g.header.width, cw);
  EXPECT_EQ(g.header.height, hh);
  EXPECT_EQ(g.footer.left, L);
  EXPECT_EQ(g.footer.top, H - B);
  EXPECT_EQ(g.footer.width, cw);
  EXPECT_EQ(g.footer.height, fh);
  EXPECT_EQ(g.contentWidth, W - L - R);
  EXPECT_EQ(g.contentHeight, H - T - B);
  EXPECT_EQ(g.pageWidth, W);
  EXPECT_EQ(g.pageHeight, H);
  EXPECT_EQ(g.pageLeft, L);
  EXPECT_EQ(g.pageTop, T);
  EXPECT_EQ(g.stripX, 0);
  EXPECT_EQ(g.stripY, (H - B) * 20);
  EXPECT_EQ(g.stripWidth, W * 20);
  EXPECT_EQ(g.stripHeight, B * 20);
}

// Sub-steps of the margins: what each case changes against the plain page.
struct MarginCase {
  const char* name;
  PageMargins margins;
  std::vector<PageRectangle> rects;
  float left, top, contentWidth, contentHeight;
};

TEST(PageGeometry, RectanglesWidenTheContentBox) {
  const float W = 612, H = 792;
  const MarginCase cases[] = {
      // The main text column itself is skipped.
      {"column", {90, 72, 72, 90}, {{90, 72, 432, 648}}, 90, 72, W - 90 - 90, H - 72 - 72},
      // A float reaching into the left and top margins: the body is placed
      // at the widened box, where its picture's frame begins.
      {"float", {90, 72, 72, 90}, {{40, 30, 100, 50}}, 40, 30, W - 40 - 90, H - 30 - 72},
      // A rectangle at 0 counts as not set.
      {"zero", {90, 72, 72, 90}, {{0, 0, 50, 50}}, 90, 72, W - 90 - 90, H - 72 - 72},
      // Into the right and bottom margins.
      {"right bottom", {90, 72, 72, 90}, {{300, 700, 280, 60}}, 90, 72, W - 90 - (W - 580), H - 72 - (H - 760)},
      // Reaching exactly the page edge does not count.
      {"edge", {90, 72, 72, 90}, {{300, 700, 312, 92}}, 90, 72, W - 90 - 90, H - 72 - 72},
      // Margins below 0 or beyond the page are none.
      {"negative", {90, 72, -5, -5}, {}, 90, 72, W - 90 - 0, H - 72 - 0},
      {"beyond", {90, 72, 800, 700}, {}, 90, 72, W - 90 - 0, H - 72 - 0},
  };
  for (const MarginCase& c : cases) {
    DocumentPageSetup setup = Letter();
    const PageGeometry g = ComputePageGeometry(&setup, c.margins, Page(c.rects));
    EXPECT_EQ(g.pageLeft, c.left) << c.name;
    EXPECT_EQ(g.contentWidth, c.contentWidth) << c.name;
    EXPECT_EQ(g.contentHeight, c.contentHeight) << c.name;
    EXPECT_EQ(g.pageTop, c.top) << c.name;
    // The layers and the strip use the margins as read.
    EXPECT_EQ(g.footer.top, H - c.margins.bottom) << c.name;
    EXPECT_EQ(g.stripHeight, c.margins.bottom * 20) << c.name;
  }
}

TEST(PageGeometry, UndefinedValuesAreCorrectedBeforeTheBoxes) {
  constexpr float kUndefined = 9999999.0f;
  // Top margin: half the left margin.
  {
    DocumentPageSetup setup = Letter();
    const PageGeometry g = ComputePageGeometry(&setup, {90, kUndefined, 72, 90}, Page());
    const float T = 90 / 2.0;
    EXPECT_EQ(g.read.top, T);
    EXPECT_EQ(g.header.height, T - 36.0f);
    EXPECT_EQ(g.contentHeight, 792.0f - T - 72.0f);
  }
  // Page height: the page's own, before the footer box and the strip.
  {
    DocumentPageSetup setup = Letter();
    setup.height = kUndefined;
    const PageGeometry g = ComputePageGeometry(&setup, Margins(), Page({}, 842));
    EXPECT_EQ(setup.height, 842.0f);
    EXPECT_EQ(g.footer.top, 842.0f - 72.0f);
    EXPECT_EQ(g.stripY, (842.0f - 72.0f) * 20);
    EXPECT_EQ(g.pageHeight, 842.0f);
  }
  // No page to ask: the default size; the width likewise.
  {
    DocumentPageSetup setup = Letter();
    setup.width = kUndefined;
    setup.height = kUndefined;
    const PageGeometry g = ComputePageGeometry(&setup, Margins(), PageLayoutInfo{});
    EXPECT_EQ(g.pageWidth, kDefaultPageWidth);
    EXPECT_EQ(g.pageHeight, kDefaultPageHeight);
    EXPECT_EQ(g.header.width, kDefaultPageWidth - 90 - 90);
  }
  // Margins and distances without a value are none; nothing is left huge.
  {
    DocumentPageSetup setup = Letter();
    setup.headerDistance = kUndefined;
    setup.footerDistance = NAN;
    const PageGeometry g = ComputePageGeometry(&setup, {kUndefined, 72, kUndefined, kUndefined}, Page());
    EXPECT_EQ(g.header.top, 0.0f);
    EXPECT_EQ(g.header.height, 72.0f);
    EXPECT_EQ(g.footer.height, 0.0f);
    EXPECT_EQ(g.footer.top, 792.0f);
    EXPECT_EQ(g.contentWidth, 612.0f);
    EXPECT_EQ(g.stripHeight, 0.0f);
  }
  // 999999 itself is a value.
  EXPECT_FALSE(IsUndefinedPageValue(999999.0f));
  EXPECT_TRUE(IsUndefinedPageValue(1000000.0f));
}

TEST(PageGeometry, FirstPageHeaderRescale) {
  DocumentPageSetup setup = Letter();
  PageGeometry g = ComputePageGeometry(&setup, Margins(), Page());
  const float cw = g.header.width, hh = g.header.height, T = g.pageTop;
  const float w = 11430, h = 1270;  // 0.01 mm
  ApplyFirstPageHeader(&g, w, h);
  const float r = w / h;
  const float newH = cw / r;
  EXPECT_EQ(g.header.height, newH);
  EXPECT_EQ(g.pageTop, T + (newH - hh));

  // A header picture without an extent changes nothing (no inf, no NaN).
  for (const auto& [pw, ph] : {std::pair{0.0f, 1270.0f}, {11430.0f, 0.0f}, {-1.0f, 5.0f}, {NAN, 5.0f}}) {
    PageGeometry same = ComputePageGeometry(&setup, Margins(), Page());
    ApplyFirstPageHeader(&same, pw, ph);
    EXPECT_EQ(same.header.height, hh);
    EXPECT_EQ(same.pageTop, T);
    EXPECT_TRUE(std::isfinite(same.pageTop));
  }
}

// A page of its own size (landscape in a portrait document, A3 in A4) gets
// its boxes on its own size and its own header and footer distances; fitted to the publication's page it is shown
// whole, scaled and centred, every box and the strip alike.
TEST(PageGeometry, PageOfAnotherSizeIsFittedWholeAndCentred) {
  struct Case {
    const char* name;
    float ownWidth, ownHeight;  // the page's own size as its setup gives it
    float scale, offsetX, offsetY;
  };
  const float W = 595.3f, H = 841.9f;  // A4 portrait
  const Case cases[] = {
      {"landscape", H, W, W / H, 0, (H - W / H * W) / 2},
      {"A3", 841.9f, 1190.6f, std::min(W / 841.9f, H / 1190.6f), (W - std::min(W / 841.9f, H / 1190.6f) * 841.9f) / 2,
       (H - std::min(W / 841.9f, H / 1190.6f) * 1190.6f) / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentPageSetup setup{W, H, 36.0f, 36.0f, 0};
    PageMargins margins = Margins();
    margins.pageWidth = c.ownWidth;
    margins.pageHeight = c.ownHeight;
    margins.headerDistance = 24.0f;
    margins.footerDistance = 30.0f;
    PageGeometry g = ComputePageGeometry(&setup, margins, Page({}, static_cast<int32_t>(c.ownHeight)));
    // Its own boxes first: what the word processor is asked for.
    const PageGeometry own = g;
    EXPECT_EQ(own.pageWidth, c.ownWidth);
    EXPECT_EQ(own.pageHeight, c.ownHeight);
    EXPECT_EQ(own.contentWidth, c.ownWidth - 90 - 90);
    EXPECT_EQ(own.footer.top, c.ownHeight - 72);
    // Its own header and footer distances.
    EXPECT_EQ(own.header.top, 24.0f);
    EXPECT_EQ(own.header.height, 72.0f - 24.0f);
    EXPECT_EQ(own.footer.height, 72.0f - 30.0f);
    EXPECT_EQ(setup.width, W) << "the document's size stays";

    FitPageToPublication(&g, W, H);
    const float f = c.scale;
    EXPECT_EQ(g.pageWidth, W);
    EXPECT_EQ(g.pageHeight, H);
    EXPECT_FLOAT_EQ(g.pageLeft, c.offsetX + f * own.pageLeft);
    EXPECT_FLOAT_EQ(g.pageTop, c.offsetY + f * own.pageTop);
    EXPECT_FLOAT_EQ(g.contentWidth, f * own.contentWidth);
    EXPECT_FLOAT_EQ(g.contentHeight, f * own.contentHeight);
    for (const auto& [fitted, before] : {std::pair{g.header, own.header}, {g.footer, own.footer}}) {
      EXPECT_FLOAT_EQ(fitted.left, c.offsetX + f * before.left);
      EXPECT_FLOAT_EQ(fitted.top, c.offsetY + f * before.top);
      EXPECT_FLOAT_EQ(fitted.width, f * before.width);
      EXPECT_FLOAT_EQ(fitted.height, f * before.height);
    }
    EXPECT_FLOAT_EQ(g.stripX, c.offsetX * 20);
    EXPECT_FLOAT_EQ(g.stripY, (c.offsetY + f * (c.ownHeight - 72)) * 20);
    EXPECT_FLOAT_EQ(g.stripWidth, f * c.ownWidth * 20);
    // Whole: nothing of the page lies outside the publication's page.
    EXPECT_GE(g.pageLeft - f * own.pageLeft, -1e-3);
    EXPECT_LE(c.offsetX + f * c.ownWidth, W + 1e-3);
    EXPECT_LE(c.offsetY + f * c.ownHeight, H + 1e-3);
    // Applying the first-page header rule after the fit is the rule
    // applied before it, fitted.
    PageGeometry before = own, after = g;
    ApplyFirstPageHeader(&before, 11430, 1270);
    FitPageToPublication(&before, W, H);
    ApplyFirstPageHeader(&after, 11430, 1270);
    EXPECT_NEAR(after.pageTop, before.pageTop, 1e-3);
    EXPECT_NEAR(after.header.height, before.header.height, 1e-3);
  }
  // A page of the publication's size (within a point, as whole points give
  // it), or no usable size, stays as it is.
  for (const auto& [w, h] :
       {std::pair{612.0f, 792.0f}, {612.6f, 791.4f}, {0.0f, 792.0f}, {612.0f, NAN}, {INFINITY, 792.0f}}) {
    DocumentPageSetup setup = Letter();
    PageGeometry g = ComputePageGeometry(&setup, Margins(), Page());
    const PageGeometry same = g;
    FitPageToPublication(&g, w, h);
    EXPECT_EQ(g.pageLeft, same.pageLeft);
    EXPECT_EQ(g.contentWidth, same.contentWidth);
    EXPECT_EQ(g.pageWidth, same.pageWidth);
  }
}

// The publication's size is the size most pages have, the first page's on
// a tie, whatever the page setup read at the document's end says.
TEST(PageGeometry, PublicationSizeIsTheSizeMostPagesHave) {
  const PageSize portrait{595, 842}, landscape{842, 595}, a3{842, 1191};
  const PageSize exactPortrait{595.3f, 841.9f}, exactLandscape{841.9f, 595.3f};
  const PageSize undefined{9999999.0f, 9999999.0f};
  struct Case {
    const char* what;
    std::vector<PageSize> pages;
    PageSize setup;
    PageSize expected;
  };
  const Case cases[] = {
      {"portrait pages and a landscape last page", {portrait, portrait, portrait, landscape}, exactLandscape,
       portrait},
      {"the page setup's exact size when it has the pages' whole points", {portrait, portrait, landscape},
       exactPortrait, exactPortrait},
      {"a tie: the first page's size", {landscape, portrait, portrait, landscape}, exactLandscape, exactLandscape},
      {"a tie between sizes after the first page's: the one met first", {a3, portrait, landscape, landscape, portrait},
       a3, portrait},
      {"one page", {a3}, exactPortrait, a3},
      {"a page without a size is not counted", {{0, 0}, undefined, landscape}, exactPortrait, landscape},
      {"no page with a size: the page setup's", {{0, 0}}, exactPortrait, exactPortrait},
      {"no pages", {}, exactLandscape, exactLandscape},
  };
  for (const Case& c : cases) {
    const PageSize s = PublicationPageSize(c.pages, c.setup);
    EXPECT_EQ(s.width, c.expected.width) << c.what;
    EXPECT_EQ(s.height, c.expected.height) << c.what;
  }
}

TEST(PageGeometry, TruncPointsStaysInRange) {
  EXPECT_EQ(TruncPoints(432.9f), 432);
  EXPECT_EQ(TruncPoints(-3.7f), -3);
  EXPECT_EQ(TruncPoints(NAN), 0);
  EXPECT_EQ(TruncPoints(1e20f), INT32_MAX);
  EXPECT_EQ(TruncPoints(-1e20f), INT32_MIN);
}

}  // namespace
