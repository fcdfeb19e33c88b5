// The renderer's objects: reference-counted holders for GDI+ pens, brushes,
// fonts, paths and the process-wide private font collection; the renderer
// font with its metrics; brush descriptions; and the builders that turn GDI
// logical objects into GDI+ ones.
#pragma once

#include "platform/gdi/gdi_types.h"
#include "platform/gdiplus/brush.h"
#include "platform/gdiplus/font.h"
#include "platform/gdiplus/path.h"
#include "platform/gdiplus/pen.h"

// A count that starts at 1; Release destroys the holder at 0.
class CRefCounted {
 public:
  CRefCounted() = default;
  CRefCounted(const CRefCounted&) = delete;
  CRefCounted& operator=(const CRefCounted&) = delete;
  LONG AddRef() { return ++m_nRefs; }
  LONG Release() {
    const LONG n = --m_nRefs;
    if (n == 0) delete this;
    return n;
  }
  LONG RefCount() const { return m_nRefs; }

 protected:
  virtual ~CRefCounted() = default;

 private:
  LONG m_nRefs = 1;
};

// Holds one GDI+ object and deletes it with the holder.
template <class T>
class CGdiObjectRef : public CRefCounted {
 public:
  explicit CGdiObjectRef(T* object) : m_pObject(object) {}
  T* Get() const { return m_pObject; }

 protected:
  ~CGdiObjectRef() override { delete m_pObject; }

 private:
  T* m_pObject;
};

// The GDI brush a GDI+ brush was made from.
struct CBrushInfo {
  HBRUSH hBrush = nullptr;
  // Built from the device context's text and background colours (a 1-bit
  // pattern): rebuilt when those change.
  BOOL bUsesDeviceColors = FALSE;
};

class CPenRef : public CGdiObjectRef<Gdiplus::Pen> {
 public:
  using CGdiObjectRef::CGdiObjectRef;
};

class CBrushRef : public CGdiObjectRef<Gdiplus::Brush> {
 public:
  CBrushRef(Gdiplus::Brush* brush, CBrushInfo* info) : CGdiObjectRef(brush), m_pInfo(info) {}
  CBrushInfo* GetInfo() const { return m_pInfo; }
  // Hands the info over to the caller.
  CBrushInfo* DetachInfo() {
    CBrushInfo* info = m_pInfo;
    m_pInfo = nullptr;
    return info;
  }

 protected:
  ~CBrushRef() override { delete m_pInfo; }

 private:
  CBrushInfo* m_pInfo;
};

// The renderer's font: a GDI+ font with the reference device's metrics.
class CRenderFont : public Gdiplus::Font {
 public:
  CRenderFont(HDC hdc, const LOGFONTA* lf) : Gdiplus::Font(hdc, lf) {}
  CRenderFont(const Gdiplus::FontFamily* family, Gdiplus::REAL emSize, INT style, Gdiplus::Unit unit)
      : Gdiplus::Font(family, emSize, style, unit) {}
  ~CRenderFont() override;
  // Reads the text metrics of dc and keeps the other three values.
  void SetMetrics(HDC dc, int escapement, int decorations, HFONT hFont);

  HFONT m_hFont = nullptr;
  int m_nEscapement = 0;
  int m_nHeight = 0;
  int m_nAscent = 0;
  int m_nDescent = 0;
  int m_nLeading = 0;
  int m_nDecorations = 0;  // 1 underline, 2 strike-out
};

class CFontRef : public CGdiObjectRef<CRenderFont> {
 public:
  using CGdiObjectRef::CGdiObjectRef;
};

class CFontCollectionRef : public CGdiObjectRef<Gdiplus::PrivateFontCollection> {
 public:
  using CGdiObjectRef::CGdiObjectRef;
};

class CPathRef : public CGdiObjectRef<Gdiplus::GraphicsPath> {
 public:
  using CGdiObjectRef::CGdiObjectRef;
};

// What the brush builders need of the device context's state.
struct CBrushContext {
  BOOL bMonochrome = FALSE;
  int nROP2 = R2_COPYPEN;
  COLORREF crText = 0;
  COLORREF crBk = 0xFFFFFF;
  int nBkMode = OPAQUE;
  // Output: set when the brush was built from the text and background colours.
  BOOL bUsesDeviceColors = FALSE;
  // The packed DIB of a DIB pattern brush (the brush's own copy) and its size.
  const BYTE* pPackedDib = nullptr;
  size_t cbPackedDib = 0;
};

// Process-wide private font collection shared by the renderers of one
// metafile's playbacks.
extern Gdiplus::PrivateFontCollection* g_pSharedFontCollection;
extern CFontCollectionRef* g_pSharedFontCollectionRef;
// Drops one reference of the shared collection.
void ReleaseSharedFontCollection();

// LOGFONT pitch-and-family bits of a few classic faces; 0 when not listed.
BYTE GetFaceFamily(const char* face);
// Makes a font for a face GDI+ could not take, changing lf to the face
// Windows chose; null when none could be made.
HFONT FallbackFont(LOGFONTA* lf, HDC dc);
// Colour-table entries of a BITMAPINFOHEADER or BITMAPCOREHEADER.
UINT DibColorCount(const void* header);
// Checks a packed DIB of `size` bytes: header form, colour count (at most
// 256), bit count and bits for every row. On success *bitsOffset is where
// the bits start.
bool CheckPackedDib(const BYTE* dib, size_t size, UINT usage, size_t* bitsOffset);

Gdiplus::Pen* PenFromLogPen(const LOGPEN* lp);
Gdiplus::Pen* ExtPenFromExtLogPen(const EXTLOGPEN* elp, CBrushContext* context);
Gdiplus::Brush* BrushFromLogBrush(const LOGBRUSH* lb, CBrushContext* context);
