/*
 * Checks the exchange of bitmaps and regions between GDI and GDI+. Bitmaps are read back pixel by
 * pixel, and regions are probed at points inside and outside before being compared with a GDI
 * region made from them. GDI handles are created and deleted by each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/region.h"
#include "platform/gdiplus/graphics.h"
#include "platform/gdiplus/tests/gdiplus_test_support.h"

using namespace Gdiplus;

class GdiBridgeTest : public GdiplusTest {};

// A one-bit GDI bitmap stays indexed, so a pattern brush can give its two
// palette entries the text and background colours.
TEST_F(GdiBridgeTest, BitmapFromMonochromeHbitmap) {
  const BYTE rows[4] = {0xA0, 0x00, 0x50, 0x00};  // 4 x 2, word-aligned rows: 1010 / 0101
  HBITMAP mono = CreateBitmap(4, 2, 1, 1, rows);
  ASSERT_NE(mono, nullptr);
  Bitmap b(mono, nullptr);
  ASSERT_EQ(b.GetLastStatus(), Ok);
  EXPECT_EQ(b.GetPixelFormat(), PixelFormat1bppIndexed);
  // The palette structure ends in an array of entries, so it is laid over a byte buffer of the
  // size the bitmap reports.
  std::vector<BYTE> buffer(b.GetPaletteSize());
  auto* palette = reinterpret_cast<ColorPalette*>(buffer.data());
  ASSERT_EQ(b.GetPalette(palette, static_cast<INT>(buffer.size())), Ok);
  ASSERT_EQ(palette->Count, 2u);
  palette->Entries[0] = 0xFFFF0000u;  // text colour
  palette->Entries[1] = 0xFF0000FFu;  // background colour
  b.SetPalette(palette);
  // A set bit picks entry 1 and a clear bit entry 0: row 0 is 1010, so blue, red, blue, red, and
  // row 1 is the reverse.
  const ARGB expected[2][4] = {{0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u},
                               {0xFFFF0000u, 0xFF0000FFu, 0xFFFF0000u, 0xFF0000FFu}};
  for (INT y = 0; y < 2; ++y)
    for (INT x = 0; x < 4; ++x) {
      Color c;
      b.GetPixel(x, y, &c);
      EXPECT_EQ(c.GetValue(), expected[y][x]) << x << "," << y;
    }
  DeleteObject(mono);

  Bitmap none(static_cast<HBITMAP>(nullptr), nullptr);
  EXPECT_EQ(none.GetLastStatus(), InvalidParameter);
}

TEST_F(GdiBridgeTest, BitmapFromDibSectionTakesRgb) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 2;
  // A negative height means the rows run from the top down.
  bi.bmiHeader.biHeight = -1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  static_cast<uint32_t*>(bits)[0] = 0x00112233u;  // alpha 0: ignored
  static_cast<uint32_t*>(bits)[1] = 0x80445566u;
  Bitmap b(dib, nullptr);
  ASSERT_EQ(b.GetLastStatus(), Ok);
  Color c;
  b.GetPixel(0, 0, &c);
  EXPECT_EQ(c.GetValue(), 0xFF112233u);
  b.GetPixel(1, 0, &c);
  EXPECT_EQ(c.GetValue(), 0xFF445566u);
  DeleteObject(dib);
}

TEST_F(GdiBridgeTest, RegionsToAndFromGdi) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(20, 0, 30, 5);
  // The union replaces the contents of a, while b stays as it was and serves as the clip further
  // down.
  CombineRgn(a, a, b, RGN_OR);
  Region r(a);
  ASSERT_EQ(r.GetLastStatus(), Ok);
  EXPECT_TRUE(r.IsVisible(5, 5));
  EXPECT_TRUE(r.IsVisible(25, 2));
  // This point is within the height of the first rectangle but below the second, so it fails if
  // spans are not kept per band. The next one lies in the gap between them.
  EXPECT_FALSE(r.IsVisible(25, 7));
  EXPECT_FALSE(r.IsVisible(15, 2));

  HRGN back = r.GetHRGN(nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(EqualRgn(a, back));

  // A GDI region as the clip is taken in device units as it is.
  HDC dc = CreateCompatibleDC(nullptr);
  Graphics g(dc);
  g.ScaleTransform(2, 2);
  // The clip covers device x 20 to 30. Were it scaled by the transform it would cover 40 to 60,
  // and both answers below would be reversed.
  ASSERT_EQ(g.SetClip(b), Ok);
  EXPECT_TRUE(g.IsVisible(12, 1));   // device (24, 2)
  EXPECT_FALSE(g.IsVisible(24, 2));  // device (48, 4)
  DeleteDC(dc);
  DeleteObject(a);
  DeleteObject(b);
  DeleteObject(back);
}
