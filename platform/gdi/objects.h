// Pens, extended pens, brushes of every style, palettes, bitmaps (device-
// dependent bitmaps and DIB sections) and colour spaces: their table objects
// and the Win32 calls that create, describe and delete them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/gdi/gdi_types.h"
#include "platform/gdi/object_table.h"

namespace lw::gdi {

class PenObject : public GdiObject {
 public:
  DWORD Type() const override { return OBJ_PEN; }
  int Describe(void* buf, int cb, bool wide) const override;
  LOGPEN logpen{};
};

class ExtPenObject : public GdiObject {
 public:
  ~ExtPenObject() override;
  DWORD Type() const override { return OBJ_EXTPEN; }
  int Describe(void* buf, int cb, bool wide) const override;
  DWORD style = 0;
  DWORD width = 0;
  UINT brushStyle = BS_SOLID;
  COLORREF color = 0;
  ULONG_PTR hatch = 0;            // hatch style or bitmap handle value
  std::vector<DWORD> entries;     // PS_USERSTYLE dash lengths
  std::vector<BYTE> packedDib;    // BS_DIBPATTERN: the pen's own copy
  ObjectRef patternBitmap;        // BS_PATTERN: the bitmap it uses
};

class BrushObject : public GdiObject {
 public:
  ~BrushObject() override;
  DWORD Type() const override { return OBJ_BRUSH; }
  int Describe(void* buf, int cb, bool wide) const override;
  UINT style = BS_SOLID;
  COLORREF color = 0;
  ULONG_PTR hatch = 0;
  UINT dibUsage = DIB_RGB_COLORS;
  std::vector<BYTE> packedDib;  // BS_DIBPATTERN: the brush's own copy
  ObjectRef patternBitmap;      // BS_PATTERN: the brush's copy of the bitmap
};

class PaletteObject : public GdiObject {
 public:
  DWORD Type() const override { return OBJ_PAL; }
  int Describe(void* buf, int cb, bool wide) const override;
  std::vector<PALETTEENTRY> entries;
};

// A bitmap. A device-dependent bitmap keeps top-down pixels: 0/1 per pixel for
// a monochrome one (1 is the background colour, white), 0x00RRGGBB for a
// colour one. A DIB section keeps its BITMAPINFO and the bits the caller
// writes through the pointer it was given.
class BitmapObject : public GdiObject {
 public:
  DWORD Type() const override { return OBJ_BITMAP; }
  int Describe(void* buf, int cb, bool wide) const override;
  LONG width = 1;
  LONG height = 1;
  WORD bitsPixel = 1;  // 1 or 32 for a device-dependent bitmap
  std::vector<uint8_t> mono;
  std::vector<uint32_t> rgb;
  // DIB section
  bool dibSection = false;
  std::vector<BYTE> dibInfo;  // header (as BITMAPINFOHEADER) + masks + RGB colour table
  std::unique_ptr<BYTE[]> dibBits;
  size_t dibBitsSize = 0;
  DibLayout dibLayout;
  HANDLE section = nullptr;
  DWORD sectionOffset = 0;
  // The memory device context it is selected into, if any.
  HDC selectedInto = nullptr;
};

class ColorSpaceObject : public GdiObject {
 public:
  DWORD Type() const override { return OBJ_COLORSPACE; }
  int Describe(void* buf, int cb, bool wide) const override;
  LOGCOLORSPACEW logcs{};
};

// Pixels of any bitmap as 0xAARRGGBB, top-down. A monochrome bitmap is given
// with its two colours black (0) and white (1) in `colors` and its bits in
// `indices`, so that callers can recolour it with a device context's text
// and background colours.
bool GetBitmapImage(HBITMAP bitmap, DibImage* out);

// The packed DIB of a DIB pattern brush and its size in bytes.
bool GetBrushPackedDib(HBRUSH brush, const BYTE** dib, size_t* size, UINT* usage);

// CreateDIBPatternBrushPt with the DIB's size known: the header, colour table
// and bits are checked against `size` bytes (for DIBs that come from files).
HBRUSH CreateDIBPatternBrushFromBytes(const void* packed, size_t size, UINT usage);

// CreateDIBitmap with CBM_INIT for a DIB whose BITMAPINFO and bits come from a
// file: both are checked against the sizes given. Null for a bad DIB.
HBITMAP CreateDIBitmapFromBytes(HDC dc, const void* info, size_t infoSize, const void* bits,
                                size_t bitsSize, UINT usage);

// ExtCreatePen for a pen read from a file: a DIB pattern (BS_DIBPATTERN or
// BS_DIBPATTERNPT, brush.lbColor the usage) is taken from dib/dibSize and
// checked; other brush styles are as in ExtCreatePen.
HPEN ExtCreatePenFromBytes(DWORD style, DWORD width, const LOGBRUSH32& brush, DWORD styleCount,
                           const DWORD* styles, const void* dib, size_t dibSize);

// A bitmap made from decoded pixels (32 bits per pixel) or monochrome indexes.
HBITMAP CreateBitmapFromImage(const DibImage& image, bool monochrome);

}  // namespace lw::gdi

// ---------------------------------------------------------------------------
// Win32 object calls

HGDIOBJ GetStockObject(int index);
DWORD GetObjectType(HGDIOBJ h);
int GetObjectA(HGDIOBJ h, int cb, void* buf);
int GetObjectW(HGDIOBJ h, int cb, void* buf);
inline int GetObject(HGDIOBJ h, int cb, void* buf) { return GetObjectA(h, cb, buf); }
BOOL DeleteObject(HGDIOBJ h);

HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);

HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
// The packed DIB is copied; its size is read from its header.
HBRUSH CreateDIBPatternBrushPt(const void* packed, UINT usage);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);

HPALETTE CreatePalette(const LOGPALETTE* lp);
UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries);
BOOL ResizePalette(HPALETTE pal, UINT count);
UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color);

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
// Rows of a bitmap as a DIB of 1, 24 or 32 bits (BI_RGB). With bits null and
// a header whose biBitCount is 0, fills in the header only.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
BOOL GdiFlush();

HCOLORSPACE CreateColorSpaceA(const LOGCOLORSPACEA* lcs);
HCOLORSPACE CreateColorSpaceW(const LOGCOLORSPACEW* lcs);
BOOL DeleteColorSpace(HCOLORSPACE cs);
