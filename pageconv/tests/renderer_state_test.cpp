// The renderer's state: construction values, capture of the reference
// device context at the header, colour mapping, page mapping and the
// window-extent rescale of output mode, world transforms and saved states.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "pageconv/render/emf_renderer.h"
#include "pageconv/tests/player_test_support.h"
#include "platform/core/muldiv.h"

namespace {

using playertest::DeviceLog;

// Unlike the fixture of the object tests, this one does not call BeginPlay, so a test can first
// change the device context that the renderer is going to capture. The picture is 816 pixels wide
// at 96 dpi, which the rescale tests use as their starting point.
class RendererState : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    output_.CreateDevice();
    output_.m_pictureWidth = 816;
    output_.m_refDpiX = 96;
    renderer_ = std::make_unique<CEmfRenderer>();
    renderer_->m_pOutput = &output_;
    renderer_->m_bOutputMode = TRUE;
    // The origins are globals and would otherwise carry over from one test to the next.
    g_origin_x = g_origin_y = 0;
  }
  void TearDown() override {
    // The renderer is destroyed before the device context it was playing on.
    renderer_.reset();
    DeleteDC(dc_);
  }
  CEmfRenderer& R() { return *renderer_; }
  // A logical point through the Graphics' world transform.
  Gdiplus::PointF Map(float x, float y) {
    Gdiplus::Matrix m;
    // The Graphics' matrix holds the page mapping and the world transform together, so mapping one
    // point checks both without drawing anything.
    R().m_pGraphics->GetTransform(&m);
    Gdiplus::PointF p(x, y);
    m.TransformPoints(&p);
    return p;
  }

  // GDI+ is declared first and so destroyed last, after the members that may still hold GDI+
  // objects.
  playertest::GdiplusScope gdiplus_;
  playertest::RecordingDeviceScope device_;
  HDC dc_ = nullptr;
  CSwfOutput output_;
  std::unique_ptr<CEmfRenderer> renderer_;
};

TEST_F(RendererState, ConstructionValues) {
  CEmfRenderer r;
  // Given as a bit pattern, so the comparison is exact and does not hang on how a decimal literal
  // is rounded.
  EXPECT_EQ(r.m_twipsScale, std::bit_cast<float>(0x408F51D7u));
  EXPECT_EQ(r.m_crTextRaw, 0u);
  EXPECT_EQ(r.m_nTextAlign, 24u);
  EXPECT_EQ(r.m_nStretchBltMode, 3);
  EXPECT_EQ(r.m_nBkMode, 2);
  EXPECT_EQ(r.m_crBkColor, 0xFFFFFFu);
  EXPECT_EQ(r.m_szWindowExt.cx, 1);
  EXPECT_EQ(r.m_fMiterLimit, 10.0f);
  EXPECT_FALSE(r.m_bOutputMode);
  EXPECT_EQ(r.m_pGraphics, nullptr);
}

TEST_F(RendererState, BeginPlayCapturesTheReferenceDeviceContext) {
  SetTextColor(dc_, 0x112233);
  SetBkColor(dc_, 0x445566);
  SetBkMode(dc_, TRANSPARENT);
  SetROP2(dc_, R2_XORPEN);
  SetPolyFillMode(dc_, WINDING);
  SetTextAlign(dc_, TA_BOTTOM);
  // The mapping mode has to come before the extent: GDI ignores SetWindowExtEx in MM_TEXT.
  SetMapMode(dc_, MM_ANISOTROPIC);
  SetWindowExtEx(dc_, 300, 400, nullptr);
  SetViewportOrgEx(dc_, 7, 8, nullptr);
  HPEN pen = CreatePen(PS_DASH, 5, 0x0000FF);
  HGDIOBJ old = SelectObject(dc_, pen);
  ASSERT_TRUE(R().BeginPlay(dc_, dc_));
  EXPECT_EQ(R().m_hDC, dc_);
  EXPECT_EQ(R().m_crTextColor, 0x112233u);
  EXPECT_EQ(R().m_crBkColor, 0x445566u);
  EXPECT_EQ(R().m_nBkMode, TRANSPARENT);
  EXPECT_EQ(R().m_nROP2, R2_XORPEN);
  EXPECT_EQ(R().m_nPolyFillMode, WINDING);
  EXPECT_EQ(R().m_nTextAlign, static_cast<UINT>(TA_BOTTOM));
  EXPECT_EQ(R().m_nMapMode, MM_ANISOTROPIC);
  EXPECT_EQ(R().m_szWindowExt.cx, 300);
  EXPECT_EQ(R().m_szWindowExt.cy, 400);
  EXPECT_EQ(R().m_ptViewportOrg.x, 7);
  EXPECT_EQ(R().m_crPen, 0x0000FFu) << "the device context's pen is selected";
  EXPECT_EQ(R().m_nPenWidth, 5);
  ASSERT_NE(R().m_pPen, nullptr);
  EXPECT_EQ(R().m_pPen->GetDashStyle(), Gdiplus::DashStyleDash);
  EXPECT_NE(R().m_pBrush, nullptr);
  EXPECT_EQ(R().m_pGraphics->GetSmoothingMode(), Gdiplus::SmoothingModeHighQuality);
  EXPECT_EQ(R().m_pGraphics->GetInterpolationMode(), Gdiplus::InterpolationModeHighQualityBicubic);
  EXPECT_EQ(R().m_pGraphics->GetTextContrast(), 2u);
  // The page rectangle is the clip box of the device context, so the expected values are read from
  // it and not fixed.
  RECT clip{};
  GetClipBox(dc_, &clip);
  EXPECT_EQ(R().m_rcPage.right, clip.right);
  EXPECT_EQ(R().m_rcPage.bottom, clip.bottom);
  // The pen is selected out before it is deleted, since GDI does not delete a pen that is in use.
  SelectObject(dc_, old);
  DeleteObject(pen);
}

TEST_F(RendererState, EmptyClipBoxGivesTheWidestPage) {
  // Leaves the device context with an empty clip region. BeginPlay then cannot take a page size
  // from the clip box and uses the widest rectangle of signed 16-bit coordinates.
  IntersectClipRect(dc_, 0, 0, 0, 0);
  R().BeginPlay(dc_, dc_);
  EXPECT_EQ(R().m_rcPage.left, -32767);
  EXPECT_EQ(R().m_rcPage.top, -32767);
  EXPECT_EQ(R().m_rcPage.right, 32767);
  EXPECT_EQ(R().m_rcPage.bottom, 32767);
}

TEST_F(RendererState, PaperColourAndReverseVideo) {
  // White becomes the paper colour first, then reverse video inverts the 24 colour bits: text
  // 0x102030 gives 0xEFDFCF and paper 0xFFFFC0 gives 0x00003F. The remap of white in images needs
  // a paper that is not white, and a mode of 2 in normal video or 0x20 in reverse video.
  struct Case {
    int reverse;
    int transparency;
    COLORREF paper;
    COLORREF text;
    COLORREF bk;
    bool remap;
  } cases[] = {
      {0, 2, 0xFFFFFF, 0x102030, 0xFFFFFF, false},
      {0, 2, 0xFFFFC0, 0x102030, 0xFFFFC0, true},
      {0, 1, 0xFFFFC0, 0x102030, 0xFFFFC0, false},  // no remap, still the paper under white
      {1, 0x20, 0xFFFFC0, ~0x102030u & 0xFFFFFF, ~0xFFFFC0u & 0xFFFFFF, true},
      {1, 0x02, 0xFFFFC0, ~0x102030u & 0xFFFFFF, ~0xFFFFC0u & 0xFFFFFF, false},
  };
  SetTextColor(dc_, 0x102030);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transparency);
    CEmfRenderer r;
    // The settings go in before BeginPlay, which works out the colours and the image attributes
    // from them.
    r.m_settings.reverseVideo = c.reverse;
    r.m_settings.transparencyMode = c.transparency;
    r.m_settings.paperColor = c.paper;
    r.BeginPlay(dc_, dc_);
    EXPECT_EQ(r.m_crTextColor, c.text);
    EXPECT_EQ(r.m_crBkColor, c.bk);
    EXPECT_EQ(r.m_pImageAttributes != nullptr, c.remap);
    if (c.remap) {
      // Pure white in a bitmap must come out as the paper. The parts are taken one by one because
      // a COLORREF has red in its low byte and a GDI+ colour has blue there.
      EXPECT_EQ(r.m_pImageAttributes->Remap(0xFFFFFFFF, Gdiplus::ColorAdjustTypeBitmap),
                Gdiplus::Color(255, GetRValue(c.paper), GetGValue(c.paper), GetBValue(c.paper)).GetValue());
    }
  }
}

TEST_F(RendererState, MapColor) {
  // With a transparency mode of 2, white turns into the paper colour, also when the high byte is
  // set as in 0xFFFFFFFF. Mode 0 leaves it white. Reverse video inverts last, so white gives
  // 0x00003F, black gives white and 0x0000FF gives 0xFFFF00.
  struct Case {
    int reverse;
    int transparency;
    COLORREF in, out;
  } cases[] = {
      {0, 2, 0xFFFFFF, 0xFFFFC0}, {0, 2, 0x123456, 0x123456}, {0, 2, 0xFFFFFFFF, 0xFFFFC0},
      {0, 0, 0xFFFFFF, 0xFFFFFF}, {1, 2, 0x000000, 0xFFFFFF}, {1, 2, 0xFFFFFF, ~0xFFFFC0u & 0xFFFFFF},
      {1, 0, 0x0000FF, 0xFFFF00},
  };
  for (const Case& c : cases) {
    CEmfRenderer r;
    r.m_settings.reverseVideo = c.reverse;
    r.m_settings.transparencyMode = c.transparency;
    r.m_settings.paperColor = 0xFFFFC0;
    EXPECT_EQ(r.MapColor(c.in), c.out) << std::hex << c.in;
  }
  // With the settings of a new renderer a colour passes through unchanged.
  CEmfRenderer defaults;
  EXPECT_EQ(defaults.MapColor(0xABCDEF), 0xABCDEFu);
}

TEST_F(RendererState, MapModesSetTheExtentsAndThePageTransform) {
  R().BeginPlay(dc_, dc_);
  const int horz_size = GetDeviceCaps(dc_, HORZSIZE), vert_size = GetDeviceCaps(dc_, VERTSIZE);
  const int horz_res = GetDeviceCaps(dc_, HORZRES), vert_res = GetDeviceCaps(dc_, VERTRES);

  R().SetMapMode(MM_LOMETRIC);
  // One unit is 0.1 mm. A screen of 1920 pixels and 508 mm gets the extents 508 and 192, that is
  // 0.378 pixels to the unit or 3.78 to the millimetre. The viewport height is negative because y
  // grows upwards in the metric modes.
  EXPECT_EQ(R().m_szWindowExt.cx, horz_size);
  EXPECT_EQ(R().m_szWindowExt.cy, vert_size);
  EXPECT_EQ(R().m_szViewportExt.cx, horz_res / 10);
  EXPECT_EQ(R().m_szViewportExt.cy, -(vert_res / 10));
  R().SetWindowOrg(-10, 20);
  R().SetViewportOrg(30, 40);
  const SIZE w = R().m_szWindowExt, v = R().m_szViewportExt;
  const float sx = static_cast<float>(v.cx) / static_cast<float>(w.cx);
  const float sy = static_cast<float>(v.cy) / static_cast<float>(w.cy);
  // The offset is formed in logical units and added before scaling: the viewport origin is
  // converted with the inverse ratio, then the window origin is subtracted. A window origin of -10
  // therefore adds 10.
  const int tx = MulDiv(30, w.cx, v.cx) + 10, ty = MulDiv(40, w.cy, v.cy) - 20;
  const Gdiplus::PointF p = Map(100, 50);
  EXPECT_FLOAT_EQ(p.X, (100 + tx) * sx);
  EXPECT_FLOAT_EQ(p.Y, (50 + ty) * sy);

  R().SetMapMode(MM_HIENGLISH);
  // One unit is 0.001 inch, or 0.0254 mm: the factor 10 on the window side and 254 / 1000 on the
  // viewport side keep that ratio in whole numbers.
  EXPECT_EQ(R().m_szWindowExt.cx, horz_size * 10);
  EXPECT_EQ(R().m_szViewportExt.cy, -MulDiv(254, vert_res, 1000));

  R().SetMapMode(MM_ANISOTROPIC);
  R().SetWindowExt(640, 480);
  R().SetViewportExt(320, -240);
  R().SetMapMode(MM_ANISOTROPIC);
  EXPECT_EQ(R().m_szWindowExt.cx, 640);
  EXPECT_EQ(R().m_szViewportExt.cy, -240) << "MM_ANISOTROPIC keeps the extents set before it";

  R().SetMapMode(42);  // unknown: extents unchanged
  EXPECT_EQ(R().m_szWindowExt.cx, 640);
  R().SetMapMode(MM_TEXT);
  EXPECT_EQ(R().m_szWindowExt.cx, 1);
  EXPECT_EQ(R().m_szViewportExt.cy, 1);
}

TEST_F(RendererState, WindowExtentRescalesTheOutput) {
  R().BeginPlay(dc_, dc_);
  R().SetMapMode(MM_ANISOTROPIC);
  const int dpi = GetDeviceCaps(dc_, LOGPIXELSX);
  // At 96 dpi a pixel is 15 twips. A window 1632 wide over a picture of 816 pixels puts 2 units on
  // a pixel, so a unit is 7.5 twips. A window of exactly the screen's size, or a picture without a
  // width, leaves the scale alone.
  struct Case {
    int cx, cy;
    float pictureWidth;
    float layerLeft;
    bool rescaled;
  } cases[] = {
      {816, 1056, 816, 0, true},
      {1632, 2112, 816, 36, true},
      {400, 300, 816, 10, true},
      {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 816, 0, false},  // the screen's size
      {816, 1056, 0, 0, false},  // no picture width: nothing to rescale to
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cx);
    // The scale 3 and the origin -1 are markers: if they survive the call, no rescale took place.
    R().m_twipsScale = 3.0f;
    output_.m_twipsScale = 3.0f;
    output_.m_pictureWidth = c.pictureWidth;
    output_.m_layerLeft = c.layerLeft;
    // The top offset is twice the left one, so exchanged axes would show.
    output_.m_layerTop = 2 * c.layerLeft;
    g_origin_x = g_origin_y = -1;
    R().SetWindowExt(c.cx, c.cy);
    EXPECT_EQ(R().m_szWindowExt.cx, c.cx);
    if (!c.rescaled) {
      EXPECT_EQ(R().m_twipsScale, 3.0f);
      EXPECT_EQ(g_origin_x, -1);
      continue;
    }
    const float s = static_cast<float>(72.0 / dpi * 20.0);
    // Window units per pixel of the picture. The comparison below is exact, so s stays a float and
    // the ratio a double; rearranging the arithmetic could change the last bit.
    const double r = c.cx / (static_cast<double>(dpi) * c.pictureWidth / output_.m_refDpiX);
    const float expected = static_cast<float>(s / r);
    EXPECT_EQ(R().m_twipsScale, expected);
    EXPECT_EQ(output_.m_twipsScale, expected);
    // The layer offset is converted with 20 / scale and cut to an integer, so a finer unit gives a
    // larger origin.
    EXPECT_EQ(g_origin_x, static_cast<int>(20.0f / expected * c.layerLeft));
    EXPECT_EQ(g_origin_y, static_cast<int>(20.0f / expected * (2 * c.layerLeft)));
  }
  // At 96 dpi with a picture as wide as the window, one unit is 15 twips.
  if (dpi == 96) {
    output_.m_pictureWidth = 816;
    R().SetWindowExt(816, 1056);
    EXPECT_FLOAT_EQ(R().m_twipsScale, 15.0f);
  }
  // A zero extent is ignored: no division by zero, extents unchanged.
  const SIZE before = R().m_szWindowExt;
  const float scale = R().m_twipsScale;
  R().SetWindowExt(0, 100);
  R().SetViewportExt(100, 0);
  EXPECT_EQ(R().m_szWindowExt.cx, before.cx);
  EXPECT_EQ(R().m_twipsScale, scale);
  // The rescale takes only the width: a zero height still rescales the
  // output, while the extent keeps its value.
  output_.m_pictureWidth = 816;
  output_.m_layerLeft = 0;
  R().SetWindowExt(1632, 0);
  const float s = static_cast<float>(72.0 / dpi * 20.0);
  // 1632 units over 816 pixels is a ratio of 2, as in the second case above, although the height
  // of 0 keeps the extent from being stored.
  const double r = 1632 / (static_cast<double>(dpi) * 816 / output_.m_refDpiX);
  EXPECT_EQ(R().m_twipsScale, static_cast<float>(s / r));
  EXPECT_EQ(R().m_szWindowExt.cx, before.cx);
  EXPECT_EQ(R().m_szWindowExt.cy, before.cy);
}

// A metafile that gives its own viewport (LibreOffice writes MM_ANISOTROPIC
// with 2540 units to 96 pixels, units of 0.01 mm) is scaled by the units
// per pixel of the two extents, in either order of the records; a viewport
// as wide as the picture gives the window-spans-the-picture scale.
TEST_F(RendererState, ViewportGivenByTheMetafileSetsTheUnitScale) {
  const int dpi = GetDeviceCaps(dc_, LOGPIXELSX);
  const float s = static_cast<float>(72.0 / dpi * 20.0);
  // The scale for a picture that is unitsWide logical units across. With a given viewport that
  // width is window * picture / viewport: 2540 * 661 / 96 is about 17489 units, or 26.46 to a
  // pixel, and 15 / 26.46 gives 0.567 twips a unit at 96 dpi.
  auto expected = [&](double unitsWide, float pictureWidth) {
    const double r = unitsWide / (static_cast<double>(dpi) * pictureWidth / output_.m_refDpiX);
    return static_cast<float>(s / r);
  };
  struct Case {
    const char* name;
    bool viewportFirst;
    int window, viewport;
    double unitsWide;  // the picture's width in logical units
  } cases[] = {
      {"LibreOffice: viewport first", true, 2540, 96, 2540.0 * 661 / 96},
      {"window first", false, 2540, 96, 2540.0 * 661 / 96},
      {"viewport as wide as the picture", true, 17489, 661, 17489},
      {"flipped viewport", true, 2540, -96, 2540.0 * 661 / 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new renderer for each case, because a viewport remembered from the case before would
    // change how the next window extent is read.
    renderer_ = std::make_unique<CEmfRenderer>();
    R().m_pOutput = &output_;
    R().m_bOutputMode = TRUE;
    R().BeginPlay(dc_, dc_);
    output_.m_pictureWidth = 661;
    output_.m_layerLeft = 0;
    output_.m_layerTop = 0;
    R().SetMapMode(MM_ANISOTROPIC);
    if (c.viewportFirst) {
      R().SetViewportExt(c.viewport, c.viewport);
      R().SetWindowExt(c.window, c.window);
    } else {
      R().SetWindowExt(c.window, c.window);
      R().SetViewportExt(c.viewport, c.viewport);
    }
    // A viewport of -96 expects the same scale as 96: a flipped axis changes the direction, not
    // the size of a unit.
    EXPECT_FLOAT_EQ(R().m_twipsScale, expected(c.unitsWide, 661));
    EXPECT_EQ(output_.m_twipsScale, R().m_twipsScale);
  }
  // At 96 dpi one unit of 0.01 mm is 1440 / 2540 twips.
  if (dpi == 96 && output_.m_refDpiX == 96) {
    EXPECT_NEAR(R().m_twipsScale, 1440.0 / 2540, 1e-5);
  }
  // Another mapping mode forgets the viewport: the window spans the picture.
  R().SetMapMode(MM_TEXT);
  R().SetMapMode(MM_ANISOTROPIC);
  R().SetWindowExt(2540, 2540);
  EXPECT_FLOAT_EQ(R().m_twipsScale, expected(2540, 661));
}

TEST_F(RendererState, ExtremeExtentsAndOriginsStayWithinTheIntegerRange) {
  // Extents and origins come from the metafile; the mapping forms its
  // products and differences without overflow and keeps extents within the
  // 32-bit range.
  R().BeginPlay(dc_, dc_);
  const int64_t aspect_x = GetDeviceCaps(dc_, ASPECTX), aspect_y = GetDeviceCaps(dc_, ASPECTY);
  const int64_t vx = GetDeviceCaps(dc_, HORZRES) / 10;
  // The expected viewport height, worked out in 128 bits so that the test itself cannot overflow,
  // then clamped to 32 bits. With square pixels and a viewport width of 192, a window of 1000 by
  // 2000000000 gives -384000000, which fits although the product does not. With a width of 1 the
  // result is clamped to INT32_MIN.
  auto isotropic = [](int64_t extent, int64_t factor, int64_t divisor) {
    const __int128 v = -(static_cast<__int128>(extent) * factor / divisor);
    return static_cast<LONG>(std::clamp<__int128>(v, INT32_MIN, INT32_MAX));
  };
  struct Case {
    bool window;  // SetWindowExt, else SetViewportExt
    int cx, cy;
  } cases[] = {
      {true, 1000, 2000000000},  // the product overflows, the quotient fits
      {true, 1, 2000000000},     // the quotient is past the range
      {true, -1, INT32_MIN},
      {false, 2000000000, 5},    // the viewport width times the aspect overflows
  };
  R().SetMapMode(MM_ISOTROPIC);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cx) + " " + std::to_string(c.cy));
    // Taken before the call, because the viewport case is worked out from the window extent that
    // the case before it left behind.
    const SIZE window = R().m_szWindowExt;
    if (c.window) {
      R().SetWindowExt(c.cx, c.cy);
      // In MM_ISOTROPIC a window extent leaves the viewport width alone and recomputes just the
      // height, so that units stay square.
      EXPECT_EQ(R().m_szViewportExt.cx, vx);
      EXPECT_EQ(R().m_szViewportExt.cy, isotropic(c.cy, vx * aspect_x / aspect_y, c.cx));
    } else {
      R().SetViewportExt(c.cx, c.cy);
      EXPECT_EQ(R().m_szViewportExt.cx, c.cx);
      EXPECT_EQ(R().m_szViewportExt.cy, isotropic(window.cy, c.cx * aspect_x / aspect_y, window.cx));
    }
  }

  // Origins at both ends of the range: the page offset is their exact
  // difference.
  R().SetMapMode(MM_TEXT);
  R().SetWindowOrg(-2000000000, 2000000000);
  R().SetViewportOrg(2000000000, -2000000000);
  Gdiplus::PointF p = Map(0, 0);
  // The offset is 2000000000 - (-2000000000) = 4000000000, past the 32-bit range, so it has to be
  // formed in a wider type.
  EXPECT_FLOAT_EQ(p.X, 4000000000.0f);
  EXPECT_FLOAT_EQ(p.Y, -4000000000.0f);
  const XFORM identity{1, 0, 0, 1, 0, 0};
  // Setting a world transform builds the matrix again from the origins. The identity must give the
  // same point, so that path is checked for overflow too.
  R().SetWorldTransform(&identity);
  p = Map(0, 0);
  EXPECT_FLOAT_EQ(p.X, 4000000000.0f);
  EXPECT_FLOAT_EQ(p.Y, -4000000000.0f);
}

TEST_F(RendererState, ScaleWindowExtent) {
  R().BeginPlay(dc_, dc_);
  R().SetMapMode(MM_TEXT);
  R().SetWindowOrg(10, 20);
  // The arguments are numerator and denominator for x, then for y: 10 * 3 / 2 = 15 and 20 * 1 / 4
  // = 5.
  R().ScaleWindowExt(3, 2, 1, 4);
  EXPECT_EQ(R().m_ptWindowOrg.x, 15);
  EXPECT_EQ(R().m_ptWindowOrg.y, 5);
  EXPECT_EQ(R().m_szWindowExt.cx, 1) << "MM_TEXT scales the origin, not the extent";
  R().SetMapMode(MM_ANISOTROPIC);
  R().SetWindowExt(100, 200);
  R().ScaleWindowExt(3, 2, 1, 4);
  EXPECT_EQ(R().m_szWindowExt.cx, 150);
  EXPECT_EQ(R().m_szWindowExt.cy, 50);
  R().ScaleWindowExt(1, 0, 1, 1);  // a zero denominator changes nothing
  EXPECT_EQ(R().m_szWindowExt.cx, 150);
  // The second call scaled the origin along with the extent, and 22.5 rounds to 23. The call with
  // the zero denominator then left both as they were.
  EXPECT_EQ(R().m_ptWindowOrg.x, MulDiv(15, 3, 2));
}

TEST_F(RendererState, WorldTransforms) {
  R().BeginPlay(dc_, dc_);
  R().SetWindowOrg(5, 6);
  const XFORM scale2{2, 0, 0, 2, 100, 0};
  R().SetWorldTransform(&scale2);
  Gdiplus::PointF p = Map(1, 1);
  // The window origin is subtracted first, then the matrix applies: (1 - 5) * 2 + 100 = 92.
  EXPECT_FLOAT_EQ(p.X, (1 - 5) * 2 + 100);
  EXPECT_FLOAT_EQ(p.Y, (1 - 6) * 2);
  const XFORM shift{1, 0, 0, 1, 7, 0};
  R().ModifyWorldTransform(&shift, MWT_LEFTMULTIPLY);  // applied first
  p = Map(1, 1);
  // A shift multiplied from the left is doubled with the point and gives 106. Multiplied from the
  // right it comes after the scaling and adds a plain 7, giving 113. Swapping the two modes would
  // show here.
  EXPECT_FLOAT_EQ(p.X, (1 + 7 - 5) * 2 + 100);
  R().ModifyWorldTransform(&shift, MWT_RIGHTMULTIPLY);  // applied last
  p = Map(1, 1);
  EXPECT_FLOAT_EQ(p.X, (1 + 7 - 5) * 2 + 100 + 7);
  R().ModifyWorldTransform(&shift, 9);  // unknown mode
  EXPECT_FLOAT_EQ(Map(1, 1).X, p.X);
  R().ModifyWorldTransform(nullptr, MWT_IDENTITY);
  // The identity mode needs no matrix and also takes the window origin out of the transform: x is
  // 1, not 1 - 5.
  EXPECT_FLOAT_EQ(Map(1, 1).X, 1);
}

TEST_F(RendererState, SaveAndRestoreBringBackWhatOutputDrawsWith) {
  R().BeginPlay(dc_, dc_);
  HPEN red = CreatePen(PS_SOLID, 3, 0x0000FF);
  HPEN blue = CreatePen(PS_SOLID, 9, 0xFF0000);
  HBRUSH green = CreateSolidBrush(0x00FF00);
  HBRUSH grey = CreateSolidBrush(0x808080);
  LOGFONTA times{};
  times.lfHeight = -12;
  std::strcpy(times.lfFaceName, "Times New Roman");
  HFONT font1 = CreateFontIndirectA(&times);
  LOGFONTA arial{};
  arial.lfHeight = -30;
  arial.lfWeight = 700;
  std::strcpy(arial.lfFaceName, "Arial");
  HFONT font2 = CreateFontIndirectA(&arial);

  R().SelectPen(red);
  R().SelectBrush(green);
  R().SelectFont(font1);
  R().SetTextColor(0x0000AA);
  R().m_twipsScale = 4.0f;
  g_origin_x = 11;
  // SaveDC returns the index of the saved state, counted from 0. The scale and the global origin
  // are saved with it, because a window extent set later can change both.
  EXPECT_EQ(R().SaveDC(), 0);
  EXPECT_EQ(R().m_pPenRef->RefCount(), 2) << "the saved state shares the holder";

  R().SelectPen(blue);
  R().SelectBrush(grey);
  R().SelectFont(font2);
  R().SetTextColor(0x00BB00);
  R().SetBkMode(TRANSPARENT);
  R().m_twipsScale = 8.0f;
  g_origin_x = 22;
  EXPECT_EQ(R().SaveDC(), 1);
  // These two changes are not saved, so the first restore has to discard them and bring back
  // 0x00BB00 and 8.
  R().SetTextColor(0x123456);
  R().m_twipsScale = 16.0f;

  R().RestoreDC(-1);  // the second state
  EXPECT_EQ(R().m_savedStates.size(), 1u);
  EXPECT_EQ(R().m_crTextRaw, 0x00BB00u);
  EXPECT_EQ(R().m_twipsScale, 8.0f);
  EXPECT_EQ(R().m_crPen, 0xFF0000u);

  // One state is left, so -3 points below the bottom of the stack and must change nothing.
  R().RestoreDC(-3);  // outside the stack: nothing
  EXPECT_EQ(R().m_savedStates.size(), 1u);

  // Cleared so that the loads counted further down come from this restore alone.
  DeviceLog().clear();
  R().RestoreDC(-1);  // the first state
  EXPECT_TRUE(R().m_savedStates.empty());
  EXPECT_EQ(R().m_crPen, 0x0000FFu);
  EXPECT_EQ(R().m_nPenWidth, 3);
  EXPECT_EQ(R().m_crBrush, 0x00FF00u);
  EXPECT_EQ(R().m_crTextRaw, 0x0000AAu);
  EXPECT_EQ(R().m_crTextColor, 0x0000AAu);
  EXPECT_EQ(R().m_nBkMode, OPAQUE);
  EXPECT_EQ(R().m_twipsScale, 4.0f);
  // The scale is also written back to the controller, which keeps its own copy. If the two
  // differed, output would be drawn in the wrong size.
  EXPECT_EQ(output_.m_twipsScale, 4.0f);
  EXPECT_EQ(g_origin_x, 11);
  EXPECT_EQ(R().m_strFaceName, CString("Times New Roman"));
  EXPECT_EQ(R().m_nFontHeight, 12);
  // The saved state gave up its share when it was popped, so the renderer is the one owner again.
  EXPECT_EQ(R().m_pPenRef->RefCount(), 1);
  ASSERT_NE(R().m_pPen, nullptr);
  EXPECT_EQ(R().m_pPen, R().m_pPenRef->Get());
  // The controller draws the following text in the restored font.
  int loads = 0;
  CString loaded_name;
  int index = -1;
  const CString times_file = FindFontFile("Times New Roman", 0, 0, &loaded_name, &index);
  for (const auto& call : DeviceLog())
    if (call.op == "loadfont") {
      ++loads;
      EXPECT_EQ(call.path, std::string(times_file.GetString()));
      EXPECT_EQ(call.style, 0);
    }
  // Restoring the font fields is not enough: the controller has to be asked for the face again,
  // once, or it would go on drawing text in bold Arial.
  EXPECT_EQ(loads, 1);

  // Selecting null makes the renderer let go of its current objects before the handles are
  // deleted.
  R().SelectPen(nullptr);
  R().SelectBrush(nullptr);
  R().SelectFont(nullptr);
  for (HGDIOBJ h : {HGDIOBJ(red), HGDIOBJ(blue), HGDIOBJ(green), HGDIOBJ(grey), HGDIOBJ(font1), HGDIOBJ(font2)})
    DeleteObject(h);
}

TEST_F(RendererState, StatesLeftOnTheStackAreReleasedWithTheRenderer) {
  R().BeginPlay(dc_, dc_);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  R().SelectPen(pen);
  R().SaveDC();
  R().SaveDC();
  // One reference is the renderer's own and two belong to the saved states. There is no RestoreDC,
  // so the destructor has to release the states still on the stack.
  EXPECT_EQ(R().m_pPenRef->RefCount(), 3);
  renderer_.reset();  // the sanitizer build reports what is left behind
  DeleteObject(pen);
}

}  // namespace
