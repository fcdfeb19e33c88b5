// What the metafile player hands decoded records to: one operation per kind
// of record, in the order the renderer declares them. Pointers point into
// the record being played and are valid only during the call.
#pragma once

#include <string>

#include "platform/gdi/gdi_types.h"
#include "platform/metafile/emf_records.h"

// Decouples the decoding of metafile records from what is done with them: the player calls these
// pure virtual operations and an implementation such as CEmfRenderer draws or updates its state.
// The calls depend on their order, because the mode, mapping, clip and object operations set up
// state that later drawing operations use. A path is built between BeginPath and EndPath and then
// used by FinishPath. The two public fields carry facts about text records that ExtTextOut has no
// parameters for.
class IEmfRecordSink {
 public:
  virtual BOOL BeginPlay(HDC hdc, HDC hdcRef) = 0;
  virtual void EndPlay() = 0;

  virtual void Polyline(const POINTL* pts, DWORD count) = 0;
  virtual void PolylineTo(const POINTL* pts, DWORD count) = 0;
  virtual void PolyBezier(const POINTL* pts, DWORD count) = 0;
  virtual void PolyBezierTo(const POINTL* pts, DWORD count) = 0;
  virtual void Polygon(const POINTL* pts, DWORD count) = 0;
  // The operations ending in 16 need their own signatures because a POINTS element is 4 bytes and
  // a POINTL is 8, so one array cannot be read as the other.
  virtual void Polyline16(const POINTS* pts, DWORD count) = 0;
  virtual void PolylineTo16(const POINTS* pts, DWORD count) = 0;
  virtual void PolyBezier16(const POINTS* pts, DWORD count) = 0;
  virtual void PolyBezierTo16(const POINTS* pts, DWORD count) = 0;
  virtual void Polygon16(const POINTS* pts, DWORD count) = 0;
  // pts holds the polygons back to back: with counts {3, 4}, polys is 2, total is 7, and the
  // second polygon starts at pts[3].
  virtual void PolyPolygon(const POINTL* pts, DWORD total, const DWORD* counts, DWORD polys) = 0;
  virtual void PolyPolyline(const POINTL* pts, DWORD total, const DWORD* counts, DWORD polys) = 0;
  virtual void PolyPolygon16(const POINTS* pts, DWORD total, const DWORD* counts, DWORD polys) = 0;
  virtual void PolyPolyline16(const POINTS* pts, DWORD total, const DWORD* counts, DWORD polys) = 0;
  virtual void PolyDraw(const POINTL* pts, DWORD count, const BYTE* types) = 0;
  virtual void PolyDraw16(const POINTS* pts, DWORD count, const BYTE* types) = 0;
  virtual void Rectangle(const RECTL* box) = 0;
  virtual void Ellipse(const RECTL* box) = 0;
  virtual void RoundRect(const RECTL* box, int cornerWidth, int cornerHeight) = 0;
  virtual void AngleArc(const POINTL* center, DWORD radius, float startAngle, float sweepAngle) = 0;
  // start and end only give the directions of two radial lines from the centre of box, so they
  // need not lie on the ellipse.
  virtual void Arc(const RECTL* box, const POINTL* start, const POINTL* end) = 0;
  virtual void Chord(const RECTL* box, const POINTL* start, const POINTL* end) = 0;
  virtual void Pie(const RECTL* box, const POINTL* start, const POINTL* end) = 0;
  virtual void ArcTo(const RECTL* box, const POINTL* start, const POINTL* end) = 0;
  // One run: count UTF-16 code units and one advance per unit.
  virtual void ExtTextOut(int x, int y, UINT options, const RECTL* rect, const WCHAR* text, UINT count,
                          const int* dx, float xScale, float yScale) = 0;
  // Bitmap operations: the BITMAPINFO (cbBmi bytes) and bits (cbBits bytes)
  // lie inside the record and were checked against it.
  virtual void DrawDIBits(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits,
                          const BITMAPINFO* info, UINT cbBmi, UINT usage, DWORD rop, const XFORM* xformSrc) = 0;
  virtual void PlgBlt(const POINTL* dest, const RECTL* src, const void* bits, UINT cbBits, const BITMAPINFO* info,
                      UINT cbBmi, UINT usage, const XFORM* xformSrc, COLORREF bkSrc, int xMask, int yMask,
                      const void* maskBits, UINT cbMaskBits, const BITMAPINFO* maskInfo, UINT cbMaskBmi,
                      UINT maskUsage) = 0;
  // With maskBits or maskInfo null, CEmfRenderer passes this on to DrawDIBits. A non-null xformSrc
  // maps src to bitmap pixels before cropping. When it is null, a bottom-up bitmap's rows count
  // from the bottom: at height 100, top 10 and bottom 30 select rows 70 to 89 from the top.
  virtual void MaskBlt(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits, const BITMAPINFO* info,
                       UINT cbBmi, UINT usage, DWORD rop, const XFORM* xformSrc, COLORREF bkSrc, int xMask,
                       int yMask, const void* maskBits, UINT cbMaskBits, const BITMAPINFO* maskInfo,
                       UINT cbMaskBmi, UINT maskUsage) = 0;
  virtual void TransparentBlt(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits,
                              const BITMAPINFO* info, UINT cbBmi, UINT usage, DWORD transparent,
                              const XFORM* xformSrc, COLORREF bkSrc) = 0;
  // blend packs the constant alpha in bits 16 to 23 and the alpha format in bits 24 to 31. For
  // 0x01800000, CEmfRenderer takes constant 128 with source alpha, so a 32-bit pixel of alpha 128
  // and premultiplied red 64 becomes alpha 64 and red 127.
  virtual void AlphaBlend(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits,
                          const BITMAPINFO* info, UINT cbBmi, UINT usage, DWORD blend, const XFORM* xformSrc,
                          COLORREF bkSrc) = 0;
  virtual void SetPixel(int x, int y, COLORREF color) = 0;
  // Implementations must accept a null xformSrc, since CEmfRenderer's region painting passes one.
  virtual void PatBlt(const RECTL* dest, DWORD rop, const XFORM* xformSrc) = 0;
  virtual void GradientFill(const TRIVERTEX* vertices, ULONG vertexCount, const void* mesh, ULONG meshCount,
                            ULONG mode) = 0;
  virtual void ExtFloodFill(const POINTL* start, COLORREF color, UINT mode) = 0;
  // No record reaches these two.
  virtual void DrawPathPoints(const POINT* pts, const BYTE* types, int count) = 0;
  virtual void ClipPathPoints(const POINT* pts, const BYTE* types, int count, int mode) = 0;
  virtual void BeginPath() = 0;
  virtual void CloseFigure() = 0;
  virtual void EndPath() = 0;
  virtual void FlattenPath() = 0;
  virtual void WidenPath() = 0;
  virtual void AbortPath() = 0;
  // operation 1 stroke, 2 fill, 3 stroke and fill, 16 select as clip.
  virtual void FinishPath(int operation, int mode) = 0;
  virtual void SelectPen(HPEN pen) = 0;
  virtual void SelectExtPen(HPEN pen) = 0;
  virtual void SelectBrush(HBRUSH brush) = 0;
  virtual void SelectFont(HFONT font) = 0;
  virtual void SelectPalette(DWORD index) = 0;
  virtual void IntersectClipRect(const RECTL* rect) = 0;
  virtual void ExcludeClipRect(const RECTL* rect) = 0;
  virtual void OffsetClipRgn(const POINTL* offset) = 0;
  // In CEmfRenderer, null data or a zero cbData resets the clip to the page box, whatever the
  // mode. Otherwise the header and rectangle count are checked against cbData, so two rectangles
  // need 32 + 2 * 16 = 64 bytes; data that fails leaves the clip as it was.
  virtual void ExtSelectClipRgn(const RGNDATA* data, DWORD cbData, int mode) = 0;
  virtual void SetMetaRgn() = 0;
  virtual void FillRgn(HBRUSH brush, const RGNDATA* data, DWORD cbData) = 0;
  virtual void FrameRgn(HBRUSH brush, int width, int height, const RGNDATA* data, DWORD cbData) = 0;
  // CEmfRenderer replaces the clip with the region only for the blit and then puts the saved clip
  // back, so later records keep theirs.
  virtual void InvertRgn(const RGNDATA* data, DWORD cbData) = 0;
  virtual void PaintRgn(const RGNDATA* data, DWORD cbData) = 0;
  virtual int SaveDC() = 0;
  // GDI counts negative values back from the latest save, so -1 undoes the most recent SaveDC.
  virtual void RestoreDC(int relative) = 0;
  // Sets the current position from which PolylineTo, PolyBezierTo and ArcTo continue.
  virtual void MoveTo(const POINTL* pt) = 0;
  virtual void SetMapMode(int mode) = 0;
  virtual void SetBkMode(int mode) = 0;
  virtual void SetPolyFillMode(int mode) = 0;
  virtual void SetStretchBltMode(int mode) = 0;
  virtual void SetTextAlign(UINT align) = 0;
  virtual void SetROP2(int rop) = 0;
  virtual void SetBkColor(COLORREF color) = 0;
  virtual void SetTextColor(COLORREF color) = 0;
  virtual void SetColorAdjustment(const COLORADJUSTMENT* adjustment) = 0;
  virtual void SetArcDirection(int direction) = 0;
  virtual void SetMiterLimit(float limit) = 0;
  virtual void SetBrushOrg(const POINTL* origin) = 0;
  // No record reaches this one.
  virtual void SetGraphicsTransform(const XFORM* xform) = 0;
  virtual void SetWorldTransform(const XFORM* xform) = 0;
  // The mode decides the side on which xform is multiplied, which matters because matrix products
  // do not commute.
  virtual void ModifyWorldTransform(const XFORM* xform, DWORD mode) = 0;
  virtual void SetWindowOrg(int x, int y) = 0;
  virtual void SetViewportOrg(int x, int y) = 0;
  // GDI scales by viewport extent over window extent: with origins at 0, window 1000 and viewport
  // 500, logical x 200 lands at 100.
  virtual void SetWindowExt(int cx, int cy) = 0;
  virtual void SetViewportExt(int cx, int cy) = 0;
  virtual void ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom) = 0;
  virtual void ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom) = 0;
  virtual ~IEmfRecordSink() = default;

  // Offset of the spacing array of the last EMR_EXTTEXTOUTA/W record; nonzero
  // when the record carried its own advances.
  DWORD m_nRecordDx = 0;
  // The characters of the glyphs of the next glyph-index text record (one
  // unit per glyph), from the comment before it; the record uses them up.
  std::u16string m_glyphChars;
};
