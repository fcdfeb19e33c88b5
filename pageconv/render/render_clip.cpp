// Clip and region records. The renderer keeps the metafile's clip on its
// GDI+ surface over the reference device context; the SWF page itself is
// drawn unclipped, so none of these records reaches the drawing device.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pageconv/render/emf_renderer.h"
#include "pageconv/render/render_internal.h"
#include "platform/gdiplus/region.h"

namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;

// The two corners of r through m, as a normalised rectangle.
RectF MapRect(const RECT& r, const Gdiplus::Matrix& m) {
  PointF pts[2] = {PointF(static_cast<float>(r.left), static_cast<float>(r.top)),
                   PointF(static_cast<float>(r.right), static_cast<float>(r.bottom))};
  m.TransformPoints(pts, 2);
  const float left = std::min(pts[0].X, pts[1].X), right = std::max(pts[0].X, pts[1].X);
  const float top = std::min(pts[0].Y, pts[1].Y), bottom = std::max(pts[0].Y, pts[1].Y);
  return RectF(left, top, right - left, bottom - top);
}

RectF LogicalRect(const RECTL& r) {
  const LONG left = std::min(r.left, r.right), right = std::max(r.left, r.right);
  const LONG top = std::min(r.top, r.bottom), bottom = std::max(r.top, r.bottom);
  return RectF(static_cast<float>(left), static_cast<float>(top), static_cast<float>(double(right) - left),
               static_cast<float>(double(bottom) - top));
}

// The inverse of the surface's current transform; false when there is none.
bool InverseTransform(const Gdiplus::Graphics* g, Gdiplus::Matrix* out) {
  g->GetTransform(out);
  return out->Invert() == Gdiplus::Ok;
}

// The page clip box in the surface's current coordinates.
bool PageClipRect(const CEmfRenderer& r, RectF* out) {
  Gdiplus::Matrix inverse;
  if (!r.m_pGraphics || !InverseTransform(r.m_pGraphics, &inverse)) return false;
  *out = MapRect(r.m_rcPage, inverse);
  return true;
}

// The region that a record's region data describes, in the surface's
// current coordinates and inside the page clip box. The data is checked
// first: a 32-byte header of rectangles whose count fits in the bytes given.
bool RecordRegion(const CEmfRenderer& r, const RGNDATA* data, DWORD cbData, Gdiplus::Region* out) {
  if (!data || !r.m_pGraphics || cbData < sizeof(RGNDATAHEADER)) return false;
  RGNDATAHEADER header;
  std::memcpy(&header, data, sizeof(header));
  if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES) return false;
  if (uint64_t{header.nCount} * sizeof(RECT) > cbData - sizeof(RGNDATAHEADER)) return false;

  Gdiplus::Matrix inverse;
  if (!InverseTransform(r.m_pGraphics, &inverse)) return false;
  out->MakeEmpty();
  const BYTE* at = reinterpret_cast<const BYTE*>(data) + sizeof(RGNDATAHEADER);
  for (DWORD i = 0; i < header.nCount; ++i) {
    RECT rect;
    std::memcpy(&rect, at + size_t{i} * sizeof(RECT), sizeof(rect));
    out->Union(MapRect(rect, inverse));
  }
  out->Intersect(MapRect(r.m_rcPage, inverse));
  return true;
}

// The clip back to the page clip box.
void ResetClip(CEmfRenderer& r) {
  RectF page;
  if (PageClipRect(r, &page)) r.m_pGraphics->SetClip(page, Gdiplus::CombineModeReplace);
}

}  // namespace

namespace renderinternal {

Gdiplus::CombineMode CombineModeOf(int mode) {
  switch (mode) {
    case RGN_AND: return Gdiplus::CombineModeIntersect;
    case RGN_OR: return Gdiplus::CombineModeUnion;
    case RGN_XOR: return Gdiplus::CombineModeXor;
    case RGN_DIFF: return Gdiplus::CombineModeExclude;
    default: return Gdiplus::CombineModeReplace;
  }
}

void ClipToPath(CEmfRenderer& r, const Gdiplus::GraphicsPath* path, int mode) {
  if (!r.m_pGraphics || !path) return;
  const Gdiplus::CombineMode combine = CombineModeOf(mode);
  r.m_pGraphics->SetClip(path, combine);
  RectF page;
  if (combine == Gdiplus::CombineModeReplace && PageClipRect(r, &page)) r.m_pGraphics->IntersectClip(page);
}

}  // namespace renderinternal

void CEmfRenderer::IntersectClipRect(const RECTL* rect) {
  if (m_pGraphics && rect) m_pGraphics->IntersectClip(LogicalRect(*rect));
}

void CEmfRenderer::ExcludeClipRect(const RECTL* rect) {
  if (m_pGraphics && rect) m_pGraphics->ExcludeClip(LogicalRect(*rect));
}

void CEmfRenderer::OffsetClipRgn(const POINTL* offset) {
  if (m_pGraphics && offset)
    m_pGraphics->TranslateClip(static_cast<float>(offset->x), static_cast<float>(offset->y));
}

void CEmfRenderer::ExtSelectClipRgn(const RGNDATA* data, DWORD cbData, int mode) {
  if (!m_pGraphics) return;
  if (!data || cbData == 0) {
    ResetClip(*this);
    return;
  }
  Gdiplus::Region region;
  if (RecordRegion(*this, data, cbData, &region))
    m_pGraphics->SetClip(&region, renderinternal::CombineModeOf(mode));
}

void CEmfRenderer::SetMetaRgn() {
  if (m_pGraphics) ResetClip(*this);
}

// Painting a region stays on the reference surface, which the SWF page does
// not show.
void CEmfRenderer::FillRgn(HBRUSH, const RGNDATA*, DWORD) {}
void CEmfRenderer::FrameRgn(HBRUSH, int, int, const RGNDATA*, DWORD) {}

namespace {
// One pattern blit of the region's bounds, clipped to the region.
void BlitRegion(CEmfRenderer& r, const RGNDATA* data, DWORD cbData, DWORD rop) {
  Gdiplus::Region region;
  if (!RecordRegion(r, data, cbData, &region)) return;
  RectF bounds;
  if (region.GetBounds(&bounds) != Gdiplus::Ok) return;
  Gdiplus::Region saved;
  r.m_pGraphics->GetClip(&saved);
  r.m_pGraphics->SetClip(&region, Gdiplus::CombineModeReplace);
  const RECTL box{renderinternal::TruncToInt(bounds.X), renderinternal::TruncToInt(bounds.Y),
                  renderinternal::TruncToInt(bounds.GetRight()), renderinternal::TruncToInt(bounds.GetBottom())};
  r.PatBlt(&box, rop, nullptr);
  r.m_pGraphics->SetClip(&saved, Gdiplus::CombineModeReplace);
}
}  // namespace

void CEmfRenderer::InvertRgn(const RGNDATA* data, DWORD cbData) { BlitRegion(*this, data, cbData, DSTINVERT); }

void CEmfRenderer::PaintRgn(const RGNDATA* data, DWORD cbData) { BlitRegion(*this, data, cbData, PATPAINT); }
