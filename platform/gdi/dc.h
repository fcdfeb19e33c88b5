// Device contexts: the display of the machine profile, memory device contexts
// and (for the metafile module) recording contexts; their state (mapping mode,
// window and viewport, world transform, colours and modes, selected objects,
// clip and meta regions, current position) and the saved-state stack.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/gdi_types.h"
#include "platform/gdi/object_table.h"
#include "platform/gdi/region.h"

namespace lw::gdi {

// What GetDeviceCaps reports for a device.
struct DeviceCaps {
  int technology = DT_RASDISPLAY;
  int horzRes = 1920, vertRes = 1080;  // pixels
  int horzSize = 508, vertSize = 286;  // millimetres
  int logPixelsX = 96, logPixelsY = 96;
  int bitsPixel = 32, planes = 1;
  int aspectX = 36, aspectY = 36, aspectXY = 51;
  int physicalWidth = 0, physicalHeight = 0;  // printers only
  int physicalOffsetX = 0, physicalOffsetY = 0;
  int vrefresh = 60;
  int GetCap(int index) const;
};

// The display of the machine profile (platform/core) as a device.
DeviceCaps DisplayCaps();
// The default printer: none, unless a test configures one here (or the
// machine profile says there is one: then "Default Printer", A4 at 600 dpi).
void SetTestPrinter(std::optional<std::string> name, const DeviceCaps& caps = DeviceCaps());
std::optional<std::string> DefaultPrinterName();
DeviceCaps PrinterCaps();

// Rounds a device or logical coordinate to the nearest integer, halves away
// from zero, clamped to the 32-bit range.
LONG RoundCoord(double v);

// Affine transforms as XFORM, composed in double precision.
XFORM IdentityXform();
// The transform that applies a, then b.
XFORM ComposeXform(const XFORM& a, const XFORM& b);
bool InvertXform(const XFORM& m, XFORM* out);
bool IsIdentityXform(const XFORM& m);

// One state of a device context; SaveDC pushes a copy.
struct DcState {
  int mapMode = MM_TEXT;
  POINT windowOrg{0, 0};
  POINT viewportOrg{0, 0};
  SIZE windowExt{1, 1};
  SIZE viewportExt{1, 1};
  int graphicsMode = GM_COMPATIBLE;
  XFORM world = IdentityXform();
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT textAlign = TA_TOP | TA_LEFT | TA_NOUPDATECP;
  int charExtra = 0;
  int breakExtra = 0;
  int breakCount = 0;
  int rop2 = R2_COPYPEN;
  int polyFillMode = ALTERNATE;
  int stretchBltMode = BLACKONWHITE;
  int arcDirection = AD_COUNTERCLOCKWISE;
  FLOAT miterLimit = 10.0f;
  POINT brushOrg{0, 0};
  POINT currentPos{0, 0};
  DWORD layout = 0;
  DWORD mapperFlags = 0;
  COLORREF dcPenColor = 0;
  COLORREF dcBrushColor = 0xFFFFFF;
  int icmMode = ICM_OFF;
  COLORADJUSTMENT colorAdjustment{};
  ObjectRef pen, brush, font, palette, bitmap, colorSpace;
  // Clip and meta regions in device coordinates; absent means none.
  std::optional<Region> clip;
  std::optional<Region> meta;
};

// Told of every state change made through the Win32 calls, after it took
// effect (the metafile module records them).
struct DcChange {
  enum Kind {
    kSelectObject, kDeleteObjectNotice, kSaveDC, kRestoreDC, kSetMapMode, kSetWindowOrg,
    kSetWindowExt, kSetViewportOrg, kSetViewportExt, kScaleWindowExt, kScaleViewportExt,
    kSetWorldTransform, kModifyWorldTransform, kSetGraphicsMode, kSetTextColor, kSetBkColor,
    kSetBkMode, kSetTextAlign, kSetTextCharacterExtra, kSetTextJustification, kSetROP2,
    kSetPolyFillMode, kSetStretchBltMode, kSetArcDirection, kSetMiterLimit, kSetBrushOrg,
    kMoveTo, kSetLayout, kSetMapperFlags, kSelectPalette, kRealizePalette, kSelectClipRgn,
    kIntersectClipRect, kExcludeClipRect, kOffsetClipRgn, kSetMetaRgn, kSetICMMode,
    kSetColorAdjustment, kSetColorSpace,
  };
  Kind kind;
  HGDIOBJ object = nullptr;  // selected object, clip region (may be null)
  int a = 0, b = 0, c = 0, d = 0;  // integer arguments in call order
  DWORD value = 0;           // colour, alignment, mode or flags
  FLOAT f = 0.0f;
  XFORM xform{};
};
class DcObserver {
 public:
  virtual ~DcObserver() = default;
  virtual void OnChange(HDC dc, const DcChange& change) = 0;
};

class DcObject : public GdiObject {
 public:
  DcObject(DWORD type, const DeviceCaps& caps) : caps(caps), type_(type) {}
  ~DcObject() override;
  DWORD Type() const override { return type_; }

  const DeviceCaps caps;
  DcState state;
  std::vector<DcState> saved;
  std::shared_ptr<DcObserver> observer;
  // Anything another module keeps with the context (a metafile recorder).
  std::shared_ptr<void> extension;
  // Size of the drawing surface in pixels (the selected bitmap of a memory
  // device context, the device otherwise).
  SIZE SurfaceSize() const;
  bool IsMemoryDc() const { return type_ == OBJ_MEMDC; }

  // Page transform (window to viewport) and world-then-page transform.
  XFORM PageXform() const;
  XFORM FullXform() const;
  // Lengths of the logical x and y unit vectors in device pixels.
  void UnitScales(double* sx, double* sy) const;

 private:
  DWORD type_;
};

std::shared_ptr<DcObject> FindDc(HDC dc);

// Test hook for the module's process-wide state: the fonts the process added
// and the font caches, and the test printer. (The object table's own reset in
// platform/core drops every GDI object; stock objects survive it.)
void ResetForTests();
// A device context of a given type (OBJ_DC, OBJ_MEMDC, OBJ_ENHMETADC...) on
// a device, with the default state.
HDC CreateDcOfType(DWORD type, const DeviceCaps& caps);

}  // namespace lw::gdi

// ---------------------------------------------------------------------------
// Win32 device-context calls

struct DEVMODEA;
HDC CreateDCA(const char* driver, const char* device, const char* output, const DEVMODEA* mode);
HDC CreateDCW(const char16_t* driver, const char16_t* device, const char16_t* output, const void* mode);
inline HDC CreateDC(const char* driver, const char* device, const char* output, const DEVMODEA* mode) {
  return CreateDCA(driver, device, output, mode);
}
HDC CreateICA(const char* driver, const char* device, const char* output, const DEVMODEA* mode);
HDC GetDC(HWND wnd);
HDC GetWindowDC(HWND wnd);
int ReleaseDC(HWND wnd, HDC dc);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
int GetSystemMetrics(int index);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL forceBackground);
UINT RealizePalette(HDC dc);
HCOLORSPACE SetColorSpace(HDC dc, HCOLORSPACE cs);
HCOLORSPACE GetColorSpace(HDC dc);

int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);

int SetMapMode(HDC dc, int mode);
int GetMapMode(HDC dc);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC dc, POINT* pt);
BOOL SetWindowExtEx(HDC dc, int cx, int cy, SIZE* old);
BOOL GetWindowExtEx(HDC dc, SIZE* sz);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC dc, POINT* pt);
BOOL SetViewportExtEx(HDC dc, int cx, int cy, SIZE* old);
BOOL GetViewportExtEx(HDC dc, SIZE* sz);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old);
BOOL ScaleWindowExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, SIZE* old);
BOOL ScaleViewportExtEx(HDC dc, int xNum, int xDenom, int yNum, int yDenom, SIZE* old);

int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
BOOL SetWorldTransform(HDC dc, const XFORM* xf);
BOOL GetWorldTransform(HDC dc, XFORM* xf);
BOOL ModifyWorldTransform(HDC dc, const XFORM* xf, DWORD mode);
BOOL CombineTransform(XFORM* out, const XFORM* a, const XFORM* b);
BOOL DPtoLP(HDC dc, POINT* pts, int count);
BOOL LPtoDP(HDC dc, POINT* pts, int count);

COLORREF SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF c);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetTextCharacterExtra(HDC dc, int extra);
int GetTextCharacterExtra(HDC dc);
BOOL SetTextJustification(HDC dc, int breakExtra, int breakCount);
int SetROP2(HDC dc, int rop);
int GetROP2(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetArcDirection(HDC dc, int dir);
int GetArcDirection(HDC dc);
BOOL SetMiterLimit(HDC dc, FLOAT limit, FLOAT* old);
BOOL GetMiterLimit(HDC dc, FLOAT* limit);
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old);
BOOL GetBrushOrgEx(HDC dc, POINT* pt);
BOOL MoveToEx(HDC dc, int x, int y, POINT* old);
BOOL GetCurrentPositionEx(HDC dc, POINT* pt);
DWORD SetLayout(HDC dc, DWORD layout);
DWORD GetLayout(HDC dc);
DWORD SetMapperFlags(HDC dc, DWORD flags);
COLORREF SetDCPenColor(HDC dc, COLORREF c);
COLORREF GetDCPenColor(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF c);
COLORREF GetDCBrushColor(HDC dc);
int SetICMMode(HDC dc, int mode);
BOOL SetColorAdjustment(HDC dc, const COLORADJUSTMENT* ca);
BOOL GetColorAdjustment(HDC dc, COLORADJUSTMENT* ca);

// Clipping: regions are kept in device coordinates; the rectangle calls take
// logical coordinates (a rotated or sheared transform clips to the bounding
// box of the mapped rectangle).
int SelectClipRgn(HDC dc, HRGN rgn);
int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
int GetClipBox(HDC dc, RECT* rc);
// 1 and the clip region copied into rgn, 0 when there is none, -1 on error.
int GetClipRgn(HDC dc, HRGN rgn);
// Nonzero and the meta region copied into rgn; 0 when there is none.
int GetMetaRgn(HDC dc, HRGN rgn);
int SetMetaRgn(HDC dc);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rc);
