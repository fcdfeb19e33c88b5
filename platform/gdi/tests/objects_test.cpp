/*
 * Checks the GDI objects through their handles: each kind is created, described with GetObject,
 * selected into a DC and deleted. Lifetime is the common thread: deleting an object that a DC or a
 * saved state still holds is put off until the last hold ends, and a dead handle is then refused.
 * Brushes and pens made from a bitmap keep their own copies, which the tests compare with the
 * bytes from MonoPackedDib. The object table is shared by the whole process, so resetting it kills
 * ordinary handles made earlier.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/object_table.h"
#include "platform/gdi/gdi.h"

using namespace lw::gdi;

namespace {

// Stops at the zero or after LF_FACESIZE characters, so a name that fills the array is not read
// past its end. The narrowing keeps ASCII names intact.
std::string FaceOf(const LOGFONTW& lf) {
  std::string s;
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) s.push_back(static_cast<char>(lf.lfFaceName[i]));
  return s;
}

// A packed 8 x 8 monochrome DIB: BITMAPINFOHEADER, two colours, 32 bytes of bits.
std::vector<BYTE> MonoPackedDib() {
  // A row of 8 one-bit pixels is a single byte padded to 4, so 8 rows take 32 bytes.
  std::vector<BYTE> dib(40 + 8 + 32, 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = 8;
  h.biHeight = 8;
  h.biPlanes = 1;
  h.biBitCount = 1;
  std::memcpy(dib.data(), &h, 40);
  RGBQUAD white{0xFF, 0xFF, 0xFF, 0};
  // Offset 44 is the second colour, after the 40-byte header and the first colour of 4 bytes. The
  // first stays zero, which is black.
  std::memcpy(dib.data() + 44, &white, 4);
  // The bits begin at 48, and only the first byte of each 4-byte row carries pixels: row 1 writes
  // 0xAA at offset 52.
  for (int row = 0; row < 8; ++row) dib[48 + 4 * row] = static_cast<BYTE>(row % 2 ? 0xAA : 0x55);
  return dib;
}

}  // namespace

TEST(StockObjects, DescriptionsOfEveryIndex) {
  struct BrushCase {
    int index;
    UINT style;
    COLORREF color;
  };
  for (BrushCase c : {BrushCase{WHITE_BRUSH, BS_SOLID, 0xFFFFFF}, BrushCase{LTGRAY_BRUSH, BS_SOLID, 0xC0C0C0},
                      BrushCase{GRAY_BRUSH, BS_SOLID, 0x808080}, BrushCase{DKGRAY_BRUSH, BS_SOLID, 0x404040},
                      BrushCase{BLACK_BRUSH, BS_SOLID, 0x000000}, BrushCase{NULL_BRUSH, BS_NULL, 0},
                      BrushCase{DC_BRUSH, BS_SOLID, 0xFFFFFF}}) {
    HGDIOBJ h = GetStockObject(c.index);
    ASSERT_EQ(GetObjectType(h), OBJ_BRUSH) << c.index;
    LOGBRUSH lb{};
    // GetObject returns the number of bytes it wrote, so comparing it with the structure's size
    // shows that the description is complete.
    ASSERT_EQ(GetObjectA(h, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbStyle, c.style) << c.index;
    EXPECT_EQ(lb.lbColor, c.color) << c.index;
  }
  struct PenCase {
    int index;
    UINT style;
    COLORREF color;
  };
  for (PenCase c : {PenCase{WHITE_PEN, PS_SOLID, 0xFFFFFF}, PenCase{BLACK_PEN, PS_SOLID, 0},
                    PenCase{NULL_PEN, PS_NULL, 0}, PenCase{DC_PEN, PS_SOLID, 0}}) {
    HGDIOBJ h = GetStockObject(c.index);
    ASSERT_EQ(GetObjectType(h), OBJ_PEN);
    LOGPEN lp{};
    ASSERT_EQ(GetObjectA(h, sizeof lp, &lp), static_cast<int>(sizeof lp));
    EXPECT_EQ(lp.lopnStyle, c.style) << c.index;
    EXPECT_EQ(lp.lopnColor, c.color) << c.index;
  }
  struct FontCase {
    int index;
    const char* face;
    LONG height, weight;
  };
  for (FontCase c : {FontCase{OEM_FIXED_FONT, "Terminal", 12, FW_NORMAL},
                     FontCase{ANSI_FIXED_FONT, "Courier", 12, FW_NORMAL},
                     FontCase{ANSI_VAR_FONT, "MS Sans Serif", 12, FW_NORMAL},
                     FontCase{SYSTEM_FONT, "System", 16, FW_BOLD},
                     FontCase{DEVICE_DEFAULT_FONT, "System", 16, FW_BOLD},
                     FontCase{SYSTEM_FIXED_FONT, "Fixedsys", 16, FW_NORMAL},
                     FontCase{DEFAULT_GUI_FONT, "MS Shell Dlg", -11, FW_NORMAL}}) {
    HGDIOBJ h = GetStockObject(c.index);
    ASSERT_EQ(GetObjectType(h), OBJ_FONT);
    LOGFONTW lf{};
    // 92 bytes are five 4-byte fields, eight single bytes and 32 characters of 2 bytes. The narrow
    // form used further down has 32 single bytes instead and makes 60.
    ASSERT_EQ(GetObjectW(h, sizeof lf, &lf), 92);
    EXPECT_EQ(FaceOf(lf), c.face);
    EXPECT_EQ(lf.lfHeight, c.height) << c.face;
    EXPECT_EQ(lf.lfWeight, c.weight) << c.face;
  }
  HGDIOBJ pal = GetStockObject(DEFAULT_PALETTE);
  ASSERT_EQ(GetObjectType(pal), OBJ_PAL);
  WORD count = 0;
  // A palette describes itself by its entry count alone, a 2-byte WORD.
  EXPECT_EQ(GetObjectA(pal, sizeof count, &count), 2);
  EXPECT_EQ(count, 20);
  PALETTEENTRY last{};
  EXPECT_EQ(GetPaletteEntries(static_cast<HPALETTE>(pal), 19, 1, &last), 1u);
  // The sum can reach 765 only if all three components are 255, so the last entry must be white.
  EXPECT_EQ(last.peRed + last.peGreen + last.peBlue, 3 * 255);

  // 9 is the gap between NULL_PEN (8) and OEM_FIXED_FONT (10), and 20 is the first index after
  // DC_PEN.
  for (int bad : {-1, 9, 20, 21, 22}) EXPECT_EQ(GetStockObject(bad), nullptr) << bad;
  // Stock objects cannot be deleted (the call still succeeds).
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), OBJ_PEN);
}

TEST(ObjectTable, HandlesAreNeverReusedAndStaleHandlesFail) {
  HPEN a = CreatePen(PS_DASH, 3, RGB(1, 2, 3));
  ASSERT_EQ(GetObjectType(a), OBJ_PEN);
  LOGPEN lp{};
  // A null buffer asks for the size needed.
  EXPECT_EQ(GetObjectA(a, 0, nullptr), static_cast<int>(sizeof(LOGPEN)));
  ASSERT_EQ(GetObjectA(a, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, PS_DASH);
  EXPECT_EQ(lp.lopnWidth.x, 3);
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  EXPECT_TRUE(DeleteObject(a));
  HPEN b = CreatePen(PS_SOLID, 1, 0);
  // The second pen is made right after the first one is deleted, when a table that reused slots
  // would be most likely to return the same value.
  EXPECT_NE(a, b);
  EXPECT_EQ(GetObjectType(a), 0u);
  EXPECT_EQ(GetObjectA(a, sizeof lp, &lp), 0);
  EXPECT_FALSE(DeleteObject(a));
  // A handle of another type is refused where a palette is expected.
  HDC dc = CreateCompatibleDC(nullptr);
  // b is a live handle here, so the refusal comes from its type and not from its being stale.
  EXPECT_EQ(SelectPalette(dc, reinterpret_cast<HPALETTE>(b), FALSE), nullptr);
  EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
  DeleteObject(b);
  DeleteDC(dc);
  EXPECT_EQ(GetObjectType(dc), 0u);
}

TEST(ObjectTable, SelectedObjectIsDeletedWhenDeselected) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontA(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(dc, font);
  EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));
  // The saved state is a second hold on the font, besides the current selection.
  SaveDC(dc);
  EXPECT_TRUE(DeleteObject(font));
  // Still selected (and saved): the description stays readable.
  LOGFONTA lf{};
  EXPECT_EQ(GetObjectA(font, sizeof lf, &lf), 60);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  SelectObject(dc, old);
  EXPECT_EQ(GetObjectType(font), OBJ_FONT);  // the saved state holds it
  // Restoring uses up the saved state and makes the font current again, which leaves a single hold
  // on it although DeleteObject was called long before.
  RestoreDC(dc, -1);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
  SelectObject(dc, old);
  // With the last hold gone, the postponed deletion takes effect.
  EXPECT_EQ(GetObjectType(font), 0u);
  DeleteDC(dc);
}

TEST(Brushes, EveryStyleDescribesItself) {
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(9, 8, 7));
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectA(hatch, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbStyle, BS_HATCHED);
  EXPECT_EQ(lb.lbHatch, static_cast<ULONG_PTR>(HS_DIAGCROSS));
  // The hatch styles run from 0 to 5, so 6 is the first invalid one.
  EXPECT_EQ(CreateHatchBrush(6, 0), nullptr);

  // A pattern brush keeps its own copy of the bitmap.
  const BYTE bits[4] = {0xAA, 0, 0x55, 0};
  // CreateBitmap wants rows padded to 2 bytes, so each row here is one byte of pixels and one of
  // padding.
  HBITMAP bm = CreateBitmap(8, 2, 1, 1, bits);
  HBRUSH pattern = CreatePatternBrush(bm);
  ASSERT_NE(pattern, nullptr);
  // The source goes before the brush is examined, so what is read below can only come from the
  // brush's copy.
  DeleteObject(bm);
  ASSERT_EQ(GetObjectA(pattern, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbStyle, BS_PATTERN);
  HBITMAP copy = reinterpret_cast<HBITMAP>(lb.lbHatch);
  BITMAP info{};
  ASSERT_EQ(GetObjectA(copy, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 8);
  EXPECT_EQ(info.bmBitsPixel, 1);
  DibImage img;
  ASSERT_TRUE(GetBitmapImage(copy, &img));
  // The first row is 0xAA, binary 10101010. The highest bit is the leftmost pixel, so the indexes
  // start 1, 0.
  EXPECT_EQ(img.indices[0], 1);
  EXPECT_EQ(img.indices[1], 0);
  DeleteObject(pattern);
  // The copy belongs to the brush and ends with it, so a handle taken from lbHatch must not be
  // used after the brush is deleted.
  EXPECT_EQ(GetObjectType(copy), 0u);

  // A DIB pattern brush hands out its own packed DIB, whose size it knows.
  std::vector<BYTE> dib = MonoPackedDib();
  HBRUSH dibBrush = CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS);
  ASSERT_NE(dibBrush, nullptr);
  ASSERT_EQ(GetObjectA(dibBrush, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbStyle, BS_DIBPATTERN);
  // For a DIB pattern lbColor holds the colour usage, not a colour.
  EXPECT_EQ(lb.lbColor, DIB_RGB_COLORS);
  const BYTE* owned = reinterpret_cast<const BYTE*>(lb.lbHatch);
  EXPECT_NE(owned, dib.data());
  const BYTE* p = nullptr;
  size_t size = 0;
  ASSERT_TRUE(GetBrushPackedDib(dibBrush, &p, &size, nullptr));
  // Both calls return the brush's own storage, so the pointer is not the caller's to free.
  EXPECT_EQ(p, owned);
  ASSERT_EQ(size, dib.size());
  EXPECT_EQ(std::memcmp(p, dib.data(), size), 0);
  // From a file the DIB is checked against the bytes given.
  EXPECT_EQ(CreateDIBPatternBrushFromBytes(dib.data(), dib.size() - 1, DIB_RGB_COLORS), nullptr);
  for (HGDIOBJ h : {static_cast<HGDIOBJ>(hatch), static_cast<HGDIOBJ>(dibBrush)}) DeleteObject(h);
}

TEST(Pens, ExtendedPensWithStylesAndPatterns) {
  LOGBRUSH solid{BS_SOLID, RGB(10, 20, 30), 0};
  const DWORD dashes[3] = {6, 2, 1};
  HPEN user = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 4, &solid, 3, dashes);
  ASSERT_EQ(GetObjectType(user), OBJ_EXTPEN);
  int size = GetObjectA(user, 0, nullptr);
  // The size depends on the pen: the dash entries follow the fixed part, 4 bytes each, so callers
  // must ask for it before they allocate.
  ASSERT_EQ(size, static_cast<int>(kExtLogPenEntriesOffset + 3 * sizeof(DWORD)));
  std::vector<BYTE> buf(static_cast<size_t>(size));
  ASSERT_EQ(GetObjectA(user, size, buf.data()), size);
  EXPECT_EQ(reinterpret_cast<EXTLOGPEN*>(buf.data())->elpWidth, 4u);
  EXPECT_EQ(reinterpret_cast<EXTLOGPEN*>(buf.data())->elpNumEntries, 3u);
  DWORD entries[3];
  // The entries are copied out from their offset, because EXTLOGPEN itself declares room for just
  // one.
  std::memcpy(entries, buf.data() + kExtLogPenEntriesOffset, sizeof entries);
  EXPECT_EQ(entries[2], 1u);
  // A user style without dash entries is refused.
  EXPECT_EQ(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 4, &solid, 0, nullptr), nullptr);
  EXPECT_EQ(ExtCreatePen(0x00050000, 1, &solid, 0, nullptr), nullptr);  // no such pen type

  std::vector<BYTE> dib = MonoPackedDib();
  LOGBRUSH32 pattern{BS_DIBPATTERNPT, DIB_RGB_COLORS, 0};
  HPEN dibPen = ExtCreatePenFromBytes(PS_GEOMETRIC | PS_SOLID, 5, pattern, 0, nullptr, dib.data(), dib.size());
  ASSERT_NE(dibPen, nullptr);
  EXTLOGPEN elp{};
  GetObjectA(dibPen, sizeof elp, &elp);
  // The pen was created with BS_DIBPATTERNPT but describes itself as BS_DIBPATTERN, as the DIB
  // brush does.
  EXPECT_EQ(elp.elpBrushStyle, BS_DIBPATTERN);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(elp.elpHatch), dib.data(), dib.size()), 0);
  // 50 bytes hold the header and both colours, 48 together, but just 2 of the 32 bytes of bits.
  EXPECT_EQ(ExtCreatePenFromBytes(PS_GEOMETRIC, 5, pattern, 0, nullptr, dib.data(), 50), nullptr);
  DeleteObject(user);
  DeleteObject(dibPen);
}

TEST(Palettes, EntriesAndNearestIndex) {
  // LOGPALETTE declares a single entry, so the room for three is worked out by hand from the
  // offset of the entries.
  std::vector<BYTE> mem(kLogPaletteEntriesOffset + 3 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(mem.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  PALETTEENTRY e[3] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};
  std::memcpy(mem.data() + kLogPaletteEntriesOffset, e, sizeof e);
  HPALETTE pal = CreatePalette(lp);
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 3u);
  // The squared distance to green is 10² + 55² + 30² = 4025, against 90725 to blue and 100925 to
  // red.
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(10, 200, 30)), 1u);
  PALETTEENTRY white{255, 255, 255, 0}, out[4];
  // Five entries are asked for from index 2, but the palette ends after one. The count is cut to
  // 1, which matters because only one colour is passed in.
  EXPECT_EQ(SetPaletteEntries(pal, 2, 5, &white), 1u);
  EXPECT_TRUE(ResizePalette(pal, 4));
  EXPECT_EQ(GetPaletteEntries(pal, 0, 4, out), 4u);
  EXPECT_EQ(out[2].peGreen, 255);
  // Entries gained by growing the palette start as zero.
  EXPECT_EQ(out[3].peRed, 0);
  EXPECT_EQ(GetPaletteEntries(pal, 9, 1, out), 0u);

  // A DIB with palette indexes is coloured through the palette selected.
  HDC dc = GetDC(nullptr);
  SelectPalette(dc, pal, FALSE);
  std::vector<BYTE> info(40 + 2 * 2, 0);
  // The 2 near the end is biClrUsed. Left at 0 it would mean 256 table entries at 8 bits, far more
  // than the buffer holds.
  BITMAPINFOHEADER h{40, 2, 1, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
  std::memcpy(info.data(), &h, 40);
  // Under DIB_PAL_COLORS the colour table holds palette indexes, 2 bytes each, so a pixel is
  // looked up twice: pixel value 0 gives table entry 0, which is palette entry 2; value 1 gives
  // palette entry 0.
  WORD idx[2] = {2, 0};
  std::memcpy(info.data() + 40, idx, sizeof idx);
  BYTE bits[4] = {0, 1, 0, 0};
  HBITMAP bm = CreateDIBitmapFromBytes(dc, info.data(), info.size(), bits, sizeof bits, DIB_PAL_COLORS);
  DibImage img;
  ASSERT_TRUE(GetBitmapImage(bm, &img));
  EXPECT_EQ(img.pixels[0], 0xFFFFFFFFu);  // entry 2, set to white above
  EXPECT_EQ(img.pixels[1], 0xFFFF0000u);  // entry 0, red
  DeleteObject(bm);
  ReleaseDC(nullptr, dc);
  DeleteObject(pal);
}

TEST(Bitmaps, SectionsAndCompatibleBitmaps) {
  HDC screen = GetDC(nullptr);
  BITMAPINFO bi{};
  // The negative height makes the rows top-down, and 3 pixels of 4 bytes make a row of 12 bytes.
  bi.bmiHeader = {40, 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  ASSERT_NE(bits, nullptr);
  // Index 4 is 1 * 3 + 1. The write goes straight into the section's memory, and the later reads
  // through the handle must see it.
  static_cast<uint32_t*>(bits)[4] = 0x00123456;  // row 1 (top-down), column 1
  DIBSECTION ds{};
  ASSERT_EQ(GetObjectA(section, sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bits);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
  EXPECT_EQ(ds.dsBmih.biHeight, -2);
  DibImage img;
  ASSERT_TRUE(GetBitmapImage(section, &img));
  // The top byte of a 32-bit BI_RGB pixel has no defined meaning, so it is masked off.
  EXPECT_EQ(img.pixels[4] & 0xFFFFFF, 0x123456u);

  // Into a memory context: its surface becomes the bitmap; a bitmap is in
  // one context at a time.
  HDC mem = CreateCompatibleDC(screen);
  HDC other = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, section);
  ASSERT_NE(old, nullptr);
  RECT box;
  // The clip box of a memory context follows the selected bitmap, here 3 by 2.
  EXPECT_EQ(GetClipBox(mem, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 3);
  EXPECT_EQ(box.bottom, 2);
  EXPECT_EQ(SelectObject(other, section), nullptr);
  EXPECT_EQ(SelectObject(screen, section), nullptr);  // not a memory context

  // GetDIBits reads the rows back (bottom-up when the height is positive).
  BITMAPINFO q{};
  q.bmiHeader.biSize = 40;
  // With no buffer and a bit count of 0, GetDIBits fills in the header from the bitmap instead of
  // copying rows.
  ASSERT_TRUE(GetDIBits(mem, section, 0, 2, nullptr, &q, DIB_RGB_COLORS));
  EXPECT_EQ(q.bmiHeader.biBitCount, 32);
  q.bmiHeader.biHeight = 2;
  std::vector<uint32_t> rows(6);
  EXPECT_EQ(GetDIBits(mem, section, 0, 2, rows.data(), &q, DIB_RGB_COLORS), 2);
  // The marked pixel is in row 1 of the top-down section. Read bottom-up, that row becomes row 0,
  // so column 1 lands at index 1.
  EXPECT_EQ(rows[1] & 0xFFFFFF, 0x123456u);  // the bottom row comes first

  // A compatible bitmap of a fresh memory context is monochrome.
  HBITMAP mono = CreateCompatibleBitmap(other, 4, 4);
  BITMAP bm{};
  GetObjectA(mono, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  HBITMAP colour = CreateCompatibleBitmap(screen, 4, 4);
  GetObjectA(colour, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  // 2^20 by 2^20 pixels at 4 bytes each would be 2^42 bytes, so the request must fail.
  EXPECT_EQ(CreateCompatibleBitmap(screen, 1 << 20, 1 << 20), nullptr);

  SelectObject(mem, old);
  // Once the first context has let the bitmap go, the second one can take it.
  EXPECT_NE(SelectObject(other, section), nullptr);
  for (HGDIOBJ h : {static_cast<HGDIOBJ>(mono), static_cast<HGDIOBJ>(colour)}) DeleteObject(h);
  DeleteDC(other);
  DeleteDC(mem);
  DeleteObject(section);
  ReleaseDC(nullptr, screen);
}

TEST(ObjectTable, StockObjectsSurviveTheTableReset) {
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  lw::ObjectTable::instance().reset();
  // An ordinary pen dies with the reset, while the stock objects and a new DC that starts with
  // them must keep working. Measuring text shows that the stock font can still be used, not just
  // found.
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), OBJ_BRUSH);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), GetStockObject(SYSTEM_FONT));
  TEXTMETRICA tm{};
  EXPECT_TRUE(GetTextMetricsA(dc, &tm));
  DeleteDC(dc);
  ResetForTests();
}

TEST(ColorSpaces, CreateDescribeSelectDelete) {
  LOGCOLORSPACEW lcs{};
  lcs.lcsSignature = LCS_SIGNATURE;
  lcs.lcsVersion = 0x400;
  lcs.lcsSize = sizeof lcs;
  lcs.lcsCSType = LCS_sRGB;
  const char16_t name[] = u"profil\u00E9.icm";
  // The end of the array lies after its terminating zero, so the zero is copied too.
  std::copy(std::begin(name), std::end(name), lcs.lcsFilename);
  HCOLORSPACE cs = CreateColorSpaceW(&lcs);
  ASSERT_EQ(GetObjectType(cs), OBJ_COLORSPACE);
  LOGCOLORSPACEA narrow{};
  ASSERT_EQ(GetObjectA(cs, sizeof narrow, &narrow), static_cast<int>(sizeof narrow));
  EXPECT_EQ(narrow.lcsCSType, LCS_sRGB);
  // The narrow description converts the name to UTF-8: the single unit U+00E9 becomes the two
  // bytes C3 A9.
  EXPECT_STREQ(narrow.lcsFilename, "profil\xC3\xA9.icm");
  HDC dc = CreateCompatibleDC(nullptr);
  SetColorSpace(dc, cs);
  EXPECT_EQ(GetColorSpace(dc), cs);
  // The DC goes first, so that the colour space is no longer selected when it is deleted.
  DeleteDC(dc);
  EXPECT_TRUE(DeleteColorSpace(cs));
  EXPECT_FALSE(DeleteColorSpace(cs));
}
