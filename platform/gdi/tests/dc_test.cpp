/*
 * Exercises device contexts through the public GDI calls, from reported capabilities and default
 * state to mapping, world transforms, saved states, clipping and change notices. Most expectations
 * are computed in the test from the machine profile or from extents the context itself reports, so
 * they hold at different screen sizes and resolutions. Each test opens its own contexts, and
 * owning pointers delete them at the end of the scope. The test printer is the exception: it is
 * set outside any one context and has to be cleared again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/core/machine_profile.h"
#include "platform/gdi/gdi.h"

using namespace lw::gdi;

namespace {

// Suits handles from CreateDCA and CreateCompatibleDC, which DeleteDC ends. A handle from GetDC
// must go to ReleaseDC instead, so it is never put in a DcPtr. A null handle is fine, because
// unique_ptr skips the deleter for it.
struct DcDeleter {
  void operator()(HDC__* dc) const { DeleteDC(dc); }
};
using DcPtr = std::unique_ptr<HDC__, DcDeleter>;

// Each call creates a new context with default state, so modes and objects set in one test do not
// carry over to another.
DcPtr Display() { return DcPtr(CreateDCA("DISPLAY", nullptr, nullptr, nullptr)); }

// x' = x·m11 + y·m21 + dx, y' = x·m12 + y·m22 + dy, in double precision.
void MapPoint(const XFORM& m, double x, double y, double* ox, double* oy) {
  *ox = x * m.eM11 + y * m.eM21 + m.eDx;
  *oy = x * m.eM12 + y * m.eM22 + m.eDy;
}

}  // namespace

TEST(DisplayDc, CapabilitiesFollowTheMachineProfile) {
  const lw::MachineProfile& p = lw::GetMachineProfile();
  DcPtr dc = Display();
  ASSERT_TRUE(dc);
  EXPECT_EQ(GetObjectType(dc.get()), OBJ_DC);
  struct Cap {
    int index, value;
  };
  // The failing index is streamed because all rows share one EXPECT line. PHYSICALWIDTH describes
  // printer paper, so a display reports 0.
  for (Cap c : {Cap{HORZRES, p.screen_width_px}, Cap{VERTRES, p.screen_height_px}, Cap{HORZSIZE, p.screen_width_mm},
                Cap{VERTSIZE, p.screen_height_mm}, Cap{LOGPIXELSX, p.dpi_x}, Cap{LOGPIXELSY, p.dpi_y},
                Cap{BITSPIXEL, p.bits_per_pixel}, Cap{PLANES, 1}, Cap{ASPECTX, 36}, Cap{ASPECTY, 36},
                Cap{TECHNOLOGY, DT_RASDISPLAY}, Cap{PHYSICALWIDTH, 0}, Cap{DESKTOPHORZRES, p.screen_width_px}})
    EXPECT_EQ(GetDeviceCaps(dc.get(), c.index), c.value) << c.index;
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), p.screen_width_px);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), p.screen_height_px);
  // The screen DC is the same device.
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(dc.get(), LOGPIXELSX));
  RECT box;
  EXPECT_EQ(GetClipBox(screen, &box), SIMPLEREGION);
  // The right and bottom edges of a RECT are exclusive, so they equal the full width and height
  // when the box starts at 0.
  EXPECT_EQ(box.right, p.screen_width_px);
  EXPECT_EQ(box.bottom, p.screen_height_px);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  // No printer unless a test configures one.
  EXPECT_FALSE(DefaultPrinterName().has_value());
  // This has to come before SetTestPrinter: an unconfigured printer name yields no context.
  EXPECT_EQ(CreateDCA("WINSPOOL", "Some Printer", nullptr, nullptr), nullptr);
  DeviceCaps a4;
  a4.technology = DT_RASPRINTER;
  a4.logPixelsX = a4.logPixelsY = 300;
  // The name given here is the one CreateDCA must be asked for below. The 300 dpi and
  // raster-printer values then come back through GetDeviceCaps, which shows that the context uses
  // these caps and not the display's.
  SetTestPrinter(std::string("Test Printer"), a4);
  HDC printer = CreateDCA("WINSPOOL", "Test Printer", nullptr, nullptr);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSX), 300);
  EXPECT_EQ(GetDeviceCaps(printer, TECHNOLOGY), DT_RASPRINTER);
  DeleteDC(printer);
  // Clears the printer again, since the check above that there is no default printer relies on
  // none being configured.
  SetTestPrinter(std::nullopt);
}

TEST(MemoryDc, Defaults) {
  // A null reference context asks for a memory context compatible with the screen.
  DcPtr dc(CreateCompatibleDC(nullptr));
  ASSERT_EQ(GetObjectType(dc.get()), OBJ_MEMDC);
  EXPECT_EQ(GetTextColor(dc.get()), 0u);
  EXPECT_EQ(GetBkColor(dc.get()), 0xFFFFFFu);
  EXPECT_EQ(GetBkMode(dc.get()), OPAQUE);
  EXPECT_EQ(GetMapMode(dc.get()), MM_TEXT);
  EXPECT_EQ(GetGraphicsMode(dc.get()), GM_COMPATIBLE);
  EXPECT_EQ(GetROP2(dc.get()), R2_COPYPEN);
  EXPECT_EQ(GetPolyFillMode(dc.get()), ALTERNATE);
  EXPECT_EQ(GetStretchBltMode(dc.get()), BLACKONWHITE);
  EXPECT_EQ(GetTextAlign(dc.get()), TA_TOP | TA_LEFT);
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_PAL), GetStockObject(DEFAULT_PALETTE));
  BITMAP bm{};
  // GetObjectA returns the number of bytes it wrote, so equality with the structure size means
  // that every field of bm was filled. A new memory context holds a 1 x 1 monochrome bitmap until
  // another is selected.
  ASSERT_EQ(GetObjectA(GetCurrentObject(dc.get(), OBJ_BITMAP), sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  EXPECT_EQ(bm.bmPlanes, 1);
  RECT box;
  EXPECT_EQ(GetClipBox(dc.get(), &box), SIMPLEREGION);
  // A memory context can draw only on its bitmap, so the clip box is one pixel wide too.
  EXPECT_EQ(box.right, 1);
  // The display's own surface is not monochrome.
  DcPtr display = Display();
  GetObjectA(GetCurrentObject(display.get(), OBJ_BITMAP), sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
}

TEST(Mapping, FixedModesMeasureInTheirUnits) {
  // One inch in each mode's units lands on LOGPIXELSX device pixels, and y
  // grows upward in every mode but MM_TEXT.
  struct Mode {
    int mode;
    // Logical units in one inch: 25.4 mm is 254 tenths or 2540 hundredths of a millimetre, and a
    // twip is 1/1440 inch.
    int perInch;
  };
  DcPtr dc = Display();
  const int dpi = GetDeviceCaps(dc.get(), LOGPIXELSX);
  for (Mode m : {Mode{MM_LOMETRIC, 254}, Mode{MM_HIMETRIC, 2540}, Mode{MM_LOENGLISH, 100},
                 Mode{MM_HIENGLISH, 1000}, Mode{MM_TWIPS, 1440}}) {
    SetMapMode(dc.get(), m.mode);
    // The first point lies one inch to the right of the origin, the second one inch up, so each
    // axis is measured on its own.
    POINT pts[2] = {{m.perInch, 0}, {0, m.perInch}};
    ASSERT_TRUE(LPtoDP(dc.get(), pts, 2));
    EXPECT_EQ(pts[0].x, dpi) << m.mode;
    EXPECT_LT(pts[1].y, 0) << m.mode;
    EXPECT_NEAR(-pts[1].y, GetDeviceCaps(dc.get(), LOGPIXELSY), 1) << m.mode;
    // Fixed modes ignore new extents.
    SIZE before, after;
    GetWindowExtEx(dc.get(), &before);
    // The call reports success although the mode keeps its own extents; only the comparison below
    // shows that nothing changed.
    EXPECT_TRUE(SetWindowExtEx(dc.get(), 7, 7, nullptr));
    GetWindowExtEx(dc.get(), &after);
    EXPECT_EQ(after.cx, before.cx);
  }
}

TEST(Mapping, PointsThroughLPtoDPAndBack) {
  // For each set-up: device = (logical - window origin) · viewport / window
  // extent + viewport origin, computed here from the extents the context
  // reports; DPtoLP comes back within one device pixel.
  struct Setup {
    const char* what;
    int mode;
    // Sent to the context only for MM_ANISOTROPIC; in the other rows these values are placeholders
    // that the loop skips.
    SIZE wext, vext;
    POINT worg, vorg;
  };
  const Setup setups[] = {
      {"text with origins", MM_TEXT, {1, 1}, {1, 1}, {10, -20}, {5, 7}},
      {"anisotropic", MM_ANISOTROPIC, {1000, 500}, {300, -400}, {100, 50}, {20, 30}},
      {"anisotropic mirrored", MM_ANISOTROPIC, {-720, 720}, {96, 96}, {0, 0}, {0, 0}},
      {"lometric with origins", MM_LOMETRIC, {0, 0}, {0, 0}, {-250, 400}, {10, 10}},
      {"twips", MM_TWIPS, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  const POINT points[] = {{0, 0}, {100, 200}, {-37, 55}, {12345, -6789}};
  for (const Setup& s : setups) {
    DcPtr dc = Display();
    SetMapMode(dc.get(), s.mode);
    // The mode is already set at this point, and must be, because fixed modes ignore new extents.
    if (s.mode == MM_ANISOTROPIC) {
      ASSERT_TRUE(SetWindowExtEx(dc.get(), s.wext.cx, s.wext.cy, nullptr));
      ASSERT_TRUE(SetViewportExtEx(dc.get(), s.vext.cx, s.vext.cy, nullptr));
    }
    // Unlike extents, origins take effect in every mode, so they are set for all rows.
    SetWindowOrgEx(dc.get(), s.worg.x, s.worg.y, nullptr);
    SetViewportOrgEx(dc.get(), s.vorg.x, s.vorg.y, nullptr);
    SIZE we, ve;
    GetWindowExtEx(dc.get(), &we);
    GetViewportExtEx(dc.get(), &ve);
    for (POINT p : points) {
      POINT q = p;
      ASSERT_TRUE(LPtoDP(dc.get(), &q, 1));
      // For the "anisotropic" row and point (100, 200): x = (100 - 100) · 300/1000 + 20 = 20 and y
      // = (200 - 50) · -400/500 + 30 = -90. The division is done in double, since integer division
      // would lose the fraction.
      double ex = (double(p.x) - s.worg.x) * (double(ve.cx) / we.cx) + s.vorg.x;
      double ey = (double(p.y) - s.worg.y) * (double(ve.cy) / we.cy) + s.vorg.y;
      EXPECT_EQ(q.x, RoundCoord(ex)) << s.what;
      EXPECT_EQ(q.y, RoundCoord(ey)) << s.what;
      POINT back = q;
      ASSERT_TRUE(DPtoLP(dc.get(), &back, 1));
      // One device pixel covers |window / viewport| logical units, and rounding to whole logical
      // units adds up to one more. With extents 1000 and 300 that allows 1000/300 + 1, about 4.3
      // units.
      EXPECT_LE(std::abs(back.x - p.x), std::abs(double(we.cx) / ve.cx) + 1) << s.what;
      EXPECT_LE(std::abs(back.y - p.y), std::abs(double(we.cy) / ve.cy) + 1) << s.what;
    }
  }
}

TEST(Mapping, ExtentRulesAndIsotropicAdjustment) {
  DcPtr dc = Display();
  HDC h = dc.get();
  SetMapMode(h, MM_LOMETRIC);
  SIZE lometric;
  GetWindowExtEx(h, &lometric);
  // Anisotropic keeps the extents of the mode before it; text resets them.
  EXPECT_EQ(SetMapMode(h, MM_ANISOTROPIC), MM_LOMETRIC);
  SIZE kept;
  GetWindowExtEx(h, &kept);
  EXPECT_EQ(kept.cx, lometric.cx);
  // Zero extents are refused and change nothing.
  EXPECT_FALSE(SetWindowExtEx(h, 0, 10, nullptr));
  EXPECT_FALSE(SetViewportExtEx(h, 10, 0, nullptr));
  // The arguments are x multiplier, x divisor, y multiplier, y divisor. This call has a zero
  // divisor; the next has a zero multiplier, which would make the extent zero.
  EXPECT_FALSE(ScaleWindowExtEx(h, 1, 0, 1, 1, nullptr));
  EXPECT_FALSE(ScaleWindowExtEx(h, 0, 1, 1, 1, nullptr));
  GetWindowExtEx(h, &kept);
  EXPECT_EQ(kept.cx, lometric.cx);
  // Scales x by 1/2 and y by 3/1. The extents kept from MM_LOMETRIC are the screen size in pixels
  // with y negative, hence the minus sign in the expected height.
  EXPECT_TRUE(ScaleViewportExtEx(h, 1, 2, 3, 1, nullptr));
  SIZE ve;
  GetViewportExtEx(h, &ve);
  EXPECT_EQ(ve.cx, GetDeviceCaps(h, HORZRES) / 2);
  EXPECT_EQ(ve.cy, -GetDeviceCaps(h, VERTRES) * 3);
  SetMapMode(h, MM_TEXT);
  GetWindowExtEx(h, &kept);
  EXPECT_EQ(kept.cx, 1);

  // Isotropic: the larger scale shrinks so that a logical unit is as wide
  // as it is high on the device; signs stay.
  SetMapMode(h, MM_ISOTROPIC);
  // The window extent goes first: the isotropic adjustment made when the viewport is set depends
  // on it.
  ASSERT_TRUE(SetWindowExtEx(h, 1000, 1000, nullptr));
  ASSERT_TRUE(SetViewportExtEx(h, 500, -2000, nullptr));
  GetViewportExtEx(h, &ve);
  EXPECT_EQ(ve.cx, 500);
  EXPECT_LT(ve.cy, 0);
  // Viewport over window extent gives pixels per logical unit, and HORZSIZE over HORZRES gives
  // millimetres per pixel. On square pixels the requested 0.5 by 2 pixels per unit becomes 0.5 by
  // 0.5, so -2000 shrinks to about -500.
  double mmPerUnitX = 500.0 * GetDeviceCaps(h, HORZSIZE) / (1000.0 * GetDeviceCaps(h, HORZRES));
  double mmPerUnitY = -ve.cy * double(GetDeviceCaps(h, VERTSIZE)) / (1000.0 * GetDeviceCaps(h, VERTRES));
  // Extents are whole numbers, and one pixel in 500 is 0.2 %, so the two scales can agree only to
  // about that; 1/400 allows 0.25 %.
  EXPECT_NEAR(mmPerUnitX, mmPerUnitY, mmPerUnitX / 400);
}

TEST(WorldTransform, ModesOrderAndPoints) {
  DcPtr dc = Display();
  HDC h = dc.get();
  // Fields run eM11, eM12, eM21, eM22, eDx, eDy. The last matrix has determinant 1·4 - 2·2 = 0 and
  // so no inverse, which going from device back to logical points needs.
  XFORM scale{2, 0, 0, 3, 0, 0}, move{1, 0, 0, 1, 10, 20}, singular{1, 2, 2, 4, 0, 0};
  EXPECT_FALSE(SetWorldTransform(h, &scale));  // compatible mode
  EXPECT_EQ(SetGraphicsMode(h, GM_ADVANCED), GM_COMPATIBLE);
  EXPECT_TRUE(SetWorldTransform(h, &scale));
  EXPECT_FALSE(SetWorldTransform(h, &singular));
  EXPECT_EQ(SetGraphicsMode(h, GM_COMPATIBLE), 0);  // not while the transform is set
  // Left multiply applies the new transform first, right multiply last.
  ASSERT_TRUE(ModifyWorldTransform(h, &move, MWT_LEFTMULTIPLY));
  XFORM w;
  GetWorldTransform(h, &w);
  EXPECT_FLOAT_EQ(w.eDx, 20);  // (10, 20) scaled by (2, 3)
  EXPECT_FLOAT_EQ(w.eDy, 60);
  // Applied last, the move is not scaled: 20 + 10 = 30 and 60 + 20 = 80.
  ASSERT_TRUE(ModifyWorldTransform(h, &move, MWT_RIGHTMULTIPLY));
  GetWorldTransform(h, &w);
  EXPECT_FLOAT_EQ(w.eDx, 30);
  EXPECT_FLOAT_EQ(w.eDy, 80);
  EXPECT_FALSE(ModifyWorldTransform(h, &move, 9));

  // World, then page: a rotation under an anisotropic page.
  const double a = 0.5;
  // A turn by 0.5 radians plus a shift. MapPoint later reads these same float coefficients, so the
  // expected points start from the values the context was given.
  XFORM rot{float(std::cos(a)), float(std::sin(a)), float(-std::sin(a)), float(std::cos(a)), 5, -3};
  ASSERT_TRUE(SetWorldTransform(h, &rot));
  SetMapMode(h, MM_ANISOTROPIC);
  SetWindowExtEx(h, 100, 100, nullptr);
  SetViewportExtEx(h, 150, -50, nullptr);
  SetViewportOrgEx(h, 400, 300, nullptr);
  // The point (0, 0) goes to (5, -3) in the world step, then to 5 · 1.5 + 400 = 407.5 and -3 ·
  // -0.5 + 300 = 301.5. Both are exact halves, so this case also depends on how RoundCoord treats
  // ties.
  for (POINT p : {POINT{0, 0}, POINT{100, 0}, POINT{-40, 70}}) {
    double wx, wy;
    MapPoint(rot, p.x, p.y, &wx, &wy);
    POINT q = p;
    LPtoDP(h, &q, 1);
    EXPECT_EQ(q.x, RoundCoord(wx * 1.5 + 400));
    EXPECT_EQ(q.y, RoundCoord(wy * -0.5 + 300));
    DPtoLP(h, &q, 1);
    // A vertical device pixel covers two page units, and undoing the rotation spreads that
    // rounding error over both axes, hence a tolerance of 3.
    EXPECT_NEAR(q.x, p.x, 3);
    EXPECT_NEAR(q.y, p.y, 3);
  }
  // The transform must be identity again before the context may return to GM_COMPATIBLE.
  // MWT_IDENTITY ignores the matrix argument, so null is allowed.
  ASSERT_TRUE(ModifyWorldTransform(h, nullptr, MWT_IDENTITY));
  EXPECT_EQ(SetGraphicsMode(h, GM_COMPATIBLE), GM_ADVANCED);
  XFORM c;
  // The first matrix given is applied first, so the move stays unscaled: eDy is 20, not 60.
  ASSERT_TRUE(CombineTransform(&c, &scale, &move));
  EXPECT_FLOAT_EQ(c.eM22, 3);
  EXPECT_FLOAT_EQ(c.eDy, 20);
}

TEST(SavedStates, NestingRelativeAndAbsolute) {
  DcPtr dc = Display();
  HDC h = dc.get();
  HPEN pens[3] = {CreatePen(PS_SOLID, 1, 1), CreatePen(PS_SOLID, 1, 2), CreatePen(PS_SOLID, 1, 3)};
  // Level k holds text colour k, map mode and pen k.
  const int modes[3] = {MM_TEXT, MM_LOMETRIC, MM_TWIPS};
  for (int k = 0; k < 3; ++k) {
    SetTextColor(h, static_cast<COLORREF>(k));
    SetMapMode(h, modes[k]);
    SelectObject(h, pens[k]);
    IntersectClipRect(h, 0, 0, 1000 - k, 1000 - k);
    // SaveDC returns the depth of the stack after the push, which is the level number RestoreDC
    // accepts.
    EXPECT_EQ(SaveDC(h), k + 1);
  }
  // Changes the live state without saving it, so a restore that does nothing would be noticed.
  SetTextColor(h, 99);
  struct Step {
    // Negative values count back from the top of the stack, positive ones name a level. With three
    // levels saved, 4 and -4 are just out of range and 0 names none. Restoring level 1 also
    // discards level 2 above it, so the final -1 finds an empty stack.
    int arg;
    BOOL ok;
    int expectColor;  // after the step; -1: unchanged
  };
  // -1 restores level 3 (colour 2); 1 restores level 1; then nothing is left.
  for (Step s : {Step{0, FALSE, -1}, Step{4, FALSE, -1}, Step{-4, FALSE, -1}, Step{-1, TRUE, 2},
                 Step{1, TRUE, 0}, Step{-1, FALSE, -1}}) {
    COLORREF before = GetTextColor(h);
    EXPECT_EQ(RestoreDC(h, s.arg), s.ok) << s.arg;
    if (s.expectColor < 0) {
      EXPECT_EQ(GetTextColor(h), before);
    } else {
      // The colour doubles as the index into modes and pens, because the loop above set all three
      // from the same k.
      int k = s.expectColor;
      EXPECT_EQ(GetTextColor(h), static_cast<COLORREF>(k));
      EXPECT_EQ(GetMapMode(h), modes[k]);
      EXPECT_EQ(GetCurrentObject(h, OBJ_PEN), pens[k]);
    }
  }
  EXPECT_EQ(SaveDC(h), 1);  // the stack is empty again
  for (HPEN p : pens) DeleteObject(p);
}

TEST(Clipping, ClipAndMetaRegions) {
  DcPtr dc = Display();
  HDC h = dc.get();
  // GetClipRgn and GetMetaRgn copy into an existing region, so an empty one is made to receive the
  // results. A return of 0 means that no such region is set.
  HRGN probe = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetClipRgn(h, probe), 0);
  EXPECT_EQ(GetMetaRgn(h, probe), 0);
  EXPECT_EQ(IntersectClipRect(h, 10, 10, 110, 60), SIMPLEREGION);
  EXPECT_EQ(ExcludeClipRect(h, 20, 20, 30, 30), COMPLEXREGION);
  RECT box;
  // The box is the bounding rectangle: the hole makes the region complex but leaves the edges at
  // 10 and 110.
  EXPECT_EQ(GetClipBox(h, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.right, 110);
  // Inside the box but in the excluded 20 to 30 square.
  EXPECT_FALSE(PtVisible(h, 25, 25));
  EXPECT_TRUE(PtVisible(h, 50, 50));
  // The meta region takes the clip; the clip starts afresh inside it.
  SetMetaRgn(h);
  EXPECT_EQ(GetClipRgn(h, probe), 0);
  EXPECT_EQ(GetMetaRgn(h, probe), COMPLEXREGION);
  EXPECT_TRUE(PtInRegion(probe, 15, 15));
  HRGN wide = CreateRectRgn(0, 0, 1000, 1000);
  // Drawing is limited to the intersection of clip and meta region, so this far larger clip cannot
  // widen the box beyond 60.
  SelectClipRgn(h, wide);
  EXPECT_EQ(GetClipBox(h, &box), COMPLEXREGION);  // still inside the meta region
  EXPECT_EQ(box.bottom, 60);
  // Logical rectangles go through the mapping; the box comes back logical.
  DcPtr other = Display();
  h = other.get();
  SaveDC(h);
  SetMapMode(h, MM_ANISOTROPIC);
  // Two logical units make one device pixel. The rectangle from 40 to 100 is therefore kept as 20
  // to 50 in device units: GetClipBox converts back to 40 and 100, while GetClipRgn hands out the
  // device region, whose right edge is 50.
  SetWindowExtEx(h, 2, 2, nullptr);
  SetViewportExtEx(h, 1, 1, nullptr);
  IntersectClipRect(h, 40, 40, 100, 100);
  EXPECT_EQ(GetClipBox(h, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 40);
  EXPECT_EQ(box.right, 100);
  EXPECT_EQ(GetClipRgn(h, probe), 1);
  RECT dev;
  GetRgnBox(probe, &dev);
  EXPECT_EQ(dev.right, 50);
  RestoreDC(h, -1);
  EXPECT_EQ(GetClipRgn(h, probe), 0);  // the clip was part of the saved state
  // A null region is accepted only with RGN_COPY, where it removes the clip; there is nothing to
  // combine for RGN_AND.
  EXPECT_EQ(ExtSelectClipRgn(h, nullptr, RGN_AND), ERROR);
  DeleteObject(probe);
  DeleteObject(wide);
}

TEST(DcState, SettersReturnPreviousValuesAndTellTheObserver) {
  // Keeps only the kind of each change, in order of arrival, for one comparison at the end of the
  // test.
  struct Recorder : DcObserver {
    std::vector<DcChange::Kind> kinds;
    void OnChange(HDC, const DcChange& c) override { kinds.push_back(c.kind); }
  };
  DcPtr dc = Display();
  HDC h = dc.get();
  auto rec = std::make_shared<Recorder>();
  // Attached after the context is created, so the list starts with the first setter below.
  FindDc(h)->observer = rec;
  EXPECT_EQ(SetBkMode(h, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(h, 7), 0);  // refused, not told
  EXPECT_EQ(SetROP2(h, R2_XORPEN), R2_COPYPEN);
  EXPECT_EQ(SetPolyFillMode(h, WINDING), ALTERNATE);
  EXPECT_EQ(SetArcDirection(h, AD_CLOCKWISE), AD_COUNTERCLOCKWISE);
  EXPECT_EQ(SetTextCharacterExtra(h, 3), 0);
  EXPECT_EQ(SetTextAlign(h, TA_BASELINE | TA_CENTER), TA_TOP);
  FLOAT old = 0;
  EXPECT_TRUE(SetMiterLimit(h, 4.0f, &old));
  EXPECT_FLOAT_EQ(old, 10.0f);
  // A miter limit below 1 is refused, and like the refused background mode it adds no entry to the
  // list.
  EXPECT_FALSE(SetMiterLimit(h, 0.5f, nullptr));
  POINT prev;
  MoveToEx(h, 5, 6, nullptr);
  // The second move returns the target of the first. Both are reported, so kMoveTo appears twice
  // in the expected list.
  MoveToEx(h, 7, 8, &prev);
  EXPECT_EQ(prev.x, 5);
  SetBrushOrgEx(h, 3, 4, &prev);
  // Overwrites the old origin that SetBrushOrgEx just stored in prev, so the 4 checked next is the
  // new value.
  GetBrushOrgEx(h, &prev);
  EXPECT_EQ(prev.y, 4);
  EXPECT_EQ(SetLayout(h, LAYOUT_RTL), 0u);
  EXPECT_EQ(GetLayout(h), LAYOUT_RTL);
  const std::vector<DcChange::Kind> expect = {
      DcChange::kSetBkMode, DcChange::kSetROP2, DcChange::kSetPolyFillMode, DcChange::kSetArcDirection,
      DcChange::kSetTextCharacterExtra, DcChange::kSetTextAlign, DcChange::kSetMiterLimit,
      DcChange::kMoveTo, DcChange::kMoveTo, DcChange::kSetBrushOrg, DcChange::kSetLayout};
  // Compares order as well as content: one entry for each accepted setter, none for refused calls
  // or getters.
  EXPECT_EQ(rec->kinds, expect);
}
