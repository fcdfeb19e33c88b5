/*
 * Checks the bitmap, raster operation, rectangle, printer and encoder helpers on small inputs made
 * by hand. The one-bit expansion is compared with a second, simpler walk over the same source, and
 * the other tests compare with literal values or simple properties of the result. The printer and
 * encoder tests change state shared by the whole process, so they remove the test printer or shut
 * GDI+ down again before they end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pageconv/util/bitmap_utils.h"
#include "pageconv/util/encoder.h"
#include "pageconv/util/printer.h"
#include "pageconv/util/rect_utils.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/objects.h"
#include "platform/gdiplus/startup.h"

namespace {

// A 3 x 2 one-bit source, rows as stored: row 0 = 1 0 1, row 1 = 0 1 1.
struct MonoSource {
  BITMAPINFOHEADER header{};
  BYTE bits[8] = {0xA0, 0, 0, 0, 0x60, 0, 0, 0};
  MonoSource() {
    header.biSize = sizeof(header);
    header.biWidth = 3;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = 1;
  }
  // Stored rows are padded to 4 bytes, and the leftmost pixel is the highest bit. At(1, 1) reads
  // 0x60, shifts it right by 6 and gets 1.
  int At(int row, int col) const { return (bits[row * 4] >> (7 - col)) & 1; }
};

}  // namespace

TEST(UtilBitmapTest, ExpandMonoBitsRepeatsFromTheStart) {
  MonoSource src;
  struct Case {
    int startBit, startRow;
    BOOL topDown;
  };
  // Starts beyond the source are taken modulo its size (they used to read
  // past the rows).
  const Case cases[] = {{0, 0, TRUE}, {1, 1, TRUE}, {2, 0, FALSE}, {7, 3, TRUE}, {-1, -1, TRUE}};
  // Wider and higher than the 3 x 2 source, so each case wraps in both directions.
  const int w = 7, h = 5;
  for (const Case& c : cases) {
    auto out = ExpandMonoBits(w, h, c.startBit, c.startRow, src.bits, &src.header, c.topDown);
    ASSERT_NE(out, nullptr);
    // Adding the size before the second remainder makes negative starts positive: column -1
    // becomes 2 and row -1 becomes 1. The start 7, 3 becomes 1, 1.
    const int bit0 = ((c.startBit % 3) + 3) % 3, row0 = ((c.startRow % 2) + 2) % 2;
    int row = row0;
    for (int y = 0; y < h; ++y) {
      const int outRow = c.topDown ? y : h - 1 - y;
      // The walk repeats from the start column, not from column 0: a start at 1 reads columns 1,
      // 2, 1, 2, and column 0 does not appear.
      int col = bit0;
      for (int x = 0; x < w; ++x) {
        EXPECT_EQ(out[outRow * w + x], src.At(row, col)) << c.startBit << "," << c.startRow << " at " << x << "," << y;
        col = col + 1 == 3 ? bit0 : col + 1;  // back to the start column
      }
      row = row + 1 == 2 ? row0 : row + 1;
    }
  }
  // An output or a source without pixels gives null, not an empty buffer.
  EXPECT_EQ(ExpandMonoBits(0, 1, 0, 0, src.bits, &src.header, TRUE), nullptr);
  BITMAPINFOHEADER bad = src.header;
  bad.biWidth = 0;
  EXPECT_EQ(ExpandMonoBits(1, 1, 0, 0, src.bits, &bad, TRUE), nullptr);
}

TEST(UtilBitmapTest, RopFromRop3SpotValues) {
  struct Case {
    DWORD index;
    DWORD code;
  };
  // The named operations and a few others of the published table.
  const Case cases[] = {
      {0x00, 0x00000042}, {0x11, 0x001100A6}, {0x33, 0x00330008}, {0x44, 0x00440328},
      {0x55, 0x00550009}, {0x5A, 0x005A0049}, {0x66, 0x00660046}, {0x88, 0x008800C6},
      {0xAA, 0x00AA0029}, {0xB8, 0x00B8074A}, {0xBB, 0x00BB0226}, {0xC0, 0x00C000CA},
      {0xCC, 0x00CC0020}, {0xE2, 0x00E20746}, {0xEE, 0x00EE0086}, {0xF0, 0x00F00021},
      {0xFB, 0x00FB0A09}, {0xFF, 0x00FF0062},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RopFromRop3(c.index << 16), c.code) << std::hex << c.index;
    // Only bits 16-23 select the operation.
    EXPECT_EQ(RopFromRop3((c.index << 16) | 0xFF00FFFFu), c.code);
  }
  // Each entry carries its own index in the high word, so this finds a missing or displaced entry
  // anywhere in the table. The low words are checked just for the values above.
  for (DWORD i = 0; i < 256; ++i) EXPECT_EQ(RopFromRop3(i << 16) >> 16, i);
}

TEST(UtilBitmapTest, RectanglesAreNormalised) {
  // Both axes are reversed, so left and right as well as top and bottom must change places.
  RECT r{10, 20, 0, 5};
  RECT copy{};
  NormalizedRectCopy(&copy, &r);
  EXPECT_EQ(r.left, 10);  // the source stays as it was
  NormalizeRect(&r);
  for (const RECT* x : {&r, &copy}) {
    EXPECT_EQ(x->left, 0);
    EXPECT_EQ(x->top, 5);
    EXPECT_EQ(x->right, 10);
    EXPECT_EQ(x->bottom, 20);
  }
}

TEST(UtilBitmapTest, MonochromeTargetAndColours) {
  HDC dc = CreateCompatibleDC(nullptr);  // starts with a 1 x 1 monochrome bitmap
  EXPECT_EQ(IsMonochromeTarget(dc), 1);
  SetTextColor(dc, RGB(1, 2, 3));
  SetBkColor(dc, RGB(250, 251, 252));
  BYTE colors[8];
  GetMonoColors(dc, colors);
  // Text colour first, then background, each as red, green, blue and a zero byte.
  const BYTE expected[8] = {1, 2, 3, 0, 250, 251, 252, 0};
  EXPECT_EQ(std::memcmp(colors, expected, 8), 0);
  // Made to match the screen: a bitmap compatible with dc would be monochrome like the one
  // selected there.
  HBITMAP color = CreateCompatibleBitmap(GetDC(nullptr), 4, 4);
  HGDIOBJ old = SelectObject(dc, color);
  EXPECT_EQ(IsMonochromeTarget(dc), 0);
  // GDI does not delete a bitmap while it is selected in a device context, so the first one goes
  // back in before the delete.
  SelectObject(dc, old);
  DeleteObject(color);
  DeleteDC(dc);
}

TEST(UtilBitmapTest, AlphaDibTakesAlphaFromTheMask) {
  // A 2 x 2 24-bit bottom-up source.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  const BYTE bits[16] = {1, 2, 3, 4, 5, 6, 0, 0,  // bottom row
                         7, 8, 9, 10, 11, 12, 0, 0};
  // The mask follows the section's memory order. Pixels 0 and 3 in memory are therefore opaque for
  // both values of flip, though they are different pixels of the picture.
  const BYTE mask[4] = {1, 0, 0, 1};
  for (BOOL flip : {FALSE, TRUE}) {
    HBITMAP dib = CreateAlphaDib(bits, &info, DIB_RGB_COLORS, mask, flip);
    ASSERT_NE(dib, nullptr);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectA(dib, sizeof(ds), &ds), static_cast<int>(sizeof(ds)));
    EXPECT_EQ(ds.dsBmih.biHeight, flip ? -2 : 2);
    const auto* px = static_cast<const uint32_t*>(ds.dsBm.bmBits);
    // Memory row 0 is the top row when flipped, the bottom row otherwise.
    const uint32_t firstRowFirstPixel = flip ? 0x090807u : 0x030201u;
    EXPECT_EQ(px[0], 0xFF000000u | firstRowFirstPixel);
    EXPECT_EQ(px[1] >> 24, 0u);
    EXPECT_EQ(px[3] >> 24, 0xFFu);
    DeleteObject(dib);
  }
}

TEST(UtilPrinterTest, NoDefaultPrinterUnlessConfigured) {
  EXPECT_EQ(GetDefaultPrinterDC(nullptr), nullptr);
  lw::gdi::SetTestPrinter(std::string("Test Printer"));
  HDC dc = GetDefaultPrinterDC(nullptr);
  EXPECT_NE(dc, nullptr);
  DeleteDC(dc);
  lw::gdi::SetTestPrinter(std::nullopt);
}

TEST(UtilEncoderTest, LookupIsExactAndNeedsGdiplus) {
  // Puts GDI+ in the stopped state whatever ran before, which the first lookup depends on.
  Gdiplus::GdiplusTestReset();
  CLSID clsid{};
  EXPECT_EQ(GetEncoderClsid(u"image/png", &clsid), -1);  // not started
  ULONG_PTR token;
  Gdiplus::GdiplusStartupInput input;
  ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  EXPECT_EQ(GetEncoderClsid(u"image/png", &clsid), 4);
  EXPECT_TRUE(clsid == Gdiplus::kPngEncoderClsid);
  EXPECT_EQ(GetEncoderClsid(u"image/jpeg", &clsid), 1);
  EXPECT_TRUE(clsid == Gdiplus::kJpegEncoderClsid);
  // Another letter case and a shortened name both miss, so the whole string has to match.
  EXPECT_EQ(GetEncoderClsid(u"image/PNG", &clsid), -1);
  EXPECT_EQ(GetEncoderClsid(u"image/pn", &clsid), -1);
  Gdiplus::GdiplusShutdown(token);
}
