/*
 * Keeps device context state behind Win32-style calls: selected objects, mapping, world transform,
 * drawing modes, and the clip and meta regions. A call that takes a context handle resolves it
 * with FindDc, checks its arguments, edits the context's DcState and, for most changes, reports
 * the change to the context's observer through Tell. Points go from logical to device units
 * through DeviceTransform, while clip and meta regions are held in device units. SaveDC and
 * RestoreDC copy whole states, so whatever replaces the state must also move the bitmap's record
 * of where it is selected.
 */
#include "platform/gdi/dc.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/core/machine_profile.h"
#include "platform/core/muldiv.h"
#include "platform/core/utf.h"
#include "platform/gdi/font.h"
#include "platform/gdi/objects.h"

namespace lw::gdi {

// ---------------------------------------------------------------------------
// Devices

int DeviceCaps::GetCap(int index) const {
  // Answers from the stored fields where the value depends on the device and from constants
  // elsewhere. An unknown index gives 0, the same answer as several known ones, so 0 does not tell
  // a caller that the index was bad.
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return technology;
    case HORZSIZE: return horzSize;
    case VERTSIZE: return vertSize;
    case HORZRES: return horzRes;
    case VERTRES: return vertRes;
    case BITSPIXEL: return bitsPixel;
    case PLANES: return planes;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMMARKERS: return 0;
    case NUMFONTS: return 0;
    // Above 8 bits there is no colour table to count, hence -1; at 8 bits the result is 1 << 8 =
    // 256. The test also keeps the shift from running past the width of an int.
    case NUMCOLORS: return bitsPixel > 8 ? -1 : (1 << bitsPixel);
    case PDEVICESIZE: return 0;
    case CURVECAPS: return 0x1FF;
    case LINECAPS: return 0xFE;
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return 0x7807;
    case CLIPCAPS: return 1;
    case RASTERCAPS:
      // Every device gets the same raster abilities, and only a raster printer adds banding.
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_FLOODFILL | RC_STRETCHDIB |
             (technology == DT_RASPRINTER ? RC_BANDING : 0);
    case ASPECTX: return aspectX;
    case ASPECTY: return aspectY;
    case ASPECTXY: return aspectXY;
    case LOGPIXELSX: return logPixelsX;
    case LOGPIXELSY: return logPixelsY;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    case PHYSICALWIDTH: return physicalWidth;
    case PHYSICALHEIGHT: return physicalHeight;
    case PHYSICALOFFSETX: return physicalOffsetX;
    case PHYSICALOFFSETY: return physicalOffsetY;
    case SCALINGFACTORX: return 0;
    case SCALINGFACTORY: return 0;
    // A refresh rate has meaning only for a display, so a printer reports 0 whatever the field
    // holds.
    case VREFRESH: return technology == DT_RASDISPLAY ? vrefresh : 0;
    case DESKTOPVERTRES: return vertRes;
    case DESKTOPHORZRES: return horzRes;
    case BLTALIGNMENT: return 0;
    case SHADEBLENDCAPS: return 0;
    case COLORMGMTCAPS: return 0;
    default: return 0;
  }
}

// Built anew from the machine profile on each call. Fields not set here, such as the physical page
// and its offsets, keep the defaults of DeviceCaps.
DeviceCaps DisplayCaps() {
  const lw::MachineProfile& p = lw::GetMachineProfile();
  DeviceCaps c;
  c.technology = DT_RASDISPLAY;
  c.horzRes = p.screen_width_px;
  c.vertRes = p.screen_height_px;
  c.horzSize = p.screen_width_mm;
  c.vertSize = p.screen_height_mm;
  c.logPixelsX = p.dpi_x;
  c.logPixelsY = p.dpi_y;
  c.bitsPixel = p.bits_per_pixel;
  return c;
}

namespace {

// Guards the name and the capabilities below, which belong together: the capabilities count only
// while a name is set.
std::mutex g_printerMutex;
std::optional<std::string> g_printerName;
DeviceCaps g_printerCaps;

DeviceCaps DefaultPrinter() {
  // A4 at 600 dpi with 1/6 inch margins.
  DeviceCaps c;
  // The printable area is the page less a 100 pixel margin on each side, so 4960 - 200 = 4760
  // pixels across.
  c.technology = DT_RASPRINTER;
  c.logPixelsX = c.logPixelsY = 600;
  c.physicalWidth = 4960;
  c.physicalHeight = 7016;
  c.physicalOffsetX = c.physicalOffsetY = 100;
  c.horzRes = c.physicalWidth - 200;
  c.vertRes = c.physicalHeight - 200;
  // Pixels to millimetres at 600 dpi: px / 600 * 25.4, written as px * 254 / 6000 to stay in
  // integers. 4760 pixels come to 201.5 mm, stored as 202.
  c.horzSize = MulDiv(c.horzRes, 254, 6000);
  c.vertSize = MulDiv(c.vertRes, 254, 6000);
  c.aspectX = c.aspectY = 600;
  // The diagonal of a 600 by 600 square, 848.5 rounded up.
  c.aspectXY = 849;
  c.bitsPixel = 24;
  return c;
}

}  // namespace

// Passing no name drops the override, and PrinterCaps then ignores the stored capabilities. The
// technology is forced to a raster printer, so a caller may pass capabilities that leave it unset.
void SetTestPrinter(std::optional<std::string> name, const DeviceCaps& caps) {
  std::lock_guard lock(g_printerMutex);
  g_printerName = std::move(name);
  g_printerCaps = caps;
  g_printerCaps.technology = DT_RASPRINTER;
}

// The override wins over the machine profile. With neither there is no printer at all, and
// CreateDCA then opens nothing but the display.
std::optional<std::string> DefaultPrinterName() {
  std::lock_guard lock(g_printerMutex);
  if (g_printerName) return g_printerName;
  if (lw::GetMachineProfile().has_default_printer) return std::string("Default Printer");
  return std::nullopt;
}

// Follows the same override test as DefaultPrinterName, so the name and the capabilities describe
// the same printer.
DeviceCaps PrinterCaps() {
  std::lock_guard lock(g_printerMutex);
  if (g_printerName) return g_printerCaps;
  return DefaultPrinter();
}

// ---------------------------------------------------------------------------
// Transforms

LONG RoundCoord(double v) {
  // Only NaN differs from itself. It must be caught here because it would pass both range checks
  // below and converting it to an integer is undefined.
  if (!(v == v)) return 0;
  // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3, which keeps mirrored coordinates
  // symmetrical.
  double r = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
  // Values outside the 32-bit range stick to the nearest limit, since the cast is undefined for
  // them.
  if (r < -2147483648.0) return std::numeric_limits<LONG>::min();
  if (r > 2147483647.0) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(r);
}

XFORM IdentityXform() { return XFORM{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}; }

// The result applies a first and then b, with points as row vectors. With a scaling by 2 and b
// moving by 10, x = 1 goes to 2 and then 12; swapping the arguments gives 22.
XFORM ComposeXform(const XFORM& a, const XFORM& b) {
  // Widened to double so that the products and sums round once, when they are stored back as
  // float.
  double a11 = a.eM11, a12 = a.eM12, a21 = a.eM21, a22 = a.eM22, adx = a.eDx, ady = a.eDy;
  double b11 = b.eM11, b12 = b.eM12, b21 = b.eM21, b22 = b.eM22, bdx = b.eDx, bdy = b.eDy;
  XFORM c;
  c.eM11 = static_cast<FLOAT>(a11 * b11 + a12 * b21);
  c.eM12 = static_cast<FLOAT>(a11 * b12 + a12 * b22);
  c.eM21 = static_cast<FLOAT>(a21 * b11 + a22 * b21);
  c.eM22 = static_cast<FLOAT>(a21 * b12 + a22 * b22);
  c.eDx = static_cast<FLOAT>(adx * b11 + ady * b21 + bdx);
  c.eDy = static_cast<FLOAT>(adx * b12 + ady * b22 + bdy);
  return c;
}

// Returns false and leaves the output alone when the determinant is zero or not finite.
bool InvertXform(const XFORM& m, XFORM* out) {
  double det = double(m.eM11) * m.eM22 - double(m.eM12) * m.eM21;
  if (det == 0.0 || !std::isfinite(det)) return false;
  // Filled in a local first, so out may point at the matrix being inverted.
  XFORM r;
  r.eM11 = static_cast<FLOAT>(m.eM22 / det);
  r.eM12 = static_cast<FLOAT>(-m.eM12 / det);
  r.eM21 = static_cast<FLOAT>(-m.eM21 / det);
  r.eM22 = static_cast<FLOAT>(m.eM11 / det);
  r.eDx = static_cast<FLOAT>((double(m.eM21) * m.eDy - double(m.eM22) * m.eDx) / det);
  r.eDy = static_cast<FLOAT>((double(m.eM12) * m.eDx - double(m.eM11) * m.eDy) / det);
  *out = r;
  return true;
}

// Compares exactly, without a tolerance: a transform that was rotated and turned back with a
// rounding residue does not count as the identity.
bool IsIdentityXform(const XFORM& m) {
  return m.eM11 == 1.0f && m.eM12 == 0.0f && m.eM21 == 0.0f && m.eM22 == 1.0f && m.eDx == 0.0f && m.eDy == 0.0f;
}

namespace {

// The same test as in InvertXform, for callers that only need to refuse a matrix. An infinite or
// NaN determinant counts as singular too.
bool Singular(const XFORM& m) {
  double det = double(m.eM11) * m.eM22 - double(m.eM12) * m.eM21;
  return det == 0.0 || !std::isfinite(det);
}

// World-then-page transform of a context in double precision, for mapping
// points (the XFORM form rounds to float).
struct Affine {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
  void Apply(double x, double y, double* ox, double* oy) const {
    *ox = x * m11 + y * m21 + dx;
    *oy = x * m12 + y * m22 + dy;
  }
  // The output must be a different object from this one, because its members are written while
  // ours are still being read.
  bool Invert(Affine* out) const {
    double det = m11 * m22 - m12 * m21;
    if (det == 0.0 || !std::isfinite(det)) return false;
    out->m11 = m22 / det;
    out->m12 = -m12 / det;
    out->m21 = -m21 / det;
    out->m22 = m11 / det;
    out->dx = (m21 * dy - m22 * dx) / det;
    out->dy = (m12 * dx - m11 * dy) / det;
    return true;
  }
  // True when x and y do not mix, so an upright rectangle stays upright and two opposite corners
  // are enough to map it.
  bool Axial() const { return m12 == 0.0 && m21 == 0.0; }
};

// Folds the world transform and the window-to-viewport mapping into one matrix. With window origin
// 100, viewport origin 10 and a scale of 1/2, the offset is 10 - 50 = -40, so x = 140 maps to 70 -
// 40 = 30. Window extents must not be zero; the extent setters refuse zero for that reason.
Affine DeviceTransform(const DcState& s) {
  const XFORM& w = s.world;
  double sx = double(s.viewportExt.cx) / s.windowExt.cx, sy = double(s.viewportExt.cy) / s.windowExt.cy;
  double tx = s.viewportOrg.x - s.windowOrg.x * sx, ty = s.viewportOrg.y - s.windowOrg.y * sy;
  Affine a;
  a.m11 = w.eM11 * sx;
  a.m12 = w.eM12 * sy;
  a.m21 = w.eM21 * sx;
  a.m22 = w.eM22 * sy;
  a.dx = w.eDx * sx + tx;
  a.dy = w.eDy * sy + ty;
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------
// Device contexts

DcObject::~DcObject() {
  // The bitmap can outlive the context, and a leftover selection mark would make SelectObject
  // refuse it everywhere else.
  if (auto* bm = state.bitmap.as<BitmapObject>())
    if (bm->selectedInto) bm->selectedInto = nullptr;
}

// A memory context is as large as its selected bitmap, so its size changes with each selection;
// other contexts use the device resolution.
SIZE DcObject::SurfaceSize() const {
  if (type_ == OBJ_MEMDC) {
    if (auto* bm = state.bitmap.as<BitmapObject>()) return SIZE{bm->width, bm->height};
    return SIZE{1, 1};
  }
  return SIZE{caps.horzRes, caps.vertRes};
}

// The page half of DeviceTransform in float form, for callers that need an XFORM. The two must
// stay in step if the mapping formula changes.
XFORM DcObject::PageXform() const {
  double sx = double(state.viewportExt.cx) / state.windowExt.cx;
  double sy = double(state.viewportExt.cy) / state.windowExt.cy;
  XFORM p;
  p.eM11 = static_cast<FLOAT>(sx);
  p.eM12 = 0.0f;
  p.eM21 = 0.0f;
  p.eM22 = static_cast<FLOAT>(sy);
  p.eDx = static_cast<FLOAT>(state.viewportOrg.x - state.windowOrg.x * sx);
  p.eDy = static_cast<FLOAT>(state.viewportOrg.y - state.windowOrg.y * sy);
  return p;
}

// World first, then page; the order matters once the world transform holds a translation or
// rotation.
XFORM DcObject::FullXform() const { return ComposeXform(state.world, PageXform()); }

// Gives the device length of one logical unit along each axis, without sign. For a quarter turn
// (eM11 = 0, eM12 = 1) with page scales 2 and 3, the x unit lands on the device's y axis and sx is
// 3.
void DcObject::UnitScales(double* sx, double* sy) const {
  // Computed in double precision from both transforms.
  const XFORM& w = state.world;
  double px = double(state.viewportExt.cx) / state.windowExt.cx;
  double py = double(state.viewportExt.cy) / state.windowExt.cy;
  *sx = std::hypot(w.eM11 * px, w.eM12 * py);
  *sy = std::hypot(w.eM21 * px, w.eM22 * py);
}

void ResetForTests() {
  ResetFontsForTests();
  SetTestPrinter(std::nullopt);
}

// Returns null for an unknown handle and for one that names another kind of object, so one null
// test in a caller covers both. The type check is what makes the static cast valid.
std::shared_ptr<DcObject> FindDc(HDC dc) {
  auto obj = GdiTable::Find(dc);
  if (!obj) return nullptr;
  switch (obj->Type()) {
    case OBJ_DC: case OBJ_MEMDC: case OBJ_METADC: case OBJ_ENHMETADC:
      return std::static_pointer_cast<DcObject>(obj);
    default:
      return nullptr;
  }
}

namespace {

// Pairs a stock handle with its object, as a context needs both: the handle to return to callers
// and the object to use.
ObjectRef StockRef(int index) {
  HGDIOBJ h = GdiTable::Stock(index);
  return ObjectRef(h, GdiTable::Find(h));
}

}  // namespace

// Fills every slot that SelectObject and SelectPalette can replace, so the first selection already
// has a previous handle to return. Memory contexts start with the default bitmap, other contexts
// with the screen surface.
HDC CreateDcOfType(DWORD type, const DeviceCaps& caps) {
  auto dc = std::make_shared<DcObject>(type, caps);
  dc->state.pen = StockRef(BLACK_PEN);
  dc->state.brush = StockRef(WHITE_BRUSH);
  dc->state.font = StockRef(SYSTEM_FONT);
  dc->state.palette = StockRef(DEFAULT_PALETTE);
  dc->state.bitmap = StockRef(type == OBJ_MEMDC ? GdiTable::kDefaultBitmap : GdiTable::kScreenSurface);
  return static_cast<HDC>(GdiTable::Insert(dc));
}

}  // namespace lw::gdi

// ---------------------------------------------------------------------------
// Win32 calls

using namespace lw::gdi;

namespace {

// Notifies the context's observer of a change.
void Tell(const std::shared_ptr<DcObject>& d, HDC h, DcChange c) {
  if (d->observer) d->observer->OnChange(h, c);
}

// Clears the whole record first, so that fields a given kind does not use read as zero. Object,
// value and transform payloads are added by the caller.
DcChange Change(DcChange::Kind k, int a = 0, int b = 0, int c = 0, int dd = 0) {
  DcChange ch{};
  ch.kind = k;
  ch.a = a;
  ch.b = b;
  ch.c = c;
  ch.d = dd;
  return ch;
}

// Stock bitmaps are left unmarked because many contexts hold the same one at once, while the mark
// has room for a single context.
void MarkSelected(BitmapObject* bm, HDC dc) {
  if (bm && !bm->IsStock()) bm->selectedInto = dc;
}

// After the state's bitmap changed (selection or restore), fix the
// bitmaps' record of where they are selected.
void MoveBitmapSelection(HDC dc, const ObjectRef& oldBm, const ObjectRef& newBm) {
  // Reselecting the same bitmap must not clear its mark. Otherwise the old bitmap is released only
  // if this context holds it, and the new one is then marked.
  if (oldBm.get() == newBm.get()) return;
  if (auto* o = oldBm.as<BitmapObject>())
    if (o->selectedInto == dc) o->selectedInto = nullptr;
  MarkSelected(newBm.as<BitmapObject>(), dc);
}

// ISOTROPIC: shrink one viewport extent so that a logical unit has the same
// physical size in x and y.
void AdjustIsotropic(DcObject& d) {
  // Call it after either extent changes. It compares the physical size of a logical unit on both
  // axes and reduces the larger by shrinking its viewport extent. At 0.2 mm per pixel, a 100 by
  // 100 window with a 200 by 100 viewport gives 0.4 and 0.2 mm, so the viewport becomes 100 by
  // 100. Window extents are never touched, and an earlier shrink is not undone.
  DcState& s = d.state;
  if (s.mapMode != MM_ISOTROPIC) return;
  const DeviceCaps& c = d.caps;
  if (s.windowExt.cx == 0 || s.windowExt.cy == 0 || c.horzRes == 0 || c.vertRes == 0) return;
  double xdim = std::fabs(double(s.viewportExt.cx) * c.horzSize / (double(s.windowExt.cx) * c.horzRes));
  double ydim = std::fabs(double(s.viewportExt.cy) * c.vertSize / (double(s.windowExt.cy) * c.vertRes));
  if (xdim == 0.0 || ydim == 0.0) return;
  if (xdim > ydim) {
    LONG v = RoundCoord(std::fabs(double(s.viewportExt.cx)) * ydim / xdim);
    // Rounding may reach 0, which would make the mapping impossible to invert; one pixel is the
    // floor. The sign is put back afterwards because it holds the axis direction.
    if (v == 0) v = 1;
    s.viewportExt.cx = s.viewportExt.cx < 0 ? -v : v;
  } else if (ydim > xdim) {
    LONG v = RoundCoord(std::fabs(double(s.viewportExt.cy)) * xdim / ydim);
    if (v == 0) v = 1;
    s.viewportExt.cy = s.viewportExt.cy < 0 ? -v : v;
  }
}

// Sums in 64 bits and saturates: 2147483647 + 1 stays at 2147483647 instead of overflowing.
int AddClamped(LONG a, int b) {
  int64_t v = int64_t{a} + b;
  return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// In these modes only SetMapMode decides the extents; the extent setters report success and change
// nothing.
bool FixedMode(int mode) { return mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC; }

lw::gdi::Region SurfaceRegion(const DcObject& d) {
  SIZE s = d.SurfaceSize();
  return lw::gdi::Region::FromRect(0, 0, s.cx, s.cy);
}

// The clip region, or the whole surface when there is none.
lw::gdi::Region CurrentClip(const DcObject& d) { return d.state.clip ? *d.state.clip : SurfaceRegion(d); }

// What can be drawn: surface, clip and meta region together.
lw::gdi::Region VisibleRegion(const DcObject& d) {
  // Differs from CurrentClip in that a clip region reaching beyond the surface is cut back to it,
  // and the meta region counts as well.
  lw::gdi::Region r = SurfaceRegion(d), t;
  if (d.state.clip) {
    lw::gdi::Region::Combine(r, *d.state.clip, RGN_AND, &t);
    r = t;
  }
  if (d.state.meta) {
    lw::gdi::Region::Combine(r, *d.state.meta, RGN_AND, &t);
    r = t;
  }
  return r;
}

// A logical rectangle in device coordinates (the bounding box of its mapped
// corners).
RECT LogicalRectToDevice(const DcObject& d, int l, int t, int r, int b) {
  // All four corners are needed: a rotation can put any of them at an extreme. Taking the minimum
  // and maximum also orders the edges when an axis is flipped, so y from 0 to 10 under a scale of
  // -1 becomes -10 to 0.
  Affine m = DeviceTransform(d.state);
  double xs[4], ys[4];
  m.Apply(l, t, &xs[0], &ys[0]);
  m.Apply(r, t, &xs[1], &ys[1]);
  m.Apply(l, b, &xs[2], &ys[2]);
  m.Apply(r, b, &xs[3], &ys[3]);
  return RECT{RoundCoord(*std::min_element(xs, xs + 4)), RoundCoord(*std::min_element(ys, ys + 4)),
              RoundCoord(*std::max_element(xs, xs + 4)), RoundCoord(*std::max_element(ys, ys + 4))};
}

}  // namespace

HDC CreateDCA(const char* driver, const char* device, const char*, const DEVMODEA*) {
  // Whole-string match that ignores case. A null string matches nothing, and both strings must end
  // together, so "DISP" does not pass for "DISPLAY".
  auto is = [](const char* s, const char* v) {
    if (!s) return false;
    for (; *s && *v; ++s, ++v)
      if (std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*v))) return false;
    return *s == 0 && *v == 0;
  };
  if (is(driver, "DISPLAY") || (!driver && is(device, "DISPLAY"))) return CreateDcOfType(OBJ_DC, DisplayCaps());
  std::optional<std::string> printer = DefaultPrinterName();
  // Unlike the display name, the printer name must match exactly, case included. The driver name
  // plays no part for a printer.
  if (printer && device && *printer == device) return CreateDcOfType(OBJ_DC, PrinterCaps());
  return nullptr;
}

HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* output, const void*) {
  // Keeps a null pointer apart from an empty string, because CreateDCA treats a missing driver
  // differently from one that is given.
  auto narrow = [](const char16_t* s) -> std::optional<std::string> {
    if (!s) return std::nullopt;
    std::u16string w;
    while (*s) w.push_back(*s++);
    return lw::utf16_to_utf8(w);
  };
  // These own the converted strings whose c_str pointers are passed below, so they must live until
  // CreateDCA returns.
  auto a = narrow(driver), b = narrow(device), c = narrow(output);
  return CreateDCA(a ? a->c_str() : nullptr, b ? b->c_str() : nullptr, c ? c->c_str() : nullptr, nullptr);
}

HDC CreateICA(const char* driver, const char* device, const char* output, const DEVMODEA* mode) {
  return CreateDCA(driver, device, output, mode);
}

HDC GetDC(HWND) { return CreateDcOfType(OBJ_DC, DisplayCaps()); }
HDC GetWindowDC(HWND) { return CreateDcOfType(OBJ_DC, DisplayCaps()); }
// GetDC makes a new context on each call, so releasing one has to delete it or it would stay in
// the handle table.
int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

// A null handle means compatible with the display, but a handle that is not a context fails. Only
// the capabilities are taken over; selections and mapping start from the defaults.
HDC CreateCompatibleDC(HDC dc) {
  DeviceCaps caps = DisplayCaps();
  if (dc) {
    auto d = FindDc(dc);
    if (!d) return nullptr;
    caps = d->caps;
  }
  return CreateDcOfType(OBJ_MEMDC, caps);
}

BOOL DeleteDC(HDC dc) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  // Done here as well as in the destructor, since another reference may keep the context object
  // alive after its handle is gone, and the bitmap should be free for other contexts at once.
  if (auto* bm = d->state.bitmap.as<BitmapObject>())
    if (bm->selectedInto == dc) bm->selectedInto = nullptr;
  // Dropped before the removal so that this local reference does not keep the context alive past
  // it.
  d.reset();
  return GdiTable::Remove(dc) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC dc, int index) {
  auto d = FindDc(dc);
  if (!d) return 0;
  if (index == BITSPIXEL && d->IsMemoryDc()) {
    // A memory context keeps the device's depth; its surface may differ.
    return d->caps.bitsPixel;
  }
  return d->caps.GetCap(index);
}

// Describes one monitor whose virtual screen starts at 0,0 and has the size of the screen itself.
// Unknown indexes give 0.
int GetSystemMetrics(int index) {
  DeviceCaps c = DisplayCaps();
  switch (index) {
    case SM_CXSCREEN: case SM_CXVIRTUALSCREEN: return c.horzRes;
    case SM_CYSCREEN: case SM_CYVIRTUALSCREEN: return c.vertRes;
    case SM_CXFULLSCREEN: return c.horzRes;
    case SM_CYFULLSCREEN: return c.vertRes - 63;  // less the caption and the task bar
    case SM_XVIRTUALSCREEN: case SM_YVIRTUALSCREEN: return 0;
    case SM_CXVSCROLL: case SM_CYHSCROLL: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXICON: case SM_CYICON: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CMONITORS: return 1;
    default: return 0;
  }
}

// Puts the object in the slot for its type and returns the handle it replaces. Null means failure
// and leaves the state as it was. Palettes fall to the default branch and must go through
// SelectPalette.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ h) {
  auto d = FindDc(dc);
  auto obj = GdiTable::Find(h);
  if (!d || !obj) return nullptr;
  DcState& s = d->state;
  HGDIOBJ prev = nullptr;
  switch (obj->Type()) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
      prev = s.pen.handle();
      s.pen = ObjectRef(h, obj);
      break;
    case OBJ_BRUSH:
      prev = s.brush.handle();
      s.brush = ObjectRef(h, obj);
      break;
    case OBJ_FONT:
      prev = s.font.handle();
      s.font = ObjectRef(h, obj);
      break;
    case OBJ_BITMAP: {
      if (!d->IsMemoryDc()) return nullptr;
      auto* bm = static_cast<BitmapObject*>(obj.get());
      // A bitmap can be selected into one context at a time; selecting it again into the context
      // that already holds it is allowed.
      if (bm->selectedInto && bm->selectedInto != dc) return nullptr;
      if (bm->dibSection == false && bm->rgb.empty() && bm->mono.empty()) return nullptr;  // the display surface
      prev = s.bitmap.handle();
      // Copied before the slot is overwritten, so that the old bitmap can still be reached to
      // clear its mark.
      ObjectRef old = s.bitmap;
      s.bitmap = ObjectRef(h, obj);
      MoveBitmapSelection(dc, old, s.bitmap);
      break;
    }
    case OBJ_REGION: {
      // A region becomes the clip region and the result is its complexity cast to a handle, not a
      // previous object. It returns directly because ExtSelectClipRgn has already told the
      // observer.
      int r = ExtSelectClipRgn(dc, static_cast<HRGN>(h), RGN_COPY);
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
    }
    default:
      return nullptr;
  }
  DcChange c = Change(DcChange::kSelectObject);
  c.object = h;
  Tell(d, dc, c);
  return prev;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto d = FindDc(dc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_PEN: case OBJ_EXTPEN: return d->state.pen.handle();
    case OBJ_BRUSH: return d->state.brush.handle();
    case OBJ_FONT: return d->state.font.handle();
    case OBJ_PAL: return d->state.palette.handle();
    case OBJ_BITMAP: return d->state.bitmap.handle();
    case OBJ_COLORSPACE: return d->state.colorSpace.handle();
    default: return nullptr;
  }
}

HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL) {
  auto d = FindDc(dc);
  auto p = GdiTable::Find(pal, OBJ_PAL);
  if (!d || !p) return nullptr;
  HGDIOBJ prev = d->state.palette.handle();
  d->state.palette = ObjectRef(pal, p);
  DcChange c = Change(DcChange::kSelectPalette);
  c.object = pal;
  Tell(d, dc, c);
  return static_cast<HPALETTE>(prev);
}

// Returns the number of entries of a selected palette and 0 for a stock one; the observer is told
// in both cases.
UINT RealizePalette(HDC dc) {
  auto d = FindDc(dc);
  if (!d) return GDI_ERROR;
  Tell(d, dc, Change(DcChange::kRealizePalette));
  auto* p = d->state.palette.as<PaletteObject>();
  return p && !p->IsStock() ? static_cast<UINT>(p->entries.size()) : 0;
}

HCOLORSPACE SetColorSpace(HDC dc, HCOLORSPACE cs) {
  auto d = FindDc(dc);
  auto o = GdiTable::Find(cs, OBJ_COLORSPACE);
  if (!d || !o) return nullptr;
  HGDIOBJ prev = d->state.colorSpace.handle();
  d->state.colorSpace = ObjectRef(cs, o);
  DcChange c = Change(DcChange::kSetColorSpace);
  c.object = cs;
  Tell(d, dc, c);
  // A context may have had no colour space so far. Returning the new handle then keeps null for
  // failure alone.
  return prev ? prev : cs;
}

HCOLORSPACE GetColorSpace(HDC dc) {
  auto d = FindDc(dc);
  return d ? d->state.colorSpace.handle() : nullptr;
}

// The result is the new depth, which is also the 1-based level that RestoreDC accepts for this
// copy.
int SaveDC(HDC dc) {
  auto d = FindDc(dc);
  if (!d) return 0;
  d->saved.push_back(d->state);
  Tell(d, dc, Change(DcChange::kSaveDC));
  return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  auto d = FindDc(dc);
  if (!d || saved == 0) return FALSE;
  int depth = static_cast<int>(d->saved.size());
  // Positive numbers name a level, negative ones count back from the top. At depth 3, -1 is level
  // 3 and -3 is level 1.
  int level = saved > 0 ? saved : depth + saved + 1;
  if (level < 1 || level > depth) return FALSE;
  ObjectRef oldBm = d->state.bitmap;
  // Copy the level out before the resize destroys it. The resize also discards the levels above:
  // restoring level 2 of 3 leaves a depth of 1.
  d->state = d->saved[static_cast<size_t>(level - 1)];
  d->saved.resize(static_cast<size_t>(level - 1));
  // Needs the old reference taken above and the state already restored, because it moves the
  // selection mark from one bitmap to the other.
  MoveBitmapSelection(dc, oldBm, d->state.bitmap);
  // Passes on the number as the caller gave it, so a relative restore stays relative for the
  // observer.
  Tell(d, dc, Change(DcChange::kRestoreDC, saved));
  return TRUE;
}

int SetMapMode(HDC dc, int mode) {
  auto d = FindDc(dc);
  if (!d || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  DcState& s = d->state;
  int prev = s.mapMode;
  // Setting the current mode again is a no-op and is not reported. MM_TEXT goes through regardless
  // and resets both extents to 1.
  if (mode == prev && mode != MM_TEXT) return prev;
  const DeviceCaps& c = d->caps;
  // The negative height makes y grow upwards in the metric, English and twip modes.
  SIZE vpMetric{c.horzRes, -c.vertRes};
  switch (mode) {
    case MM_TEXT:
      s.windowExt = {1, 1};
      s.viewportExt = {1, 1};
      break;
    case MM_LOMETRIC:
    case MM_ISOTROPIC:
      // Window extents are the device size in logical units, here tenths of a millimetre. On a
      // device 500 mm and 1920 pixels wide, 100 units map to 100 * 1920 / 5000 = 38.4 pixels.
      // MM_ISOTROPIC only starts from this scale, as its extents can be changed later.
      s.windowExt = {c.horzSize * 10, c.vertSize * 10};
      s.viewportExt = vpMetric;
      break;
    case MM_HIMETRIC:
      s.windowExt = {c.horzSize * 100, c.vertSize * 100};
      s.viewportExt = vpMetric;
      break;
    case MM_LOENGLISH:
      s.windowExt = {MulDiv(c.horzSize, 1000, 254), MulDiv(c.vertSize, 1000, 254)};
      s.viewportExt = vpMetric;
      break;
    case MM_HIENGLISH:
      s.windowExt = {MulDiv(c.horzSize, 10000, 254), MulDiv(c.vertSize, 10000, 254)};
      s.viewportExt = vpMetric;
      break;
    case MM_TWIPS:
      // 1440 twips to the inch of 25.4 mm, written as 14400 / 254 to stay in integers.
      s.windowExt = {MulDiv(c.horzSize, 14400, 254), MulDiv(c.vertSize, 14400, 254)};
      s.viewportExt = vpMetric;
      break;
    // Keeps the extents of the previous mode as the starting point.
    case MM_ANISOTROPIC:
      break;
  }
  s.mapMode = mode;
  Tell(d, dc, Change(DcChange::kSetMapMode, mode));
  return prev;
}

int GetMapMode(HDC dc) {
  auto d = FindDc(dc);
  return d ? d->state.mapMode : 0;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (old) *old = d->state.windowOrg;
  d->state.windowOrg = {x, y};
  Tell(d, dc, Change(DcChange::kSetWindowOrg, x, y));
  return TRUE;
}

BOOL GetWindowOrgEx(HDC dc, POINT* pt) {
  auto d = FindDc(dc);
  if (!d || !pt) return FALSE;
  *pt = d->state.windowOrg;
  return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (old) *old = d->state.viewportOrg;
  d->state.viewportOrg = {x, y};
  Tell(d, dc, Change(DcChange::kSetViewportOrg, x, y));
  return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* pt) {
  auto d = FindDc(dc);
  if (!d || !pt) return FALSE;
  *pt = d->state.viewportOrg;
  return TRUE;
}

BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  POINT o = d->state.windowOrg;
  // Goes through the setter, so the observer sees an origin change with the resulting position and
  // not the offset.
  return SetWindowOrgEx(dc, AddClamped(o.x, dx), AddClamped(o.y, dy), old);
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  POINT o = d->state.viewportOrg;
  return SetViewportOrgEx(dc, AddClamped(o.x, dx), AddClamped(o.y, dy), old);
}

// The old extents are stored before any check on the mode or the values, so a caller gets them
// even when the call changes nothing.
BOOL SetWindowExtEx(HDC dc, int cx, int cy, SIZE* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (old) *old = d->state.windowExt;
  if (FixedMode(d->state.mapMode)) return TRUE;  // fixed modes ignore extents
  if (cx == 0 || cy == 0) return FALSE;
  d->state.windowExt = {cx, cy};
  // Under MM_ISOTROPIC this shrinks the viewport to suit the new window. Set the window extents
  // before the viewport extents, or the viewport is fitted to the old window first and the loss
  // stays.
  AdjustIsotropic(*d);
  Tell(d, dc, Change(DcChange::kSetWindowExt, cx, cy));
  return TRUE;
}

BOOL GetWindowExtEx(HDC dc, SIZE* sz) {
  auto d = FindDc(dc);
  if (!d || !sz) return FALSE;
  *sz = d->state.windowExt;
  return TRUE;
}

BOOL SetViewportExtEx(HDC dc, int cx, int cy, SIZE* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (old) *old = d->state.viewportExt;
  if (FixedMode(d->state.mapMode)) return TRUE;
  if (cx == 0 || cy == 0) return FALSE;
  d->state.viewportExt = {cx, cy};
  AdjustIsotropic(*d);
  // Reports the extents as requested. What the context holds may be smaller after the isotropic
  // adjustment.
  Tell(d, dc, Change(DcChange::kSetViewportExt, cx, cy));
  return TRUE;
}

BOOL GetViewportExtEx(HDC dc, SIZE* sz) {
  auto d = FindDc(dc);
  if (!d || !sz) return FALSE;
  *sz = d->state.viewportExt;
  return TRUE;
}

namespace {

BOOL ScaleExt(HDC dc, bool window, int xNum, int xDenom, int yNum, int yDenom, SIZE* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  SIZE& ext = window ? d->state.windowExt : d->state.viewportExt;
  if (old) *old = ext;
  if (FixedMode(d->state.mapMode)) return TRUE;
  if (xDenom == 0 || yDenom == 0) return FALSE;
  // The product is formed in 64 bits and the division drops the fraction: 100 * 3 / 2 is 150, but
  // 1 * 1 / 2 is 0 and is refused below, because a zero extent has no usable scale.
  int64_t cx = int64_t(ext.cx) * xNum / xDenom;
  int64_t cy = int64_t(ext.cy) * yNum / yDenom;
  if (cx == 0 || cy == 0 || cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) return FALSE;
  ext = {static_cast<LONG>(cx), static_cast<LONG>(cy)};
  AdjustIsotropic(*d);
  // The observer receives the factors, not the resulting extents.
  Tell(d, dc, Change(window ? DcChange::kScaleWindowExt : DcChange::kScaleViewportExt, xNum, xDenom, yNum, yDenom));
  return TRUE;
}

}  // namespace

BOOL ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, SIZE* old) {
  return ScaleExt(dc, true, xNum, xDenom, yNum, yDenom, old);
}

BOOL ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, SIZE* old) {
  return ScaleExt(dc, false, xNum, xDenom, yNum, yDenom, old);
}

int SetGraphicsMode(HDC dc, int mode) {
  auto d = FindDc(dc);
  if (!d || (mode != GM_COMPATIBLE && mode != GM_ADVANCED)) return 0;
  int prev = d->state.graphicsMode;
  // Going back to compatible mode needs the identity world transform.
  if (mode == GM_COMPATIBLE && !IsIdentityXform(d->state.world)) return 0;
  d->state.graphicsMode = mode;
  Tell(d, dc, Change(DcChange::kSetGraphicsMode, mode));
  return prev;
}

int GetGraphicsMode(HDC dc) {
  auto d = FindDc(dc);
  return d ? d->state.graphicsMode : 0;
}

BOOL SetWorldTransform(HDC dc, const XFORM* xf) {
  auto d = FindDc(dc);
  // Needs advanced graphics mode. Singular matrices are refused because DPtoLP and GetClipBox have
  // to invert the mapping.
  if (!d || !xf || d->state.graphicsMode != GM_ADVANCED || Singular(*xf)) return FALSE;
  d->state.world = *xf;
  DcChange c = Change(DcChange::kSetWorldTransform);
  c.xform = *xf;
  Tell(d, dc, c);
  return TRUE;
}

BOOL GetWorldTransform(HDC dc, XFORM* xf) {
  auto d = FindDc(dc);
  if (!d || !xf) return FALSE;
  *xf = d->state.world;
  return TRUE;
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* xf, DWORD mode) {
  auto d = FindDc(dc);
  if (!d || d->state.graphicsMode != GM_ADVANCED) return FALSE;
  XFORM result;
  switch (mode) {
    case MWT_IDENTITY: result = IdentityXform(); break;
    case MWT_LEFTMULTIPLY:
      if (!xf) return FALSE;
      // Left means that the new matrix acts before the current one, right that it acts after. With
      // a world scale of 2 and a move by 10, x = 1 ends at 22 for left and at 12 for right.
      result = ComposeXform(*xf, d->state.world);
      break;
    case MWT_RIGHTMULTIPLY:
      if (!xf) return FALSE;
      result = ComposeXform(d->state.world, *xf);
      break;
    case MWT_SET:
      if (!xf) return FALSE;
      result = *xf;
      break;
    default: return FALSE;
  }
  // The result is tested and not the input, since a product can overflow or vanish even when both
  // factors are invertible.
  if (Singular(result)) return FALSE;
  d->state.world = result;
  DcChange c = Change(DcChange::kModifyWorldTransform);
  // The observer gets the mode and the matrix passed in, not the combined result, and has to
  // combine them itself.
  c.value = mode;
  if (xf) c.xform = *xf;
  Tell(d, dc, c);
  return TRUE;
}

BOOL CombineTransform(XFORM* out, const XFORM* a, const XFORM* b) {
  if (!out || !a || !b) return FALSE;
  *out = ComposeXform(*a, *b);
  return TRUE;
}

// Converts in place with one matrix for the whole array. A count of 0 succeeds, even with a null
// array.
BOOL LPtoDP(HDC dc, POINT* pts, int count) {
  auto d = FindDc(dc);
  if (!d || count < 0 || (count > 0 && !pts)) return FALSE;
  Affine m = DeviceTransform(d->state);
  for (int i = 0; i < count; ++i) {
    double x, y;
    m.Apply(pts[i].x, pts[i].y, &x, &y);
    pts[i] = {RoundCoord(x), RoundCoord(y)};
  }
  return TRUE;
}

// The inverse is found before any point is touched, so a failure leaves the array as it was.
// Rounding means that a round trip need not be exact: at a scale of 1/2, 3 maps to 1.5, is stored
// as 2 and comes back as 4.
BOOL DPtoLP(HDC dc, POINT* pts, int count) {
  auto d = FindDc(dc);
  if (!d || count < 0 || (count > 0 && !pts)) return FALSE;
  Affine inv;
  if (!DeviceTransform(d->state).Invert(&inv)) return FALSE;
  for (int i = 0; i < count; ++i) {
    double x, y;
    inv.Apply(pts[i].x, pts[i].y, &x, &y);
    pts[i] = {RoundCoord(x), RoundCoord(y)};
  }
  return TRUE;
}

// Simple state: each setter returns the previous value (the bad value for a
// bad context or a refused value) and tells the observer.
namespace {

// The field is chosen by member pointer, and valid decides whether the value is accepted. A
// refused value changes nothing and is not reported. The new value travels in both value and a, so
// an observer can read it unsigned or signed.
template <typename T, typename Valid>
T SetField(HDC dc, T v, T DcState::*field, DcChange::Kind kind, T bad, Valid valid) {
  auto d = FindDc(dc);
  if (!d || !valid(v)) return bad;
  T prev = d->state.*field;
  d->state.*field = v;
  DcChange c = Change(kind);
  c.value = static_cast<DWORD>(v);
  c.a = static_cast<int>(v);
  Tell(d, dc, c);
  return prev;
}

template <typename T>
T GetField(HDC dc, T DcState::*field, T bad) {
  auto d = FindDc(dc);
  return d ? d->state.*field : bad;
}

// The check for settings that take every value, such as colours and alignment flags.
template <typename T>
bool Any(T) {
  return true;
}

// Failure value for the character spacing, where 0 and small negative numbers are ordinary
// settings and cannot signal an error.
constexpr int kBadExtra = static_cast<int>(0x80000000u);

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF c) { return SetField(dc, c, &DcState::textColor, DcChange::kSetTextColor, CLR_INVALID, Any<COLORREF>); }
COLORREF GetTextColor(HDC dc) { return GetField(dc, &DcState::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF c) { return SetField(dc, c, &DcState::bkColor, DcChange::kSetBkColor, CLR_INVALID, Any<COLORREF>); }
COLORREF GetBkColor(HDC dc) { return GetField(dc, &DcState::bkColor, CLR_INVALID); }
int SetBkMode(HDC dc, int mode) {
  return SetField(dc, mode, &DcState::bkMode, DcChange::kSetBkMode, 0, [](int v) { return v == TRANSPARENT || v == OPAQUE; });
}
int GetBkMode(HDC dc) { return GetField(dc, &DcState::bkMode, 0); }
UINT SetTextAlign(HDC dc, UINT align) { return SetField(dc, align, &DcState::textAlign, DcChange::kSetTextAlign, GDI_ERROR, Any<UINT>); }
UINT GetTextAlign(HDC dc) { return GetField(dc, &DcState::textAlign, GDI_ERROR); }
int SetTextCharacterExtra(HDC dc, int extra) {
  return SetField(dc, extra, &DcState::charExtra, DcChange::kSetTextCharacterExtra, kBadExtra, Any<int>);
}
int GetTextCharacterExtra(HDC dc) { return GetField(dc, &DcState::charExtra, kBadExtra); }
int SetROP2(HDC dc, int rop) {
  return SetField(dc, rop, &DcState::rop2, DcChange::kSetROP2, 0, [](int v) { return v >= R2_BLACK && v <= R2_WHITE; });
}
int GetROP2(HDC dc) { return GetField(dc, &DcState::rop2, 0); }
int SetPolyFillMode(HDC dc, int mode) {
  return SetField(dc, mode, &DcState::polyFillMode, DcChange::kSetPolyFillMode, 0,
                  [](int v) { return v == ALTERNATE || v == WINDING; });
}
int GetPolyFillMode(HDC dc) { return GetField(dc, &DcState::polyFillMode, 0); }
int SetStretchBltMode(HDC dc, int mode) {
  return SetField(dc, mode, &DcState::stretchBltMode, DcChange::kSetStretchBltMode, 0,
                  [](int v) { return v >= BLACKONWHITE && v <= HALFTONE; });
}
int GetStretchBltMode(HDC dc) { return GetField(dc, &DcState::stretchBltMode, 0); }
int SetArcDirection(HDC dc, int dir) {
  return SetField(dc, dir, &DcState::arcDirection, DcChange::kSetArcDirection, 0,
                  [](int v) { return v == AD_COUNTERCLOCKWISE || v == AD_CLOCKWISE; });
}
int GetArcDirection(HDC dc) { return GetField(dc, &DcState::arcDirection, 0); }
DWORD SetLayout(HDC dc, DWORD layout) { return SetField(dc, layout, &DcState::layout, DcChange::kSetLayout, GDI_ERROR, Any<DWORD>); }
DWORD GetLayout(HDC dc) { return GetField(dc, &DcState::layout, GDI_ERROR); }
// The DC pen and brush colours are not metafile state; nobody is told.
COLORREF SetDCPenColor(HDC dc, COLORREF c) {
  auto d = FindDc(dc);
  if (!d) return CLR_INVALID;
  return std::exchange(d->state.dcPenColor, c);
}
COLORREF GetDCPenColor(HDC dc) { return GetField(dc, &DcState::dcPenColor, CLR_INVALID); }
COLORREF SetDCBrushColor(HDC dc, COLORREF c) {
  auto d = FindDc(dc);
  if (!d) return CLR_INVALID;
  return std::exchange(d->state.dcBrushColor, c);
}
COLORREF GetDCBrushColor(HDC dc) { return GetField(dc, &DcState::dcBrushColor, CLR_INVALID); }

DWORD SetMapperFlags(HDC dc, DWORD flags) {
  auto d = FindDc(dc);
  if (!d) return GDI_ERROR;
  DWORD prev = d->state.mapperFlags;
  d->state.mapperFlags = flags;
  DcChange c = Change(DcChange::kSetMapperFlags);
  // Only value is filled here, while the setters built on SetField fill a as well.
  c.value = flags;
  Tell(d, dc, c);
  return prev;
}

BOOL SetTextJustification(HDC dc, int breakExtra, int breakCount) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  // A break count of 0 clears the justification.
  d->state.breakExtra = breakCount > 0 ? breakExtra : 0;
  // A negative count is treated like 0, so the stored count never drops below zero.
  d->state.breakCount = breakCount > 0 ? breakCount : 0;
  // Reports the arguments as given: a call with 5 and 0 stores 0 and 0, yet the observer sees 5
  // and 0.
  Tell(d, dc, Change(DcChange::kSetTextJustification, breakExtra, breakCount));
  return TRUE;
}

BOOL SetMiterLimit(HDC dc, FLOAT limit, FLOAT* old) {
  auto d = FindDc(dc);
  // Written as a negated comparison so that NaN is refused together with limits below 1.
  if (!d || !(limit >= 1.0f)) return FALSE;
  if (old) *old = d->state.miterLimit;
  d->state.miterLimit = limit;
  DcChange c = Change(DcChange::kSetMiterLimit);
  c.f = limit;
  Tell(d, dc, c);
  return TRUE;
}

BOOL GetMiterLimit(HDC dc, FLOAT* limit) {
  auto d = FindDc(dc);
  if (!d || !limit) return FALSE;
  *limit = d->state.miterLimit;
  return TRUE;
}

BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (old) *old = d->state.brushOrg;
  d->state.brushOrg = {x, y};
  Tell(d, dc, Change(DcChange::kSetBrushOrg, x, y));
  return TRUE;
}

BOOL GetBrushOrgEx(HDC dc, POINT* pt) {
  auto d = FindDc(dc);
  if (!d || !pt) return FALSE;
  *pt = d->state.brushOrg;
  return TRUE;
}

// The position is stored in logical units as given, so later changes to the mapping do not alter
// the stored numbers.
BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
  auto d = FindDc(dc);
  if (!d) return FALSE;
  if (old) *old = d->state.currentPos;
  d->state.currentPos = {x, y};
  Tell(d, dc, Change(DcChange::kMoveTo, x, y));
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* pt) {
  auto d = FindDc(dc);
  if (!d || !pt) return FALSE;
  *pt = d->state.currentPos;
  return TRUE;
}

int SetICMMode(HDC dc, int mode) {
  auto d = FindDc(dc);
  if (!d) return 0;
  // A query returns the current mode without changing or reporting anything.
  if (mode == ICM_QUERY) return d->state.icmMode;
  if (mode != ICM_ON && mode != ICM_OFF) return 0;
  int prev = d->state.icmMode;
  d->state.icmMode = mode;
  Tell(d, dc, Change(DcChange::kSetICMMode, mode));
  return prev;
}

BOOL SetColorAdjustment(HDC dc, const COLORADJUSTMENT* ca) {
  auto d = FindDc(dc);
  if (!d || !ca) return FALSE;
  d->state.colorAdjustment = *ca;
  // The event carries only its kind. The state is stored first, so an observer can read the new
  // values from the context.
  Tell(d, dc, Change(DcChange::kSetColorAdjustment));
  return TRUE;
}

BOOL GetColorAdjustment(HDC dc, COLORADJUSTMENT* ca) {
  auto d = FindDc(dc);
  if (!d || !ca) return FALSE;
  *ca = d->state.colorAdjustment;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Clipping

int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

// The region is taken in device units and is not mapped, unlike the rectangles of ClipWithRect.
// The context keeps its own copy, so later changes to the caller's region do not affect the clip.
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
  auto d = FindDc(dc);
  if (!d || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (!rgn) {
    // A null region has a meaning only with RGN_COPY, where it removes the clip; the other modes
    // need an operand.
    if (mode != RGN_COPY) return ERROR;
    d->state.clip.reset();
  } else {
    auto r = GdiTable::FindAs<RegionObject>(rgn, OBJ_REGION);
    if (!r) return ERROR;
    Region out;
    if (mode == RGN_COPY) {
      out = r->region;
    } else {
      // With no clip set, the combination starts from the whole surface, so RGN_DIFF leaves the
      // surface less the region.
      Region::Combine(CurrentClip(*d), r->region, mode, &out);
    }
    d->state.clip = std::move(out);
  }
  DcChange c = Change(DcChange::kSelectClipRgn, mode);
  c.object = rgn;
  Tell(d, dc, c);
  return d->state.clip ? d->state.clip->Complexity() : SIMPLEREGION;
}

namespace {

int ClipWithRect(HDC dc, int l, int t, int r, int b, int mode, DcChange::Kind kind) {
  auto d = FindDc(dc);
  if (!d) return ERROR;
  // Mapped at the time of the call, so a later change of mapping does not move the clip. The
  // observer is given the logical coordinates instead.
  RECT rc = LogicalRectToDevice(*d, l, t, r, b);
  Region out;
  Region::Combine(CurrentClip(*d), Region::FromRect(rc.left, rc.top, rc.right, rc.bottom), mode, &out);
  d->state.clip = std::move(out);
  Tell(d, dc, Change(kind, l, t, r, b));
  return d->state.clip->Complexity();
}

}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return ClipWithRect(dc, left, top, right, bottom, RGN_AND, DcChange::kIntersectClipRect);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  return ClipWithRect(dc, left, top, right, bottom, RGN_DIFF, DcChange::kExcludeClipRect);
}

int OffsetClipRgn(HDC dc, int dx, int dy) {
  auto d = FindDc(dc);
  if (!d) return ERROR;
  // Reported before the test below, so the observer hears of the offset even when there is no clip
  // to move.
  Tell(d, dc, Change(DcChange::kOffsetClipRgn, dx, dy));
  if (!d->state.clip) return SIMPLEREGION;
  Affine m = DeviceTransform(d->state);
  // Only the linear part of the matrix applies, because this is a distance and not a position. At
  // a scale of 1/2, 10 units move the clip by 5 pixels, wherever the origins are.
  LONG ddx = RoundCoord(dx * m.m11 + dy * m.m21);
  LONG ddy = RoundCoord(dx * m.m12 + dy * m.m22);
  if (!d->state.clip->Offset(ddx, ddy)) return ERROR;
  return d->state.clip->Complexity();
}

int GetClipBox(HDC dc, RECT* rc) {
  auto d = FindDc(dc);
  if (!d || !rc) return ERROR;
  Region vis = VisibleRegion(*d);
  if (vis.empty()) {
    *rc = RECT{0, 0, 0, 0};
    return NULLREGION;
  }
  // The bounds are in device units and are taken back to logical units below, while the result
  // still reports the complexity of the device region.
  RECT b = vis.bounds();
  Affine inv;
  if (!DeviceTransform(d->state).Invert(&inv)) return ERROR;
  // Without rotation the corners map one to one and are not sorted, so with a flipped y axis the
  // top can be greater than the bottom. The other branch returns the bounding box of all four
  // corners.
  if (inv.Axial()) {
    double x0, y0, x1, y1;
    inv.Apply(b.left, b.top, &x0, &y0);
    inv.Apply(b.right, b.bottom, &x1, &y1);
    *rc = RECT{RoundCoord(x0), RoundCoord(y0), RoundCoord(x1), RoundCoord(y1)};
  } else {
    double xs[4], ys[4];
    inv.Apply(b.left, b.top, &xs[0], &ys[0]);
    inv.Apply(b.right, b.top, &xs[1], &ys[1]);
    inv.Apply(b.left, b.bottom, &xs[2], &ys[2]);
    inv.Apply(b.right, b.bottom, &xs[3], &ys[3]);
    *rc = RECT{RoundCoord(*std::min_element(xs, xs + 4)), RoundCoord(*std::min_element(ys, ys + 4)),
               RoundCoord(*std::max_element(xs, xs + 4)), RoundCoord(*std::max_element(ys, ys + 4))};
  }
  return vis.Complexity();
}

// Gives 1 when the clip was copied into the region, 0 when there is no clip and the region is left
// alone, and -1 for a bad handle. The meta region is not included.
int GetClipRgn(HDC dc, HRGN rgn) {
  auto d = FindDc(dc);
  auto r = GdiTable::FindAs<RegionObject>(rgn, OBJ_REGION);
  if (!d || !r) return -1;
  if (!d->state.clip) return 0;
  r->region = *d->state.clip;
  return 1;
}

// Gives 0 both for a bad handle and when no meta region is set; the caller's region is unchanged
// in either case.
int GetMetaRgn(HDC dc, HRGN rgn) {
  auto d = FindDc(dc);
  auto r = GdiTable::FindAs<RegionObject>(rgn, OBJ_REGION);
  if (!d || !r || !d->state.meta) return 0;
  r->region = *d->state.meta;
  return d->state.meta->Complexity();
}

// Moves the clip into the meta region and then clears it. VisibleRegion intersects the two anyway,
// so what can be drawn stays the same, but later clip calls can no longer widen it beyond the meta
// region.
int SetMetaRgn(HDC dc) {
  auto d = FindDc(dc);
  if (!d) return ERROR;
  if (d->state.clip) {
    if (d->state.meta) {
      Region out;
      Region::Combine(*d->state.meta, *d->state.clip, RGN_AND, &out);
      d->state.meta = std::move(out);
    } else {
      d->state.meta = d->state.clip;
    }
    d->state.clip.reset();
  }
  Tell(d, dc, Change(DcChange::kSetMetaRgn));
  return d->state.meta ? d->state.meta->Complexity() : SIMPLEREGION;
}

// Has three results: -1 for a bad context, otherwise TRUE or FALSE for the point after mapping and
// rounding to a device pixel.
BOOL PtVisible(HDC dc, int x, int y) {
  auto d = FindDc(dc);
  if (!d) return -1;
  double dx, dy;
  DeviceTransform(d->state).Apply(x, y, &dx, &dy);
  return VisibleRegion(*d).Contains(RoundCoord(dx), RoundCoord(dy)) ? TRUE : FALSE;
}

BOOL RectVisible(HDC dc, const RECT* rc) {
  auto d = FindDc(dc);
  if (!d || !rc) return FALSE;
  // Tests the bounding box of the mapped corners. Under a rotation the box is larger than the
  // rectangle, so TRUE can mean that only the box touches the visible region.
  RECT r = LogicalRectToDevice(*d, rc->left, rc->top, rc->right, rc->bottom);
  return VisibleRegion(*d).Intersects(r) ? TRUE : FALSE;
}
