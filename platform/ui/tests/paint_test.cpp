// Painting with GDI's rules: memory device contexts over the platform's
// bitmaps, and window device contexts while the toolkit paints.
#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/ui/image_list.h"
#include "platform/ui/paint.h"
#include "platform/ui/paint_internal.h"
#include "platform/ui/tests/ui_test_util.h"

namespace {

using namespace lw::ui::test;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A memory device context on a colour bitmap filled with one colour.
class Canvas {
 public:
  Canvas(int w, int h, COLORREF fill = kWhite) {
    dc.CreateCompatibleDC(nullptr);
    CDC screen;
    // A bitmap made compatible with a fresh memory context would be monochrome, as that context
    // starts with a 1 x 1 monochrome bitmap selected. A display context is used here to get a
    // colour bitmap.
    screen.Attach(lw::gdi::CreateDcOfType(OBJ_DC, lw::gdi::DisplayCaps()));
    bitmap.CreateCompatibleBitmap(&screen, w, h);
    old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, w, h, fill);
  }
  // Members are destroyed in reverse order, the bitmap before the context. Selecting the old
  // bitmap back first keeps the canvas bitmap from being deleted while it is still selected.
  ~Canvas() { dc.SelectObject(old); }
  COLORREF at(int x, int y) { return dc.GetPixel(x, y); }
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

TEST(PaintTest, LinesLeaveOutTheirEndPointInColourValueOrder) {
  Canvas c(10, 10);
  CPen pen(PS_SOLID, 1, kRed);
  c.dc.SelectObject(&pen);
  c.dc.MoveTo(1, 1);
  // From (1,1) to (5,1) the pixels 1 to 4 are drawn. A caller that wants the last pixel too must
  // aim one further.
  c.dc.LineTo(5, 1);
  for (int x = 1; x < 5; ++x) EXPECT_EQ(c.at(x, 1), kRed) << x;
  EXPECT_EQ(c.at(5, 1), kWhite);
  EXPECT_EQ(c.at(0, 1), kWhite);
  // Right to left and vertical: the start drawn, the end left out.
  c.dc.MoveTo(8, 3);
  // From 8 down to 6 the pixels 8 and 7 are drawn, so the end left out is the one given to LineTo,
  // not the one on the right.
  c.dc.LineTo(6, 3);
  EXPECT_EQ(c.at(8, 3), kRed);
  EXPECT_EQ(c.at(7, 3), kRed);
  EXPECT_EQ(c.at(6, 3), kWhite);
  c.dc.MoveTo(2, 4);
  c.dc.LineTo(2, 7);
  EXPECT_EQ(c.at(2, 6), kRed);
  EXPECT_EQ(c.at(2, 7), kWhite);
  // A diagonal.
  c.dc.MoveTo(5, 5);
  c.dc.LineTo(8, 8);
  EXPECT_EQ(c.at(5, 5), kRed);
  EXPECT_EQ(c.at(7, 7), kRed);
  EXPECT_EQ(c.at(8, 8), kWhite);
  // The colour value is 0x00BBGGRR: red is the low byte.
  EXPECT_EQ(c.at(1, 1), 0x0000FFu);
  // The pen was declared after the canvas and is destroyed before it, so it must leave the context
  // first.
  c.dc.SelectStockObject(BLACK_PEN);
}

TEST(PaintTest, RectanglesExcludeTheirRightAndBottomEdges) {
  Canvas c(10, 10);
  CBrush blue(kBlue);
  // Left 2 and right 5 give columns 2 to 4; top 2 and bottom 4 give rows 2 and 3.
  const RECT rc{2, 2, 5, 4};
  c.dc.FillRect(&rc, &blue);
  EXPECT_EQ(c.at(2, 2), kBlue);
  EXPECT_EQ(c.at(4, 3), kBlue);
  EXPECT_EQ(c.at(5, 3), kWhite);
  EXPECT_EQ(c.at(4, 4), kWhite);
  CBrush red(kRed);
  // The one-pixel frame lies inside the rectangle: columns 1 and 5, rows 5 and 8. Pixel (3,7) is
  // within it and stays white.
  const RECT frame{1, 5, 6, 9};
  c.dc.FrameRect(&frame, &red);
  EXPECT_EQ(c.at(1, 5), kRed);
  EXPECT_EQ(c.at(5, 8), kRed);
  EXPECT_EQ(c.at(3, 7), kWhite);
  EXPECT_EQ(c.at(6, 8), kWhite);
  EXPECT_EQ(c.at(5, 9), kWhite);
}

TEST(PaintTest, FocusRectangleInvertsEveryOtherPixelAndUndoesItself) {
  Canvas c(12, 12);
  const RECT rc{1, 1, 9, 7};
  c.dc.DrawFocusRect(&rc);
  EXPECT_EQ(c.at(2, 2), kWhite);   // inside
  EXPECT_EQ(c.at(2, 0), kWhite);   // outside
  int inverted = 0;
  // The top edge runs over x = 1 to 8, eight pixels, of which four turn from white to black. The
  // test does not fix whether the odd or the even ones are inverted.
  for (int x = 1; x < 9; ++x) inverted += c.at(x, 1) == 0 ? 1 : 0;
  EXPECT_EQ(inverted, 4);
  EXPECT_NE(c.at(1, 1), c.at(2, 1));
  // Inverting the same pixels twice restores them, so focus is removed by drawing the same
  // rectangle again. A different rectangle would leave dots behind.
  c.dc.DrawFocusRect(&rc);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(c.at(x, y), kWhite) << x << "," << y;
}

TEST(PaintTest, BlitsConvertBetweenColourAndMonochromeAsGdiDoes) {
  Canvas colour(4, 1);
  colour.dc.SetPixel(0, 0, kRed);
  colour.dc.SetPixel(1, 0, kWhite);
  colour.dc.SetPixel(2, 0, RGB(200, 200, 200));
  colour.dc.SetPixel(3, 0, kBlue);
  CDC mono;
  mono.CreateCompatibleDC(nullptr);
  CBitmap bits;
  bits.CreateBitmap(4, 1, 1, 1, nullptr);
  CBitmap* old = mono.SelectObject(&bits);
  // Colour to monochrome: the source's background colour becomes white.
  colour.dc.SetBkColor(kRed);
  ASSERT_TRUE(mono.BitBlt(0, 0, 4, 1, &colour.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(mono.GetPixel(0, 0), kWhite);
  EXPECT_EQ(mono.GetPixel(1, 0), RGB(0, 0, 0));
  EXPECT_EQ(mono.GetPixel(3, 0), RGB(0, 0, 0));
  // Monochrome to colour: black takes the text colour, white the background.
  Canvas target(4, 1);
  // The monochrome row is now white, black, black, black, so with these colours it comes out as
  // green followed by blue.
  target.dc.SetTextColor(kBlue);
  target.dc.SetBkColor(RGB(0, 255, 0));
  ASSERT_TRUE(target.dc.BitBlt(0, 0, 4, 1, &mono, 0, 0, SRCCOPY));
  EXPECT_EQ(target.at(0, 0), RGB(0, 255, 0));
  EXPECT_EQ(target.at(1, 0), kBlue);
  // The context lets go of the bitmap here, since the bitmap is declared later and so destroyed
  // first.
  mono.SelectObject(old);
  // A monochrome copy of a picture: only white stays white.
  HBITMAP copy = static_cast<HBITMAP>(CopyImage(colour.bitmap.m_hObject, IMAGE_BITMAP, 0, 0, LR_MONOCHROME));
  // CopyImage does not follow the background colour as the blit did: the source context still has
  // red set, yet red comes out black. The light grey of 200 is black too, so this is no brightness
  // threshold.
  ASSERT_NE(copy, nullptr);
  BITMAP bm{};
  GetObjectA(copy, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmWidth, 4);
  CDC probe;
  probe.CreateCompatibleDC(nullptr);
  HGDIOBJ prev = probe.SelectObject(copy);
  EXPECT_EQ(probe.GetPixel(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(probe.GetPixel(1, 0), kWhite);
  EXPECT_EQ(probe.GetPixel(2, 0), RGB(0, 0, 0));
  // GDI does not delete a bitmap that is selected in a device context, so the copy is taken out
  // before DeleteObject.
  probe.SelectObject(prev);
  DeleteObject(copy);
}

TEST(PaintTest, DisabledPictureIsEmbossedInHighlightAndShadow) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // The canvas starts in the button face colour, so pixels the drawing leaves alone can be told
  // from highlight and shadow.
  Canvas c(8, 8, face);
  CBitmap bits;
  bits.CreateBitmap(2, 2, 1, 1, nullptr);
  {
    CDC mono;
    mono.CreateCompatibleDC(nullptr);
    CBitmap* old = mono.SelectObject(&bits);
    mono.FillSolidRect(0, 0, 2, 2, kWhite);
    mono.SetPixel(0, 0, RGB(0, 0, 0));
    // A bitmap can be selected in one device context at a time. It is released here so that
    // DrawState is free to select it.
    mono.SelectObject(old);
  }
  c.dc.DrawState(CPoint(3, 3), CSize(2, 2), &bits, DSS_DISABLED);
  // The single black pixel (0,0) is drawn twice: in shadow at (3,3) and in highlight one pixel
  // down and right at (4,4). The white pixels of the picture draw nothing, so (4,3) and (3,4) keep
  // the face colour.
  EXPECT_EQ(c.at(3, 3), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.at(4, 4), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.at(4, 3), face);
  EXPECT_EQ(c.at(3, 4), face);
}

TEST(PaintTest, EtchedEdgeIsShadowOverHighlight) {
  Canvas c(10, 10);
  RECT rc{0, 2, 10, 4};
  // BF_TOP draws just the top edge, but an etched edge is two pixels thick: row 2 in shadow and
  // row 3 in highlight.
  c.dc.DrawEdge(&rc, EDGE_ETCHED, BF_TOP);
  EXPECT_EQ(c.at(3, 2), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.at(3, 3), GetSysColor(COLOR_BTNHIGHLIGHT));
  RECT sunken{1, 1, 6, 6};
  // BF_ADJUST shrinks the rectangle by the edge just drawn, here one pixel a side, so left goes
  // from 1 to 2 and right from 6 to 5. The right edge itself lies in column 5.
  c.dc.DrawEdge(&sunken, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  EXPECT_EQ(c.at(1, 3), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.at(5, 3), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(sunken.left, 2);
  EXPECT_EQ(sunken.right, 5);
}

TEST(PaintTest, DrawTextPlacesLinesByItsFormat) {
  Canvas c(200, 60);
  CFont font;
  font.CreatePointFont(100, "Arial");
  c.dc.SelectObject(&font);
  c.dc.SetBkMode(TRANSPARENT);
  c.dc.SetTextColor(RGB(0, 0, 0));
  TEXTMETRICA tm{};
  c.dc.GetTextMetrics(&tm);
  const CSize extent = c.dc.GetTextExtent("Middle");

  RECT calc{0, 0, 0, 0};
  // DT_CALCRECT measures without drawing: the rectangle is written back with the text's size, and
  // the return value is the height.
  EXPECT_EQ(c.dc.DrawText("Middle", &calc, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(calc.right, extent.cx);
  EXPECT_EQ(calc.bottom, tm.tmHeight);

  RECT box{0, 0, 200, 60};
  c.dc.DrawText("Middle", &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  QImage image = lw::ui::detail::ImageOfBitmap(static_cast<HBITMAP>(c.bitmap.m_hObject));
  const QRect ink = InkBox(image, kWhite);
  ASSERT_FALSE(ink.isNull());
  // The ink lies within the text's cell, centred both ways.
  const int left = (200 - extent.cx) / 2, top = (60 - tm.tmHeight) / 2;
  EXPECT_GE(ink.left(), left - 1);
  EXPECT_LE(ink.right(), left + extent.cx + 1);
  EXPECT_GE(ink.top(), top);
  EXPECT_LE(ink.bottom(), top + tm.tmHeight);
  // The ink is centred around x = 100, half of 200. The tolerance of 3 allows for the first and
  // last letters having different side margins within their cells.
  EXPECT_NEAR((ink.left() + ink.right()) / 2.0, 100.0, 3.0);

  // Words wrap at the rectangle's width: two lines, the second below.
  Canvas wrap(200, 80);
  wrap.dc.SelectObject(&font);
  wrap.dc.SetBkMode(TRANSPARENT);
  // Two pixels less than the whole text needs, so it cannot fit on one line and has to break at
  // the space.
  const int narrow = wrap.dc.GetTextExtent("Middle word").cx - 2;
  RECT para{0, 0, narrow, 80};
  EXPECT_EQ(wrap.dc.DrawText("Middle word", &para, DT_WORDBREAK), 2 * tm.tmHeight);
  image = lw::ui::detail::ImageOfBitmap(static_cast<HBITMAP>(wrap.bitmap.m_hObject));
  const QRect both = InkBox(image, kWhite);
  // Ink below the first line's height proves that the second word was really drawn there, not
  // merely counted in the returned height.
  EXPECT_GT(both.bottom(), tm.tmHeight);
  EXPECT_LE(both.bottom(), 2 * tm.tmHeight);
  EXPECT_LE(both.right(), narrow);
}

TEST(PaintTest, SystemColoursAreAFixedPaletteAlsoGivenToTheToolkit) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xF0F0F0u);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), 0xFFFFFFu);
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), 0u);
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), 0xA0A0A0u);
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), 0x6D6D6Du);
  const QColor window = QApplication::palette().color(QPalette::Window);
  // The palette colour is rebuilt with RGB because Qt and COLORREF keep red and blue in opposite
  // byte order.
  EXPECT_EQ(RGB(window.red(), window.green(), window.blue()), GetSysColor(COLOR_BTNFACE));
  HBRUSH brush = GetSysColorBrush(COLOR_BTNFACE);
  // Repeated calls give the same handle: the brush is shared and belongs to the system, so callers
  // must not delete it.
  EXPECT_EQ(brush, GetSysColorBrush(COLOR_BTNFACE));
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectA(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));
}

// A window that paints itself with a paint device context.
class Painted : public CWnd {
 public:
  // The map is a function static, built at first use and chained to the base class's map, so
  // messages not listed here fall through to CWnd.
  static const lw::ui::MessageMap& ClassMessageMap() {
    static const lw::ui::MessageMap map(&CWnd::ClassMessageMap(), {lw::ui::On<WM_PAINT>(&Painted::OnPaint)});
    return map;
  }
  const lw::ui::MessageMap* GetMessageMap() const override { return &ClassMessageMap(); }

 protected:
  void OnPaint() {
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, kWhite);
    CPen pen(PS_SOLID, 1, kBlue);
    CPen* old = dc.SelectObject(&pen);
    dc.MoveTo(0, 0);
    // The end point rc.right is left out by LineTo and lies outside the client area anyway, so the
    // line fills the row up to its last column.
    dc.LineTo(rc.right, 0);
    dc.SelectObject(old);
  }
};

TEST(PaintTest, AWindowPaintsThroughItsPaintDeviceContextInsideItsClientEdge) {
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, "host", "", WS_POPUP, RECT{0, 0, 60, 40}, nullptr, 0));
  Painted painted;
  ASSERT_TRUE(painted.CreateEx(WS_EX_CLIENTEDGE, "painted", "", WS_CHILD | WS_VISIBLE, RECT{5, 5, 35, 25}, &host, 7));
  RECT client{};
  painted.GetClientRect(&client);
  EXPECT_EQ(client.right, 26);  // 30 less the edge on both sides
  EXPECT_EQ(client.bottom, 16);
  // The grabbed image covers the whole window, edge included, so client (0,0) is image (2,2) and
  // the last client column, 25, is image column 27.
  const QImage image = Grab(painted.m_hWnd);
  ASSERT_EQ(image.width(), 30);
  EXPECT_EQ(PixelAt(image, 2, 2), kBlue);   // the client area's first row
  EXPECT_EQ(PixelAt(image, 27, 2), kBlue);
  EXPECT_EQ(PixelAt(image, 28, 2), GetSysColor(COLOR_3DLIGHT));  // the edge
  EXPECT_EQ(PixelAt(image, 5, 5), kWhite);
  EXPECT_EQ(PixelAt(image, 0, 10), GetSysColor(COLOR_BTNSHADOW));
  host.DestroyWindow();
  // Destroying the parent destroys its child windows, and the child's wrapper has its handle
  // cleared, so it does not keep a stale one.
  EXPECT_EQ(painted.m_hWnd, nullptr);
}

TEST(PaintTest, IconsAreDrawnAtTheSystemSize) {
  QImage picture(16, 16, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  for (int i = 0; i < 16; ++i) picture.setPixel(i, i, qRgb(255, 0, 0));
  auto data = std::make_shared<lw::ui::detail::IconData>();
  data->image = picture;
  HICON icon = lw::ui::detail::InsertIcon(data);
  Canvas c(40, 40);
  c.dc.DrawIcon(0, 0, icon);
  EXPECT_EQ(c.at(0, 0), kRed);
  // Each source pixel becomes a 2 x 2 block: source (15,15) covers 30 and 31 both ways, while
  // (31,0) comes from the transparent source (15,0).
  EXPECT_EQ(c.at(31, 31), kRed);  // scaled to 32 x 32
  EXPECT_EQ(c.at(31, 0), kWhite);  // transparent
  EXPECT_EQ(c.at(33, 33), kWhite);
  EXPECT_TRUE(DestroyIcon(icon));
  // The first call removed the icon, so the handle is no longer known and a second destroy reports
  // failure.
  EXPECT_FALSE(DestroyIcon(icon));
}

TEST(PaintTest, ImageListsCutAStripAndLeaveTheMaskColourTransparent) {
  constexpr COLORREF kMagenta = RGB(255, 0, 255);
  Canvas strip(8, 4, kRed);
  strip.dc.FillSolidRect(4, 0, 4, 4, kBlue);
  strip.dc.SetPixel(0, 0, kMagenta);
  strip.dc.SetPixel(5, 1, kMagenta);
  // The strip's bitmap has to leave its canvas before Add, which may need to select it into a
  // context of its own.
  strip.dc.SelectObject(strip.old);
  CImageList images;
  ASSERT_TRUE(images.Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 1));
  // Add returns the index of the first new image. The strip is 8 wide and the images 4, so one
  // call adds two.
  EXPECT_EQ(images.Add(&strip.bitmap, kMagenta), 0);
  EXPECT_EQ(images.GetImageCount(), 2);
  strip.dc.SelectObject(&strip.bitmap);

  Canvas c(12, 6);
  EXPECT_TRUE(images.DrawIndirect(&c.dc, 0, CPoint(1, 1), CSize(4, 4), CPoint(0, 0), ILD_NORMAL, SRCCOPY));
  EXPECT_TRUE(images.Draw(&c.dc, 1, CPoint(6, 1), ILD_NORMAL));
  EXPECT_EQ(c.at(1, 1), kWhite);  // the mask colour shows the background
  EXPECT_EQ(c.at(2, 1), kRed);
  EXPECT_EQ(c.at(4, 4), kRed);
  EXPECT_EQ(c.at(5, 1), kWhite);  // outside the image
  EXPECT_EQ(c.at(6, 1), kBlue);
  // Strip pixel (5,1) is pixel (1,1) of the second image. Drawn at (6,1), it falls on (7,2) and
  // lets the white canvas through.
  EXPECT_EQ(c.at(7, 2), kWhite);
  // Two images have the indexes 0 and 1, so 2 is refused.
  EXPECT_FALSE(images.Draw(&c.dc, 2, CPoint(0, 0), ILD_NORMAL));
  // The mask itself: black where the image is.
  Canvas m(4, 4, kRed);
  // The target starts red, so both white and black prove that the mask was drawn: white where the
  // image is transparent, black where it is solid.
  ImageList_Draw(images, 0, m.dc, 0, 0, ILD_MASK);
  EXPECT_EQ(m.at(0, 0), kWhite);
  EXPECT_EQ(m.at(1, 0), RGB(0, 0, 0));
}

}  // namespace
