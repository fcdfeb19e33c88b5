// Painting for the user interface: the class library's device context and
// graphics object classes, and the drawing calls of the dialogs and
// controls. A device context of a window draws through the toolkit's
// painter while the window is being painted; a memory device context draws
// into the bitmap selected into it. GDI's rules hold: LineTo leaves out its
// end point, a rectangle's right and bottom edges are exclusive, and a
// colour value is 0x00BBGGRR. State (colours, modes, selected objects,
// origins) is the device context's of platform/gdi.
#pragma once

#include "platform/core/cstring.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/geometry.h"
#include "platform/ui/ui_types.h"

// ---------------------------------------------------------------------------
// System colours: a fixed palette, the same on every machine.

DWORD GetSysColor(int index);
// A stock brush of a system colour (never deleted).
HBRUSH GetSysColorBrush(int index);

namespace lw::ui {
// Test hook: replaces one system colour (0xFFFFFFFF restores the palette's).
void SetSysColorForTests(int index, COLORREF color);
}  // namespace lw::ui

// ---------------------------------------------------------------------------
// Drawing calls

int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rc, UINT format);
inline int DrawText(HDC dc, LPCSTR text, int count, LPRECT rc, UINT format) { return DrawTextA(dc, text, count, rc, format); }
BOOL DrawEdge(HDC dc, LPRECT rc, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC dc, LPRECT rc, UINT type, UINT state);
// Inverts every other pixel of the rectangle's outline (drawn twice, it
// disappears).
BOOL DrawFocusRect(HDC dc, const RECT* rc);
BOOL FrameRect(HDC dc, const RECT* rc, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rc);
// Bitmaps (DST_BITMAP, data = the bitmap) and icons (DST_ICON); with
// DSS_DISABLED the picture's dark pixels are drawn embossed: once offset by
// (1, 1) in the highlight colour, then in place in the shadow colour.
using DRAWSTATEPROC = BOOL (*)(HDC, LPARAM, WPARAM, int, int);
BOOL DrawStateA(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM wdata, int x, int y, int cx, int cy,
                UINT flags);
inline BOOL DrawState(HDC dc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM wdata, int x, int y, int cx,
                      int cy, UINT flags) {
  return DrawStateA(dc, brush, proc, data, wdata, x, y, cx, cy, flags);
}
// An icon at the system icon size.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flicker_free, UINT flags);
// SRCCOPY between device contexts of the interface; a colour bitmap copied
// into a monochrome one gives white where the source has the source's
// background colour and black elsewhere; a monochrome one copied into a
// colour one gives the destination's text colour for black and its
// background colour for white.
BOOL BitBlt(HDC dst, int x, int y, int cx, int cy, HDC src, int xs, int ys, DWORD rop);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
// Read from memory device contexts only (a window's pixels are the toolkit's).
COLORREF GetPixel(HDC dc, int x, int y);

// ---------------------------------------------------------------------------
// Graphics objects

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject();
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }
  BOOL Attach(HGDIOBJ h);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  int GetObject(int size, void* buffer) const { return ::GetObjectA(m_hObject, size, buffer); }
  BOOL CreateStockObject(int index);
  static CGdiObject* FromHandle(HGDIOBJ h);

 protected:
  bool temporary_ = false;
  friend struct GdiTemporaries;
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  static CPen* FromHandle(HPEN h);
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreateSysColorBrush(int index);
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  static CBrush* FromHandle(HBRUSH h);
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONTA* lf);
  // A font of `point_size_tenths` tenths of a point in a face, its height
  // taken on the device context (the screen when null).
  BOOL CreatePointFont(int point_size_tenths, LPCSTR face, class CDC* dc = nullptr);
  BOOL CreatePointFontIndirect(const LOGFONTA* lf, class CDC* dc = nullptr);
  int GetLogFont(LOGFONTA* lf) const;
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  static CFont* FromHandle(HFONT h);
};

class CBitmap : public CGdiObject {
 public:
  BOOL LoadBitmap(UINT id);
  BOOL CreateCompatibleBitmap(class CDC* dc, int width, int height);
  BOOL CreateBitmap(int width, int height, UINT planes, UINT bits, const void* data);
  int GetBitmap(BITMAP* bm) const;
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  static CBitmap* FromHandle(HBITMAP h);
};

// ---------------------------------------------------------------------------
// Device contexts

class CWnd;

class CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  BOOL Attach(HDC dc);
  HDC Detach();
  // A memory device context of the display's format (dc may be null).
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  // The wrapper of a device context that this object does not own.
  static CDC* FromHandle(HDC dc);

  // State
  CGdiObject* SelectStockObject(int index);
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  HGDIOBJ SelectObject(HGDIOBJ object);
  CFont* GetCurrentFont() const;
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  CPoint SetViewportOrg(int x, int y);
  CPoint GetViewportOrg() const;
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

  // Lines and shapes
  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y);
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  BOOL Rectangle(int l, int t, int r, int b);
  BOOL Rectangle(const RECT* rc) { return Rectangle(rc->left, rc->top, rc->right, rc->bottom); }
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  COLORREF SetPixel(POINT p, COLORREF c) { return ::SetPixel(m_hDC, p.x, p.y, c); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  void FillRect(const RECT* rc, CBrush* brush);
  void FillSolidRect(const RECT* rc, COLORREF c);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF c);
  void FrameRect(const RECT* rc, CBrush* brush);
  void InvertRect(const RECT* rc) { ::InvertRect(m_hDC, rc); }
  void DrawFocusRect(const RECT* rc) { ::DrawFocusRect(m_hDC, rc); }
  BOOL DrawEdge(LPRECT rc, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rc, edge, flags); }
  BOOL DrawFrameControl(LPRECT rc, UINT type, UINT state) { return ::DrawFrameControl(m_hDC, rc, type, state); }
  BOOL DrawState(CPoint pt, CSize size, HBITMAP bitmap, UINT flags, HBRUSH brush = nullptr);
  BOOL DrawState(CPoint pt, CSize size, CBitmap* bitmap, UINT flags, HBRUSH brush = nullptr);
  BOOL DrawState(CPoint pt, CSize size, HICON icon, UINT flags, HBRUSH brush = nullptr);
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  BOOL DrawIcon(POINT p, HICON icon) { return ::DrawIcon(m_hDC, p.x, p.y, icon); }

  // Text
  int DrawText(const CString& text, LPRECT rc, UINT format);
  int DrawText(LPCSTR text, int count, LPRECT rc, UINT format) { return ::DrawTextA(m_hDC, text, count, rc, format); }
  BOOL TextOut(int x, int y, const CString& text);
  CSize GetTextExtent(const CString& text) const;
  CSize GetTextExtent(LPCSTR text, int count) const;
  BOOL GetTextMetrics(TEXTMETRICA* tm) const { return ::GetTextMetricsA(m_hDC, tm); }

  // Blits
  BOOL BitBlt(int x, int y, int cx, int cy, CDC* src, int xs, int ys, DWORD rop);

 protected:
  bool temporary_ = false;
};

// The device context of a paint message (BeginPaint/EndPaint).
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd;
};

// A device context on a window's client area outside painting: it measures
// and keeps state but draws nothing.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  HWND m_hWnd;
};
