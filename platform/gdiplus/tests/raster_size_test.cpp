// The pixel size a metafile picture is rasterised at, and a device-dependent
// bitmap taking its colours from a palette.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/utf.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/objects.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/metafile_raster.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"
#include "testsupport/emf_builder.h"

using namespace Gdiplus;
using testsupport::EmfBuilder;

namespace {

class MetafileRasterSize : public GdiplusTest {};

}  // namespace

// The frame (0.01 mm) at 96 dpi; without a usable frame, the bounds in
// device units; never an edge above the limit.
TEST_F(MetafileRasterSize, FrameAtNinetySixDpiElseTheBounds) {
  struct Case {
    const char* what;
    testsupport::EmfRect frame, bounds;
    bool ok;
    UINT width, height;
  } cases[] = {
      {"one inch by half an inch", {0, 0, 2540, 1270}, {0, 0, 9, 9}, true, 96, 48},
      {"frame away from the origin", {1000, 2000, 3540, 4540}, {0, 0, 9, 9}, true, 96, 96},
      {"empty frame: the bounds", {0, 0, 0, 0}, {0, 0, 99, 49}, true, 100, 50},
      {"inverted frame: the bounds", {500, 500, 0, 0}, {10, 20, 39, 29}, true, 30, 10},
      {"frame under half a pixel: the bounds", {0, 0, 10, 10}, {0, 0, 6, 7}, true, 7, 8},
      {"neither", {0, 0, 0, 0}, {5, 5, 0, 0}, false, 0, 0},
      {"huge frame scaled to the limit", {0, 0, 2540 * 200, 2540 * 100}, {0, 0, 9, 9}, true,
       detail::kMaxRasterEdge, detail::kMaxRasterEdge / 2},
  };
  for (const auto& c : cases) {
    EmfBuilder b;
    b.set_frame(c.frame).set_bounds(c.bounds).rectangle({0, 0, 5, 5});
    const std::vector<uint8_t> emf = b.build();
    UINT w = 0, h = 0;
    EXPECT_EQ(detail::MetafilePixelSize(emf, &w, &h), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(h, c.height) << c.what;
  }
}

// A metafile file without a frame becomes a bitmap of its bounds' size.
TEST_F(MetafileRasterSize, BitmapOfAMetafileWithoutAFrame) {
  EmfBuilder b;
  b.set_frame({0, 0, 0, 0}).set_bounds({0, 0, 63, 31}).rectangle({0, 0, 63, 31});
  const std::vector<uint8_t> emf = b.build();
  const std::string path = OutputPath("no_frame.emf");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(emf.data(), 1, emf.size(), f), emf.size());
  std::fclose(f);
  Bitmap picture(lw::utf8_to_utf16(path).c_str());
  ASSERT_EQ(picture.GetLastStatus(), Ok);
  EXPECT_EQ(picture.GetWidth(), 64u);
  EXPECT_EQ(picture.GetHeight(), 32u);
}

// A device-dependent one-bit bitmap takes its two colours from the palette
// it comes with.
TEST_F(MetafileRasterSize, DeviceBitmapTakesThePalettesColours) {
  const BYTE rows[4] = {0xA0, 0x00, 0x50, 0x00};  // 4 x 2: 1010 / 0101
  HBITMAP mono = CreateBitmap(4, 2, 1, 1, rows);
  ASSERT_NE(mono, nullptr);
  struct {
    LOGPALETTE head;
    PALETTEENTRY more[1];
  } lp{};
  lp.head.palVersion = 0x300;
  lp.head.palNumEntries = 2;
  lp.head.palPalEntry[0] = PALETTEENTRY{0x10, 0x20, 0x30, 0};
  lp.more[0] = PALETTEENTRY{0xC0, 0xB0, 0xA0, 0};
  HPALETTE palette = CreatePalette(&lp.head);
  ASSERT_NE(palette, nullptr);

  Bitmap b(mono, palette);
  ASSERT_EQ(b.GetLastStatus(), Ok);
  const ARGB zero = 0xFF102030u, one = 0xFFC0B0A0u;
  const ARGB expected[2][4] = {{one, zero, one, zero}, {zero, one, zero, one}};
  for (INT y = 0; y < 2; ++y)
    for (INT x = 0; x < 4; ++x) {
      Color c;
      b.GetPixel(x, y, &c);
      EXPECT_EQ(c.GetValue(), expected[y][x]) << x << "," << y;
    }
  DeleteObject(palette);
  DeleteObject(mono);
}
