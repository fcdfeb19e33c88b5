// The renderer the metafile player feeds: it keeps its own copy of the
// metafile's device-context state (modes, colours, mapping, transforms,
// saved states, current objects, current position) and draws either on a
// GDI+ Graphics over the reference device context or, in SWF output mode,
// through the output controller in twips.
//
// The state, mapping and object operations live in renderer_state.cpp and
// renderer_objects.cpp; the drawing, text, bitmap, clip and path operations
// in further source files of this folder.
#pragma once

#include <vector>

#include "pageconv/output/swf_output.h"
#include "pageconv/render/emf_record_sink.h"
#include "pageconv/render/render_objects.h"
#include "platform/core/cstring.h"
#include "platform/gdiplus/graphics.h"
#include "platform/gdiplus/image.h"
#include "platform/gdiplus/matrix.h"

// What the drawing helpers need of the renderer.
class IRenderContext {
 public:
  virtual Gdiplus::Graphics* GetGraphics() = 0;
  virtual HDC GetGraphicsDC() = 0;
  virtual void ReleaseGraphicsDC(HDC hdc) = 0;
  virtual BOOL IsMonochrome() = 0;
  virtual int GetROP2() = 0;
  virtual COLORREF GetTextColor() = 0;
  virtual COLORREF GetBkColor() = 0;
  virtual int GetBkMode() = 0;
  virtual Gdiplus::Brush* GetCurrentBrush() = 0;
  virtual COLORREF MapColor(COLORREF color) = 0;
  virtual Gdiplus::Status DrawGdiplusImage(Gdiplus::Image* image, const Gdiplus::RectF& dest, float srcX,
                                           float srcY, float srcWidth, float srcHeight) = 0;

 protected:
  ~IRenderContext() = default;
};

// One SaveDC: the current objects (each holder referenced once more), the
// Graphics state and the device-context values.
struct CSavedState {
  CSavedState() = default;
  CSavedState(const CSavedState&) = delete;
  CSavedState& operator=(const CSavedState&) = delete;
  ~CSavedState();

  CPenRef* pPenRef = nullptr;
  CBrushRef* pBrushRef = nullptr;
  CFontRef* pFontRef = nullptr;
  CPathRef* pPathRef = nullptr;
  POINT ptCurrent{0, 0};
  Gdiplus::GraphicsState graphicsState = 0;
  int nMapMode = MM_TEXT;
  int nBkMode = OPAQUE;
  int nPolyFillMode = ALTERNATE;
  int nStretchBltMode = COLORONCOLOR;
  UINT nTextAlign = 0;
  int nROP2 = R2_COPYPEN;
  COLORREF crBkColor = 0xFFFFFF;
  COLORREF crTextColor = 0;
  int nArcDirection = AD_COUNTERCLOCKWISE;
  float fMiterLimit = 10.0f;
  SIZE szWindowExt{1, 1};
  SIZE szViewportExt{1, 1};
  POINT ptWindowOrg{0, 0};
  POINT ptViewportOrg{0, 0};
  RECT rcPage{0, 0, 0, 0};
  // What output mode draws with.
  COLORREF crTextRaw = 0;
  COLORREF crPen = 0;
  int nPenWidth = 0;
  COLORREF crBrush = 0;
  CString strFaceName;
  int nFontHeight = 0;
  BOOL bFontBold = FALSE;
  BOOL bFontItalic = FALSE;
  float twipsScale = 0;
  int originX = 0;
  int originY = 0;
};

class CEmfRenderer : public IEmfRecordSink, public IRenderContext {
 public:
  CEmfRenderer();
  ~CEmfRenderer() override;
  CEmfRenderer(const CEmfRenderer&) = delete;
  CEmfRenderer& operator=(const CEmfRenderer&) = delete;

  // --- playback (renderer_state.cpp)
  BOOL BeginPlay(HDC hdc, HDC hdcRef) override;
  void EndPlay() override;

  // --- lines, curves, shapes (drawing operations)
  void Polyline(const POINTL* pts, DWORD count) override;
  void PolylineTo(const POINTL* pts, DWORD count) override;
  void PolyBezier(const POINTL* pts, DWORD count) override;
  void PolyBezierTo(const POINTL* pts, DWORD count) override;
  void Polygon(const POINTL* pts, DWORD count) override;
  void Polyline16(const POINTS* pts, DWORD count) override;
  void PolylineTo16(const POINTS* pts, DWORD count) override;
  void PolyBezier16(const POINTS* pts, DWORD count) override;
  void PolyBezierTo16(const POINTS* pts, DWORD count) override;
  void Polygon16(const POINTS* pts, DWORD count) override;
  void PolyPolygon(const POINTL* pts, DWORD total, const DWORD* counts, DWORD polys) override;
  void PolyPolyline(const POINTL* pts, DWORD total, const DWORD* counts, DWORD polys) override;
  void PolyPolygon16(const POINTS* pts, DWORD total, const DWORD* counts, DWORD polys) override;
  void PolyPolyline16(const POINTS* pts, DWORD total, const DWORD* counts, DWORD polys) override;
  void PolyDraw(const POINTL* pts, DWORD count, const BYTE* types) override;
  void PolyDraw16(const POINTS* pts, DWORD count, const BYTE* types) override;
  void Rectangle(const RECTL* box) override;
  void Ellipse(const RECTL* box) override;
  void RoundRect(const RECTL* box, int cornerWidth, int cornerHeight) override;
  void AngleArc(const POINTL* center, DWORD radius, float startAngle, float sweepAngle) override;
  void Arc(const RECTL* box, const POINTL* start, const POINTL* end) override;
  void Chord(const RECTL* box, const POINTL* start, const POINTL* end) override;
  void Pie(const RECTL* box, const POINTL* start, const POINTL* end) override;
  void ArcTo(const RECTL* box, const POINTL* start, const POINTL* end) override;

  // --- text
  void ExtTextOut(int x, int y, UINT options, const RECTL* rect, const WCHAR* text, UINT count, const int* dx,
                  float xScale, float yScale) override;

  // --- bitmaps, blits, fills
  void DrawDIBits(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits, const BITMAPINFO* info,
                  UINT cbBmi, UINT usage, DWORD rop, const XFORM* xformSrc) override;
  void PlgBlt(const POINTL* dest, const RECTL* src, const void* bits, UINT cbBits, const BITMAPINFO* info,
              UINT cbBmi, UINT usage, const XFORM* xformSrc, COLORREF bkSrc, int xMask, int yMask,
              const void* maskBits, UINT cbMaskBits, const BITMAPINFO* maskInfo, UINT cbMaskBmi,
              UINT maskUsage) override;
  void MaskBlt(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits, const BITMAPINFO* info,
               UINT cbBmi, UINT usage, DWORD rop, const XFORM* xformSrc, COLORREF bkSrc, int xMask, int yMask,
               const void* maskBits, UINT cbMaskBits, const BITMAPINFO* maskInfo, UINT cbMaskBmi,
               UINT maskUsage) override;
  void TransparentBlt(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits, const BITMAPINFO* info,
                      UINT cbBmi, UINT usage, DWORD transparent, const XFORM* xformSrc, COLORREF bkSrc) override;
  void AlphaBlend(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits, const BITMAPINFO* info,
                  UINT cbBmi, UINT usage, DWORD blend, const XFORM* xformSrc, COLORREF bkSrc) override;
  void SetPixel(int x, int y, COLORREF color) override;
  void PatBlt(const RECTL* dest, DWORD rop, const XFORM* xformSrc) override;
  void GradientFill(const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh, ULONG meshCount,
                    ULONG mode) override;
  void ExtFloodFill(const POINTL* start, COLORREF color, UINT mode) override;

  // --- paths
  void DrawPathPoints(const POINT* pts, const BYTE* types, int count) override;
  void ClipPathPoints(const POINT* pts, const BYTE* types, int count, int mode) override;
  void BeginPath() override;
  void CloseFigure() override;
  void EndPath() override;
  void FlattenPath() override;
  void WidenPath() override;
  void AbortPath() override;
  void FinishPath(int operation, int mode) override;

  // --- objects (renderer_objects.cpp)
  void SelectPen(HPEN pen) override;
  void SelectExtPen(HPEN pen) override;
  void SelectBrush(HBRUSH brush) override;
  void SelectFont(HFONT font) override;
  void SelectPalette(DWORD index) override;

  // --- clipping and regions
  void IntersectClipRect(const RECTL* rect) override;
  void ExcludeClipRect(const RECTL* rect) override;
  void OffsetClipRgn(const POINTL* offset) override;
  void ExtSelectClipRgn(const RGNDATA* data, DWORD cbData, int mode) override;
  void SetMetaRgn() override;
  void FillRgn(HBRUSH brush, const RGNDATA* data, DWORD cbData) override;
  void FrameRgn(HBRUSH brush, int width, int height, const RGNDATA* data, DWORD cbData) override;
  void InvertRgn(const RGNDATA* data, DWORD cbData) override;
  void PaintRgn(const RGNDATA* data, DWORD cbData) override;

  // --- state, modes and mapping (renderer_state.cpp)
  int SaveDC() override;
  void RestoreDC(int relative) override;
  void MoveTo(const POINTL* pt) override;
  void SetMapMode(int mode) override;
  void SetBkMode(int mode) override;
  void SetPolyFillMode(int mode) override;
  void SetStretchBltMode(int mode) override;
  void SetTextAlign(UINT align) override;
  void SetROP2(int rop) override;
  void SetBkColor(COLORREF color) override;
  void SetTextColor(COLORREF color) override;
  void SetColorAdjustment(const COLORADJUSTMENT* adjustment) override;
  void SetArcDirection(int direction) override;
  void SetMiterLimit(float limit) override;
  void SetBrushOrg(const POINTL* origin) override;
  void SetGraphicsTransform(const XFORM* xform) override;
  void SetWorldTransform(const XFORM* xform) override;
  void ModifyWorldTransform(const XFORM* xform, DWORD mode) override;
  void SetWindowOrg(int x, int y) override;
  void SetViewportOrg(int x, int y) override;
  void SetWindowExt(int cx, int cy) override;
  void SetViewportExt(int cx, int cy) override;
  void ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom) override;
  void ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom) override;

  // Draws one text run in SWF output mode (text operations).
  virtual void DrawTextRun(int x, int y, UINT options, const RECTL* rect, const WCHAR* text, UINT count,
                           const int* dx, float xScale, float yScale);
  // A new Graphics on hdc as m_pGraphics.
  virtual BOOL CreateGraphics(HDC hdc);

  // --- IRenderContext
  Gdiplus::Graphics* GetGraphics() override { return m_pGraphics; }
  HDC GetGraphicsDC() override;
  void ReleaseGraphicsDC(HDC hdc) override;
  BOOL IsMonochrome() override { return m_bMonochrome; }
  int GetROP2() override { return m_nROP2; }
  COLORREF GetTextColor() override { return m_crTextColor; }
  COLORREF GetBkColor() override { return m_crBkColor; }
  int GetBkMode() override { return m_nBkMode; }
  Gdiplus::Brush* GetCurrentBrush() override { return m_pBrush; }
  COLORREF MapColor(COLORREF color) override;
  Gdiplus::Status DrawGdiplusImage(Gdiplus::Image* image, const Gdiplus::RectF& dest, float srcX, float srcY,
                                   float srcWidth, float srcHeight) override;

  // Output-mode coordinates: a logical point or length in twips.
  float OutputX(double x) const;
  float OutputY(double y) const;
  float OutputLength(double length) const;
  // The brush context of the current state.
  CBrushContext BrushContext() const;

  // --- binding to the controller
  CSwfOutput* m_pOutput = nullptr;
  BOOL m_bOutputMode = FALSE;
  float m_twipsScale;

  // --- reference device context and GDI+
  HDC m_hDC = nullptr;
  BOOL m_bMonochrome = FALSE;
  BOOL m_bGraphicsFailed = FALSE;
  Gdiplus::Graphics* m_pGraphics = nullptr;
  Gdiplus::Matrix* m_worldMatrix = nullptr;
  Gdiplus::ImageAttributes* m_pImageAttributes = nullptr;
  std::vector<CSavedState*> m_savedStates;

  // --- current objects and their holders
  Gdiplus::Pen* m_pPen = nullptr;
  Gdiplus::Brush* m_pBrush = nullptr;
  CRenderFont* m_pFont = nullptr;
  Gdiplus::GraphicsPath* m_pPath = nullptr;
  CPenRef* m_pPenRef = nullptr;
  CBrushRef* m_pBrushRef = nullptr;
  CFontRef* m_pFontRef = nullptr;
  CPathRef* m_pPathRef = nullptr;
  // Set by EndPath: the path is complete and waits for its use.
  BOOL m_bPathEnded = FALSE;

  // --- what output mode draws with
  COLORREF m_crBrush = 0;
  COLORREF m_crPen = 0;
  int m_nPenWidth = 0;
  CString m_strFaceName;
  int m_nFontHeight = 0;
  BOOL m_bFontBold = FALSE;
  BOOL m_bFontItalic = FALSE;

  // --- device-context state
  POINT m_ptCurrent{0, 0};
  int m_nMapMode = MM_TEXT;
  int m_nBkMode = OPAQUE;
  int m_nPolyFillMode = ALTERNATE;
  int m_nStretchBltMode = COLORONCOLOR;
  UINT m_nTextAlign = TA_BASELINE;
  int m_nROP2 = R2_COPYPEN;
  COLORREF m_crBkColor = 0xFFFFFF;
  COLORREF m_crTextColor = 0;
  int m_nArcDirection = AD_COUNTERCLOCKWISE;
  float m_fMiterLimit = 10.0f;
  SIZE m_szWindowExt{1, 1};
  SIZE m_szViewportExt{1, 1};
  // Whether a viewport-extent record set the viewport in MM_ANISOTROPIC, and
  // the window width the output was last rescaled for (0: none).
  bool m_viewportFromRecord = false;
  int m_rescaleWindowCx = 0;
  POINT m_ptWindowOrg{0, 0};
  POINT m_ptViewportOrg{0, 0};
  RECT m_rcPage{0, 0, 0, 0};
  COLORREF m_crTextRaw = 0;
  RenderSettings m_settings;

  // --- text runs
  CString m_lastLinkUrl;
  COLORREF m_lastLinkColor = 0;
  float m_lastLinkHeight = 0;
  // Where the last text run ended, in the output units of the text code
  // (origin included); apart from the line records' current position.
  POINT m_ptTextPen{0, 0};

 protected:
  // Reads the reference device context's state into the renderer.
  void CaptureState();
  // The Graphics' world transform from the mapping (window and viewport).
  void UpdatePageTransform();
  // Output twips scale and origin for a window extent cx wide.
  void RescaleOutput(int cx);
  // Selects the current font again with the controller.
  void SelectOutputFont();
  void ReleaseObjects();
};
