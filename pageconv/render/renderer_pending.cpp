// Drawing, text, bitmap, path and clipping operations of the renderer that
// accept their record and draw nothing yet. Each is replaced by its own
// source file as the operation is implemented.
#include "pageconv/render/emf_renderer.h"

// These bodies touch no renderer state. PolylineTo and PolyBezierTo, for instance, leave
// m_ptCurrent where it was, so a text run with TA_UPDATECP that follows starts from the position
// set before them.
void CEmfRenderer::Polyline(const POINTL*, DWORD) {}
void CEmfRenderer::PolylineTo(const POINTL*, DWORD) {}
void CEmfRenderer::PolyBezier(const POINTL*, DWORD) {}
void CEmfRenderer::PolyBezierTo(const POINTL*, DWORD) {}
void CEmfRenderer::Polygon(const POINTL*, DWORD) {}
void CEmfRenderer::Polyline16(const POINTS*, DWORD) {}
void CEmfRenderer::PolylineTo16(const POINTS*, DWORD) {}
void CEmfRenderer::PolyBezier16(const POINTS*, DWORD) {}
void CEmfRenderer::PolyBezierTo16(const POINTS*, DWORD) {}
void CEmfRenderer::Polygon16(const POINTS*, DWORD) {}
void CEmfRenderer::PolyPolygon(const POINTL*, DWORD, const DWORD*, DWORD) {}
void CEmfRenderer::PolyPolyline(const POINTL*, DWORD, const DWORD*, DWORD) {}
void CEmfRenderer::PolyPolygon16(const POINTS*, DWORD, const DWORD*, DWORD) {}
void CEmfRenderer::PolyPolyline16(const POINTS*, DWORD, const DWORD*, DWORD) {}
void CEmfRenderer::PolyDraw(const POINTL*, DWORD, const BYTE*) {}
void CEmfRenderer::PolyDraw16(const POINTS*, DWORD, const BYTE*) {}
// The selected pen and brush are not consulted by the shape calls, yet SelectPen and SelectBrush
// still build them, so the selection is current whenever a body here comes to use it.
void CEmfRenderer::Rectangle(const RECTL*) {}
void CEmfRenderer::Ellipse(const RECTL*) {}
void CEmfRenderer::RoundRect(const RECTL*, int, int) {}
void CEmfRenderer::AngleArc(const POINTL*, DWORD, float, float) {}
void CEmfRenderer::Arc(const RECTL*, const POINTL*, const POINTL*) {}
void CEmfRenderer::Chord(const RECTL*, const POINTL*, const POINTL*) {}
void CEmfRenderer::Pie(const RECTL*, const POINTL*, const POINTL*) {}
// Like the other calls ending in To, this one does not advance m_ptCurrent to the end of the arc.
void CEmfRenderer::ArcTo(const RECTL*, const POINTL*, const POINTL*) {}

void CEmfRenderer::ExtTextOut(int x, int y, UINT options, const RECTL* rect, const WCHAR* text, UINT count,
                              const int* dx, float xScale, float yScale) {
  // Outside output mode the run is dropped here, before any argument is looked at; in output mode
  // all of them pass on unchanged.
  if (m_bOutputMode) DrawTextRun(x, y, options, rect, text, count, dx, xScale, yScale);
}
void CEmfRenderer::DrawTextRun(int, int, UINT, const RECTL*, const WCHAR*, UINT, const int*, float, float) {}

// The parameters of the bitmap calls are unnamed because nothing reads them: no pointer is
// followed, so a null bitmap or rectangle has no effect, and no size is checked against its data.
// A body added here has to make those checks itself.
void CEmfRenderer::DrawDIBits(const RECTL*, const RECTL*, const void*, UINT, const BITMAPINFO*, UINT, UINT, DWORD,
                              const XFORM*) {}
void CEmfRenderer::PlgBlt(const POINTL*, const RECTL*, const void*, UINT, const BITMAPINFO*, UINT, UINT, const XFORM*,
                          COLORREF, int, int, const void*, UINT, const BITMAPINFO*, UINT, UINT) {}
void CEmfRenderer::MaskBlt(const RECTL*, const RECTL*, const void*, UINT, const BITMAPINFO*, UINT, UINT, DWORD,
                           const XFORM*, COLORREF, int, int, const void*, UINT, const BITMAPINFO*, UINT, UINT) {}
void CEmfRenderer::TransparentBlt(const RECTL*, const RECTL*, const void*, UINT, const BITMAPINFO*, UINT, UINT, DWORD,
                                  const XFORM*, COLORREF) {}
void CEmfRenderer::AlphaBlend(const RECTL*, const RECTL*, const void*, UINT, const BITMAPINFO*, UINT, UINT, DWORD,
                              const XFORM*, COLORREF) {}
void CEmfRenderer::SetPixel(int, int, COLORREF) {}
void CEmfRenderer::PatBlt(const RECTL*, DWORD, const XFORM*) {}
void CEmfRenderer::GradientFill(const TRIVERTEX*, ULONG, const void*, ULONG, ULONG) {}
void CEmfRenderer::ExtFloodFill(const POINTL*, COLORREF, UINT) {}

void CEmfRenderer::DrawPathPoints(const POINT*, const BYTE*, int) {}
void CEmfRenderer::ClipPathPoints(const POINT*, const BYTE*, int, int) {}
// The path calls record no open or finished path, so they depend on no order among themselves, and
// AbortPath has nothing to discard.
void CEmfRenderer::BeginPath() {}
void CEmfRenderer::CloseFigure() {}
void CEmfRenderer::EndPath() {}
void CEmfRenderer::FlattenPath() {}
void CEmfRenderer::WidenPath() {}
void CEmfRenderer::AbortPath() {}
void CEmfRenderer::FinishPath(int, int) {}

// No clip region is kept or combined, so drawing after these calls is clipped just as it was
// before them.
void CEmfRenderer::IntersectClipRect(const RECTL*) {}
void CEmfRenderer::ExcludeClipRect(const RECTL*) {}
void CEmfRenderer::OffsetClipRgn(const POINTL*) {}
void CEmfRenderer::ExtSelectClipRgn(const RGNDATA*, DWORD, int) {}
void CEmfRenderer::SetMetaRgn() {}
// The brush handle passed to FillRgn and FrameRgn is not selected; m_pBrush and m_pBrushRef keep
// the brush of the last SelectBrush.
void CEmfRenderer::FillRgn(HBRUSH, const RGNDATA*, DWORD) {}
void CEmfRenderer::FrameRgn(HBRUSH, int, int, const RGNDATA*, DWORD) {}
void CEmfRenderer::InvertRgn(const RGNDATA*, DWORD) {}
void CEmfRenderer::PaintRgn(const RGNDATA*, DWORD) {}
