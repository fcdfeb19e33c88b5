// The renderer's construction, playback start, state capture, colour
// mapping, saved states, current position, mode setters, page mapping and
// world transforms.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "pageconv/render/emf_renderer.h"
#include "pageconv/render/render_internal.h"
#include "pageconv/util/bitmap_utils.h"
#include "platform/core/muldiv.h"
#include "platform/gdi/gdi.h"

namespace {

using Gdiplus::PointF;
using Gdiplus::RectF;

// XFORM and Gdiplus::Matrix both treat points as row vectors, so the six fields pass across in the
// same order with no transposing.
Gdiplus::Matrix MatrixFromXform(const XFORM& x) { return Gdiplus::Matrix(x.eM11, x.eM12, x.eM21, x.eM22, x.eDx, x.eDy); }

// The isotropic extent -(extent * factor / divisor). Extents come from the
// metafile, so the product is formed without overflow and the result kept
// within the 32-bit range.
LONG IsotropicExtent(LONG extent, int64_t factor, LONG divisor) {
  // The divisor must not be zero; the callers test it first. The division drops the fraction: an
  // extent of 240 with factor 128 and divisor 320 gives -(30720 / 320) = -96.
  const __int128 v = -(static_cast<__int128>(extent) * factor / divisor);
  return static_cast<LONG>(std::clamp<__int128>(v, INT32_MIN, INT32_MAX));
}

// The translation of the page transform: the viewport origin in window
// units less the window origin.
int64_t PageOffset(LONG viewportOrg, LONG windowExt, LONG viewportExt, LONG windowOrg) {
  // A zero viewport extent counts the viewport origin as 0 instead of dividing by it. With a
  // viewport origin of 50, extents of 1000 (window) and 200 (viewport) and a window origin of 100,
  // the result is 250 - 100 = 150. The 64-bit type keeps the subtraction from overflowing.
  const int64_t origin = viewportExt != 0 ? MulDiv(viewportOrg, windowExt, viewportExt) : 0;
  return origin - windowOrg;
}

// The two corners of r through m, as a normalised rectangle.
RectF TransformedRect(const RECT& r, const Gdiplus::Matrix& m) {
  PointF pts[2] = {PointF(static_cast<float>(r.left), static_cast<float>(r.top)),
                   PointF(static_cast<float>(r.right), static_cast<float>(r.bottom))};
  m.TransformPoints(pts, 2);
  // A transform that mirrors an axis swaps the corners, so the minimum and maximum are taken again
  // to keep the width and height from going negative.
  const float left = std::min(pts[0].X, pts[1].X), right = std::max(pts[0].X, pts[1].X);
  const float top = std::min(pts[0].Y, pts[1].Y), bottom = std::max(pts[0].Y, pts[1].Y);
  return RectF(left, top, right - left, bottom - top);
}

}  // namespace

// Gives back the references SaveDC added for this state. RestoreDC adds its own for the renderer
// before it deletes the state, so the objects it has just selected survive.
CSavedState::~CSavedState() {
  if (pPenRef) pPenRef->Release();
  if (pBrushRef) pBrushRef->Release();
  if (pFontRef) pFontRef->Release();
  if (pPathRef) pPathRef->Release();
}

// The first renderer creates the font collection and its counted wrapper, both global. Each
// renderer, the first included, then adds a reference of its own.
CEmfRenderer::CEmfRenderer() : m_twipsScale(std::bit_cast<float>(0x408F51D7u)) {
  m_worldMatrix = new Gdiplus::Matrix();
  if (!g_pSharedFontCollectionRef) {
    g_pSharedFontCollection = new Gdiplus::PrivateFontCollection();
    g_pSharedFontCollectionRef = new CFontCollectionRef(g_pSharedFontCollection);
  }
  g_pSharedFontCollectionRef->AddRef();
}

// The plain pointers are borrowed from the counted wrappers, so they must be cleared along with
// them or they could dangle. With the wrappers set to null, a second call does nothing.
void CEmfRenderer::ReleaseObjects() {
  if (m_pPenRef) m_pPenRef->Release();
  if (m_pBrushRef) m_pBrushRef->Release();
  if (m_pFontRef) m_pFontRef->Release();
  if (m_pPathRef) m_pPathRef->Release();
  m_pPenRef = nullptr;
  m_pBrushRef = nullptr;
  m_pFontRef = nullptr;
  m_pPathRef = nullptr;
  m_pPen = nullptr;
  m_pBrush = nullptr;
  m_pFont = nullptr;
  m_pPath = nullptr;
}

CEmfRenderer::~CEmfRenderer() {
  delete m_pGraphics;
  delete m_pImageAttributes;
  ReleaseObjects();
  ReleaseSharedFontCollection();
  delete m_worldMatrix;
  // Saved states left by an unbalanced SaveDC give their references back too.
  for (CSavedState* s : m_savedStates) delete s;
}

// ---------------------------------------------------------------------------
// Playback start

BOOL CEmfRenderer::CreateGraphics(HDC hdc) {
  delete m_pGraphics;
  m_pGraphics = new Gdiplus::Graphics(hdc);
  // A Graphics constructor reports failure through its status, not by a null pointer. The failed
  // object is dropped, so elsewhere a non-null m_pGraphics can be taken to mean that creation
  // succeeded.
  if (m_pGraphics->GetLastStatus() != Gdiplus::Ok) {
    delete m_pGraphics;
    m_pGraphics = nullptr;
    return FALSE;
  }
  return TRUE;
}

// Drawing goes to hdc, while the starting state is read from hdcRef, which is kept in m_hDC. The
// page rectangle is found first, then the Graphics is made, and CaptureState comes last because it
// needs both. The result is FALSE when the Graphics can't be created or is left with an error.
BOOL CEmfRenderer::BeginPlay(HDC hdc, HDC hdcRef) {
  m_hDC = hdcRef;
  if (hdc != hdcRef) {
    XFORM ref{};
    GetWorldTransform(hdcRef, &ref);
    // GDI lets a world transform be changed only in advanced graphics mode, so the mode is
    // switched for the call below and then put back. The leading :: there picks the GDI function
    // over the member of the same name.
    const int mode = SetGraphicsMode(hdc, GM_ADVANCED);
    ::ModifyWorldTransform(hdc, &ref, MWT_RIGHTMULTIPLY);
    SetGraphicsMode(hdc, mode);
    // UpdatePageTransform starts from this matrix each time, so the combined device transform
    // stays underneath the page mapping.
    XFORM out{};
    if (GetWorldTransform(hdc, &out))
      m_worldMatrix->SetElements(out.eM11, out.eM12, out.eM21, out.eM22, out.eDx, out.eDy);
  }

  // GetMetaRgn fills an existing region, so an empty one is created for it. Its box is in device
  // units and goes through DPtoLP; the fallback, GetClipBox, already answers in logical units.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  RECT box{0, 0, 0, 0};
  if (region && GetMetaRgn(hdc, region) > 0 && GetRgnBox(region, &box) != 0) {
    POINT pts[2] = {{box.left, box.top}, {box.right, box.bottom}};
    DPtoLP(hdc, pts, 2);
    m_rcPage = RECT{pts[0].x, pts[0].y, pts[1].x, pts[1].y};
  } else if (!GetClipBox(hdc, &m_rcPage)) {
    m_rcPage = RECT{0, 0, 0, 0};
  }
  if (region) DeleteObject(region);
  // A mirrored axis can bring the edges back in reverse order, and the empty test below and the
  // later clip expect left before right and top before bottom.
  if (m_rcPage.left > m_rcPage.right) std::swap(m_rcPage.left, m_rcPage.right);
  if (m_rcPage.top > m_rcPage.bottom) std::swap(m_rcPage.top, m_rcPage.bottom);
  // An empty page would clip away all drawing, so a rectangle with no width or no height is
  // replaced by a very large one.
  if (m_rcPage.left == m_rcPage.right || m_rcPage.top == m_rcPage.bottom)
    m_rcPage = RECT{-32767, -32767, 32767, 32767};

  delete m_pGraphics;
  m_pGraphics = nullptr;
  if (!CreateGraphics(hdc)) {
    // Records the failure in the object as well as in the return value.
    m_bGraphicsFailed = TRUE;
    return FALSE;
  }
  // From here on m_rcPage holds the page after the world transform of the Graphics. CaptureState
  // takes it back through the inverse wherever it needs world units. The casts to LONG drop
  // fractions.
  Gdiplus::Matrix world;
  m_pGraphics->GetTransform(&world);
  const RectF page = TransformedRect(m_rcPage, world);
  m_rcPage = RECT{static_cast<LONG>(page.X), static_cast<LONG>(page.Y), static_cast<LONG>(page.GetRight()),
                  static_cast<LONG>(page.GetBottom())};
  CaptureState();
  return m_pGraphics->GetLastStatus() == Gdiplus::Ok ? TRUE : FALSE;
}

// Nothing is released at the end of playback: the Graphics and the selected objects stay until
// they are replaced or the renderer is destroyed.
void CEmfRenderer::EndPlay() {}

// Copies the state of m_hDC into members, which the setters and SaveDC/RestoreDC then work on
// without writing back to the DC. m_hDC and m_rcPage must be set before the call. Steps that need
// a Graphics are skipped when there is none.
void CEmfRenderer::CaptureState() {
  HDC dc = m_hDC;
  m_nMapMode = GetMapMode(dc);
  m_nBkMode = ::GetBkMode(dc);
  m_nPolyFillMode = GetPolyFillMode(dc);
  m_nStretchBltMode = GetStretchBltMode(dc);
  m_nTextAlign = GetTextAlign(dc);
  m_nROP2 = ::GetROP2(dc);
  // Only the three colour bytes are kept. A failed query returns CLR_INVALID, 0xFFFFFFFF, which
  // becomes white here and is then treated as white by the paper substitution below.
  m_crBkColor = ::GetBkColor(dc) & 0xFFFFFF;
  COLORREF text = ::GetTextColor(dc);
  // Inverting also sets the unused top byte, which the mask on the next line clears: black
  // 0x000000 becomes 0xFFFFFFFF and then 0xFFFFFF.
  if (m_settings.reverseVideo) text = ~text;
  m_crTextColor = text & 0xFFFFFF;
  m_nArcDirection = GetArcDirection(dc);
  m_bMonochrome = IsMonochromeTarget(dc);
  FLOAT miter = 10.0f;
  if (GetMiterLimit(dc, &miter)) m_fMiterLimit = miter;
  GetWindowExtEx(dc, &m_szWindowExt);
  GetViewportExtEx(dc, &m_szViewportExt);
  GetWindowOrgEx(dc, &m_ptWindowOrg);
  GetViewportOrgEx(dc, &m_ptViewportOrg);

  if (m_pGraphics) {
    // SetClip takes world units, so the page rectangle goes back through the inverse of the
    // current transform. If that transform has no inverse, the clip is left as it was.
    Gdiplus::Matrix inverse;
    m_pGraphics->GetTransform(&inverse);
    if (inverse.Invert() == Gdiplus::Ok) m_pGraphics->SetClip(TransformedRect(m_rcPage, inverse));
    m_pGraphics->SetTextRenderingHint(static_cast<Gdiplus::TextRenderingHint>(m_settings.textRenderingHint));
    m_pGraphics->SetTextContrast(static_cast<UINT>(m_settings.textContrast));
    m_pGraphics->SetSmoothingMode(static_cast<Gdiplus::SmoothingMode>(m_settings.smoothingMode));
    m_pGraphics->SetInterpolationMode(static_cast<Gdiplus::InterpolationMode>(m_settings.interpolationMode));
    m_pGraphics->SetPixelOffsetMode(static_cast<Gdiplus::PixelOffsetMode>(m_settings.pixelOffsetMode));
  }

  const COLORREF paper = m_settings.paperColor;
  // Turns pure white into the paper colour in images drawn by DrawGdiplusImage. The old attributes
  // are deleted first because the renderer owns them and state can be captured more than once.
  const auto make_remap = [&] {
    delete m_pImageAttributes;
    m_pImageAttributes = new Gdiplus::ImageAttributes();
    Gdiplus::ColorMap map;
    map.oldColor = Gdiplus::Color(255, 255, 255, 255);
    map.newColor = Gdiplus::Color(255, GetRValue(paper), GetGValue(paper), GetBValue(paper));
    m_pImageAttributes->SetRemapTable(1, &map);
  };
  // With reverse video the high half of transparencyMode decides about the remap; otherwise the
  // low half must be exactly 2. White paper needs no remap. A white background becomes the paper
  // colour, inverted under reverse video: paper 0xC0FFFF gives 0x3F0000.
  if (m_settings.reverseVideo) {
    if ((m_settings.transparencyMode & 0xF0) != 0 && paper != 0xFFFFFF) make_remap();
    if (m_crBkColor == 0xFFFFFF) m_crBkColor = ~paper & 0xFFFFFF;
  } else {
    if ((m_settings.transparencyMode & 0x0F) == 2 && paper != 0xFFFFFF) make_remap();
    if (m_crBkColor == 0xFFFFFF) m_crBkColor = paper;
  }

  // GDI+ applies the page scale after the world transform, so it multiplies with whatever
  // UpdatePageTransform sets later and isn't overwritten by it.
  if (m_settings.usePageScale && m_pGraphics) {
    m_pGraphics->SetPageUnit(Gdiplus::UnitPixel);
    m_pGraphics->SetPageScale(m_settings.pageScale);
  }

  // Pens, brush and font already selected in the DC are taken over, so drawing that comes before
  // any select record uses them. Extended pens report a type of their own and go to a separate
  // method.
  if (HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN)) {
    if (GetObjectType(pen) == OBJ_EXTPEN)
      SelectExtPen(static_cast<HPEN>(pen));
    else
      SelectPen(static_cast<HPEN>(pen));
  }
  if (HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH)) SelectBrush(static_cast<HBRUSH>(brush));
  if (HGDIOBJ font = GetCurrentObject(dc, OBJ_FONT)) SelectFont(static_cast<HFONT>(font));

  // Has to come after the substitution above, since it paints with the final m_crBkColor. The
  // rectangle grows by one unit on each side, so that rounding leaves no bare edge: 0, 0, 100 by
  // 50 becomes -1, -1, 102 by 52.
  if (m_settings.fillBackground && m_pGraphics) {
    Gdiplus::Matrix inverse;
    m_pGraphics->GetTransform(&inverse);
    if (inverse.Invert() == Gdiplus::Ok) {
      RectF r = TransformedRect(m_rcPage, inverse);
      r = RectF(r.X - 1, r.Y - 1, r.Width + 2, r.Height + 2);
      Gdiplus::SolidBrush background(
          Gdiplus::Color(255, GetRValue(m_crBkColor), GetGValue(m_crBkColor), GetBValue(m_crBkColor)));
      m_pGraphics->FillRectangle(&background, r);
    }
  }
}

// ---------------------------------------------------------------------------
// Colours and the render context

COLORREF CEmfRenderer::MapColor(COLORREF color) {
  // White is swapped for paper before the inversion, so reverse video inverts the paper colour
  // too: with paper 0xC0FFFF, white ends as 0x3F0000. Any non-zero low half of transparencyMode
  // turns the swap on, unlike the image remap in CaptureState.
  COLORREF result = color;
  if ((m_settings.transparencyMode & 0x0F) != 0 && (color & 0xFFFFFF) == 0xFFFFFF) result = m_settings.paperColor;
  if (m_settings.reverseVideo) result = ~result;
  return result & 0xFFFFFF;
}

// GDI+ refuses other calls on the Graphics while its DC is out, so each DC obtained here must go
// back through ReleaseGraphicsDC before GDI+ drawing resumes.
HDC CEmfRenderer::GetGraphicsDC() { return m_pGraphics ? m_pGraphics->GetHDC() : nullptr; }

void CEmfRenderer::ReleaseGraphicsDC(HDC hdc) {
  // A null handle is ignored, so the result of GetGraphicsDC can be passed back without a test.
  if (m_pGraphics && hdc) m_pGraphics->ReleaseHDC(hdc);
}

Gdiplus::Status CEmfRenderer::DrawGdiplusImage(Gdiplus::Image* image, const RectF& dest, float srcX, float srcY,
                                               float srcWidth, float srcHeight) {
  if (!m_pGraphics || !image) return Gdiplus::InvalidParameter;
  // The source rectangle is in image pixels. Null attributes are allowed and mean that the colours
  // are drawn unchanged.
  return m_pGraphics->DrawImage(image, dest, srcX, srcY, srcWidth, srcHeight, Gdiplus::UnitPixel,
                                m_pImageAttributes);
}

// Origin and coordinate are added before scaling, so the origin is in the same units as x: origin
// 133, x 10, g_scale_x 1 and a twips scale of 1.5 give 214.5. The origin and g_scale_x are
// globals, not part of this renderer.
float CEmfRenderer::OutputX(double x) const {
  return (static_cast<float>(g_origin_x) + static_cast<float>(x) * g_scale_x) * m_twipsScale;
}

float CEmfRenderer::OutputY(double y) const {
  return (static_cast<float>(g_origin_y) + static_cast<float>(y) * g_scale_y) * m_twipsScale;
}

// A length has no position, so the origin is left out; the g_scale factors aren't applied either.
float CEmfRenderer::OutputLength(double length) const { return static_cast<float>(length) * m_twipsScale; }

// ---------------------------------------------------------------------------
// Saved states

int CEmfRenderer::SaveDC() {
  // The saved state takes its own references, so selecting or releasing objects later can't free
  // what it holds. The Graphics state is saved along with the members, or as 0 when there is no
  // Graphics, which RestoreDC then skips.
  auto* s = new CSavedState();
  s->pPenRef = m_pPenRef;
  s->pBrushRef = m_pBrushRef;
  s->pFontRef = m_pFontRef;
  s->pPathRef = m_pPathRef;
  if (m_pPenRef) m_pPenRef->AddRef();
  if (m_pBrushRef) m_pBrushRef->AddRef();
  if (m_pFontRef) m_pFontRef->AddRef();
  if (m_pPathRef) m_pPathRef->AddRef();
  s->ptCurrent = m_ptCurrent;
  s->graphicsState = m_pGraphics ? m_pGraphics->Save() : 0;
  s->nMapMode = m_nMapMode;
  s->nBkMode = m_nBkMode;
  s->nPolyFillMode = m_nPolyFillMode;
  s->nStretchBltMode = m_nStretchBltMode;
  s->nTextAlign = m_nTextAlign;
  s->nROP2 = m_nROP2;
  s->crBkColor = m_crBkColor;
  s->crTextColor = m_crTextColor;
  s->nArcDirection = m_nArcDirection;
  s->fMiterLimit = m_fMiterLimit;
  s->szWindowExt = m_szWindowExt;
  s->szViewportExt = m_szViewportExt;
  s->ptWindowOrg = m_ptWindowOrg;
  s->ptViewportOrg = m_ptViewportOrg;
  s->rcPage = m_rcPage;
  s->crTextRaw = m_crTextRaw;
  s->crPen = m_crPen;
  s->nPenWidth = m_nPenWidth;
  s->crBrush = m_crBrush;
  s->strFaceName = m_strFaceName;
  s->nFontHeight = m_nFontHeight;
  s->bFontBold = m_bFontBold;
  s->bFontItalic = m_bFontItalic;
  s->twipsScale = m_twipsScale;
  s->originX = g_origin_x;
  s->originY = g_origin_y;
  m_savedStates.push_back(s);
  // The result is the zero-based index of the new state: 0 for the first save. RestoreDC accepts
  // it as it is.
  return static_cast<int>(m_savedStates.size()) - 1;
}

void CEmfRenderer::RestoreDC(int relative) {
  const int size = static_cast<int>(m_savedStates.size());
  // Zero or more is an index as returned by SaveDC; a negative number counts back from the newest.
  // With three states, -1 means index 2 and -3 means index 0, while -4 gives -1 and is ignored.
  const int i = relative >= 0 ? relative : size + relative;
  if (i < 0 || i >= size) return;
  CSavedState* s = m_savedStates[static_cast<size_t>(i)];
  // This brings back the transform and the clip as well, so the page transform needn't be rebuilt
  // from the extents restored below.
  if (m_pGraphics && s->graphicsState) m_pGraphics->Restore(s->graphicsState);
  m_ptCurrent = s->ptCurrent;
  m_nMapMode = s->nMapMode;
  m_nBkMode = s->nBkMode;
  m_nPolyFillMode = s->nPolyFillMode;
  m_nStretchBltMode = s->nStretchBltMode;
  m_nTextAlign = s->nTextAlign;
  m_nROP2 = s->nROP2;
  m_crBkColor = s->crBkColor;
  m_crTextColor = s->crTextColor;
  m_nArcDirection = s->nArcDirection;
  m_fMiterLimit = s->fMiterLimit;
  m_szWindowExt = s->szWindowExt;
  m_szViewportExt = s->szViewportExt;
  m_ptWindowOrg = s->ptWindowOrg;
  m_ptViewportOrg = s->ptViewportOrg;
  m_rcPage = s->rcPage;
  m_crTextRaw = s->crTextRaw;
  m_crPen = s->crPen;
  m_nPenWidth = s->nPenWidth;
  m_crBrush = s->crBrush;
  // Has to be worked out before the next lines overwrite the members it compares.
  const bool font_changed = m_strFaceName != s->strFaceName || m_bFontBold != s->bFontBold ||
                            m_bFontItalic != s->bFontItalic || m_pFontRef != s->pFontRef;
  m_strFaceName = s->strFaceName;
  m_nFontHeight = s->nFontHeight;
  m_bFontBold = s->bFontBold;
  m_bFontItalic = s->bFontItalic;
  m_twipsScale = s->twipsScale;
  g_origin_x = s->originX;
  g_origin_y = s->originY;
  // The output object keeps its own copy of the scale, and the two must agree.
  if (m_bOutputMode && m_pOutput) m_pOutput->m_twipsScale = m_twipsScale;

  // Releasing before adding is harmless even when the renderer and the state hold the same object,
  // because the state keeps its reference until it is deleted further down.
  if (m_pPenRef) m_pPenRef->Release();
  if (m_pBrushRef) m_pBrushRef->Release();
  if (m_pFontRef) m_pFontRef->Release();
  if (m_pPathRef) m_pPathRef->Release();
  m_pPenRef = s->pPenRef;
  m_pBrushRef = s->pBrushRef;
  m_pFontRef = s->pFontRef;
  m_pPathRef = s->pPathRef;
  if (m_pPenRef) m_pPenRef->AddRef();
  if (m_pBrushRef) m_pBrushRef->AddRef();
  if (m_pFontRef) m_pFontRef->AddRef();
  if (m_pPathRef) m_pPathRef->AddRef();
  // The plain pointers are read again from the wrappers just restored; the old ones may point to
  // freed objects.
  m_pPen = m_pPenRef ? m_pPenRef->Get() : nullptr;
  m_pBrush = m_pBrushRef ? m_pBrushRef->Get() : nullptr;
  m_pFont = m_pFontRef ? m_pFontRef->Get() : nullptr;
  m_pPath = m_pPathRef ? m_pPathRef->Get() : nullptr;

  // The restored state and those saved after it are used up. With three states and i = 1, indexes
  // 2 and 1 are deleted and one state remains.
  for (int k = size - 1; k >= i; --k) delete m_savedStates[static_cast<size_t>(k)];
  m_savedStates.resize(static_cast<size_t>(i));

  // The controller draws text in the font it loaded last.
  if (font_changed && m_bOutputMode && m_pOutput && !m_strFaceName.IsEmpty()) SelectOutputFont();
}

// ---------------------------------------------------------------------------
// Current position and modes

void CEmfRenderer::MoveTo(const POINTL* pt) {
  if (m_pPath) {
    // A path that has ended is dropped by the first move after it, so later drawing isn't added to
    // it. In a path still open, the move starts a new figure without closing the last one.
    if (m_bPathEnded) {
      if (m_pPathRef) m_pPathRef->Release();
      m_pPathRef = nullptr;
      m_pPath = nullptr;
      m_bPathEnded = FALSE;
    } else {
      m_pPath->StartFigure();
    }
  }
  m_ptCurrent = POINT{pt->x, pt->y};
}

// These setters only record the value, for SaveDC and the drawing code; neither the DC nor the
// Graphics is touched.
void CEmfRenderer::SetPolyFillMode(int mode) { m_nPolyFillMode = mode; }
void CEmfRenderer::SetStretchBltMode(int mode) { m_nStretchBltMode = mode; }
void CEmfRenderer::SetTextAlign(UINT align) { m_nTextAlign = align; }
void CEmfRenderer::SetROP2(int rop) { m_nROP2 = rop; }
void CEmfRenderer::SetArcDirection(int direction) { m_nArcDirection = direction; }
void CEmfRenderer::SetMiterLimit(float limit) { m_fMiterLimit = limit; }
// Colour adjustment is accepted and ignored.
void CEmfRenderer::SetColorAdjustment(const COLORADJUSTMENT*) {}

// ---------------------------------------------------------------------------
// Page mapping

void CEmfRenderer::SetMapMode(int mode) {
  m_nMapMode = mode;
  // MM_ANISOTROPIC keeps the extents; every other mode sets its own.
  if (mode != MM_ANISOTROPIC) m_viewportFromRecord = false;
  HDC dc = m_hDC;
  // Only the ratio of viewport to window extent matters. On a device 320 mm and 1280 pixels wide,
  // MM_LOMETRIC gives 128 / 320 = 0.4 pixels for each 0.1 mm, and MM_LOENGLISH 325 / 320, about
  // 1.016 pixels for each 0.01 inch. The negative viewport heights make y grow upwards.
  const int horz_size = GetDeviceCaps(dc, HORZSIZE), vert_size = GetDeviceCaps(dc, VERTSIZE);
  const int horz_res = GetDeviceCaps(dc, HORZRES), vert_res = GetDeviceCaps(dc, VERTRES);
  const int aspect_x = GetDeviceCaps(dc, ASPECTX), aspect_y = GetDeviceCaps(dc, ASPECTY);
  const SIZE english{MulDiv(254, horz_res, 1000), -MulDiv(254, vert_res, 1000)};
  switch (mode) {
    case MM_TEXT:
      m_szWindowExt = SIZE{1, 1};
      m_szViewportExt = SIZE{1, 1};
      break;
    case MM_LOMETRIC:
      m_szWindowExt = SIZE{horz_size, vert_size};
      m_szViewportExt = SIZE{horz_res / 10, -(vert_res / 10)};
      break;
    case MM_HIMETRIC:
      m_szWindowExt = SIZE{horz_size * 10, vert_size * 10};
      m_szViewportExt = SIZE{horz_res / 10, -(vert_res / 10)};
      break;
    case MM_LOENGLISH:
      m_szWindowExt = SIZE{horz_size, vert_size};
      m_szViewportExt = english;
      break;
    case MM_HIENGLISH:
      m_szWindowExt = SIZE{horz_size * 10, vert_size * 10};
      m_szViewportExt = english;
      break;
    case MM_TWIPS:
      m_szWindowExt = SIZE{MulDiv(144, horz_size, 10), MulDiv(144, vert_size, 10)};
      m_szViewportExt = english;
      break;
    case MM_ISOTROPIC: {
      m_szWindowExt = SIZE{horz_size, vert_size};
      const int cx = horz_res / 10;
      // The viewport height is derived so that both axes get the same scale. For 320 by 240 mm, cx
      // 128 and equal aspects it is -96, so the scales are 0.4 and -0.4. If a divisor is zero, the
      // old viewport stays.
      if (aspect_y != 0 && horz_size != 0)
        m_szViewportExt = SIZE{cx, IsotropicExtent(vert_size, int64_t{cx} * aspect_x / aspect_y, horz_size)};
      break;
    }
    case MM_ANISOTROPIC:
      // The extents are unchanged, so the transform is left alone until a later call sets an
      // extent or an origin.
      return;
    default:
      break;
  }
  UpdatePageTransform();
}

void CEmfRenderer::SetWindowOrg(int x, int y) {
  m_ptWindowOrg = POINT{x, y};
  UpdatePageTransform();
}

void CEmfRenderer::SetViewportOrg(int x, int y) {
  m_ptViewportOrg = POINT{x, y};
  UpdatePageTransform();
}

// Finds the factor from metafile units to twips. Callers make sure that m_pOutput is set and cx
// isn't zero. With 96 dpi on both sides, a picture width of 200, cx 2000 and zoom 1, s is 15 and r
// is 10, so the factor is 1.5: 2000 units become 3000 twips, which is 200 pixels at 96 dpi.
void CEmfRenderer::RescaleOutput(int cx) {
  const int dpi = GetDeviceCaps(m_hDC, LOGPIXELSX);
  const float picture_width = m_pOutput->m_pictureWidth;
  const int ref_dpi = m_pOutput->m_refDpiX;
  // Without a picture width or a resolution there is nothing to rescale to.
  if (dpi == 0 || picture_width == 0 || ref_dpi == 0) return;
  // The window extent is taken to span the whole picture. When the metafile
  // gave its own viewport, the window spans that many pixels of the
  // reference device instead (LibreOffice pairs 2540 units with 96 pixels:
  // units of 0.01 mm), and the picture's width in units follows from the
  // two; with a viewport as wide as the picture both readings agree.
  double width = cx;
  // For example, a window of 2540 on a viewport of 96 in a picture 192 wide gives a width of 5080
  // units. The sign of the viewport is dropped, since mirroring doesn't change the size.
  if (m_nMapMode == MM_ANISOTROPIC && m_viewportFromRecord && m_szViewportExt.cx != 0)
    width = cx * static_cast<double>(picture_width) / std::abs(static_cast<double>(m_szViewportExt.cx));
  // The picture is drawn at the zoom its box gave it: its own size for a
  // page of the publication's size, smaller for a page fitted into it.
  const double zoom = m_pOutput->m_zoom > 0.0f && std::isfinite(m_pOutput->m_zoom) ? m_pOutput->m_zoom : 1.0;
  const float s = static_cast<float>(72.0 / dpi * 20.0 * zoom);
  const double r = width / (static_cast<double>(dpi) * picture_width / ref_dpi);
  m_twipsScale = static_cast<float>(s / r);
  m_pOutput->m_twipsScale = m_twipsScale;
  // The layer position is divided by the factor because OutputX and OutputY multiply the origin by
  // it again. A layerLeft of 10 at factor 1.5 gives about 133 units, which come out as roughly 200
  // twips.
  g_origin_x = renderinternal::TruncToInt(20.0f / m_twipsScale * m_pOutput->m_layerLeft);
  g_origin_y = renderinternal::TruncToInt(20.0f / m_twipsScale * m_pOutput->m_layerTop);
  // Kept so that SetViewportExt can repeat the calculation when the viewport arrives after the
  // window.
  m_rescaleWindowCx = cx;
}

void CEmfRenderer::SetWindowExt(int cx, int cy) {
  // A zero width would divide by zero in the rescale and in the mapping, a
  // zero height in the mapping; GDI refuses both for the extent.
  if (cx == 0) return;
  // A window the size of the screen doesn't rescale the output. The scale depends on the width
  // alone, so this runs before the height is tested.
  if (m_pOutput && !(cx == GetSystemMetrics(SM_CXSCREEN) && cy == GetSystemMetrics(SM_CYSCREEN))) RescaleOutput(cx);
  if (cy == 0) return;
  switch (m_nMapMode) {
    case MM_TEXT:
      m_szWindowExt = SIZE{1, 1};
      break;
    case MM_ISOTROPIC: {
      m_szWindowExt = SIZE{cx, cy};
      const int aspect_x = GetDeviceCaps(m_hDC, ASPECTX), aspect_y = GetDeviceCaps(m_hDC, ASPECTY);
      const int vx = GetDeviceCaps(m_hDC, HORZRES) / 10;
      // The viewport width is fixed by the device and only its height follows the new window,
      // which keeps both axes at one scale.
      if (aspect_y != 0) m_szViewportExt = SIZE{vx, IsotropicExtent(cy, int64_t{vx} * aspect_x / aspect_y, cx)};
      break;
    }
    case MM_ANISOTROPIC:
      m_szWindowExt = SIZE{cx, cy};
      break;
    default:
      break;
  }
  UpdatePageTransform();
}

void CEmfRenderer::SetViewportExt(int cx, int cy) {
  if (cx == 0 || cy == 0) return;
  switch (m_nMapMode) {
    case MM_TEXT:
      m_szViewportExt = SIZE{1, 1};
      break;
    case MM_ISOTROPIC: {
      const int aspect_x = GetDeviceCaps(m_hDC, ASPECTX), aspect_y = GetDeviceCaps(m_hDC, ASPECTY);
      // Only the width asked for is used; the height is worked out from the window, so cy has no
      // effect in this mode.
      if (aspect_y != 0 && m_szWindowExt.cx != 0)
        m_szViewportExt =
            SIZE{cx, IsotropicExtent(m_szWindowExt.cy, int64_t{cx} * aspect_x / aspect_y, m_szWindowExt.cx)};
      break;
    }
    case MM_ANISOTROPIC:
      m_szViewportExt = SIZE{cx, cy};
      // Must be set before RescaleOutput runs, which otherwise takes the window to span the whole
      // picture.
      m_viewportFromRecord = true;
      // The window was given first: the output follows the viewport now.
      if (m_pOutput && m_rescaleWindowCx != 0) RescaleOutput(m_rescaleWindowCx);
      break;
    default:
      break;
  }
  UpdatePageTransform();
}

namespace {
// Scales an extent and an origin; a zero denominator or a zero extent is
// refused as GDI refuses it.
void ScaleExtent(SIZE* ext, POINT* org, bool scale_extent, int xNum, int xDenom, int yNum, int yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  if (scale_extent) {
    const SIZE scaled{MulDiv(ext->cx, xNum, xDenom), MulDiv(ext->cy, yNum, yDenom)};
    // Both axes change or neither does. MulDiv rounds to the nearest integer, so 1 * 1 / 4 becomes
    // 0 and the old extents stay.
    if (scaled.cx != 0 && scaled.cy != 0) *ext = scaled;
  }
  *org = POINT{MulDiv(org->x, xNum, xDenom), MulDiv(org->y, yNum, yDenom)};
}
}  // namespace

void CEmfRenderer::ScaleWindowExt(int xNum, int xDenom, int yNum, int yDenom) {
  ScaleExtent(&m_szWindowExt, &m_ptWindowOrg, m_nMapMode == MM_ISOTROPIC || m_nMapMode == MM_ANISOTROPIC, xNum,
              xDenom, yNum, yDenom);
  UpdatePageTransform();
}

void CEmfRenderer::ScaleViewportExt(int xNum, int xDenom, int yNum, int yDenom) {
  ScaleExtent(&m_szViewportExt, &m_ptViewportOrg, m_nMapMode == MM_ISOTROPIC || m_nMapMode == MM_ANISOTROPIC,
              xNum, xDenom, yNum, yDenom);
  UpdatePageTransform();
}

void CEmfRenderer::UpdatePageTransform() {
  const SIZE w = m_szWindowExt, v = m_szViewportExt;
  // A zero extent has no usable scale, so the previous transform stays in force.
  if (!m_pGraphics || w.cx == 0 || w.cy == 0 || v.cx == 0 || v.cy == 0) return;
  const float sx = static_cast<float>(v.cx) / static_cast<float>(w.cx);
  const float sy = static_cast<float>(v.cy) / static_cast<float>(w.cy);
  const int64_t tx = PageOffset(m_ptViewportOrg.x, w.cx, v.cx, m_ptWindowOrg.x);
  const int64_t ty = PageOffset(m_ptViewportOrg.y, w.cy, v.cy, m_ptWindowOrg.y);
  // Works on a copy, so the base matrix isn't changed. The offset is in window units and must come
  // before the scale: with offset 150 and scale 200 / 1000, the window origin 100 maps to 250 *
  // 0.2 = 50, the viewport origin.
  Gdiplus::Matrix m(*m_worldMatrix);
  m.Translate(static_cast<float>(tx), static_cast<float>(ty), Gdiplus::MatrixOrderAppend);
  m.Scale(sx, sy, Gdiplus::MatrixOrderAppend);
  m_pGraphics->SetTransform(&m);
}

// ---------------------------------------------------------------------------
// World transforms

void CEmfRenderer::SetWorldTransform(const XFORM* xform) {
  if (!m_pGraphics || !xform) return;
  const SIZE w = m_szWindowExt, v = m_szViewportExt;
  const int64_t tx = PageOffset(m_ptViewportOrg.x, w.cx, v.cx, m_ptWindowOrg.x);
  const int64_t ty = PageOffset(m_ptViewportOrg.y, w.cy, v.cy, m_ptWindowOrg.y);
  Gdiplus::Matrix m;
  m.Translate(static_cast<float>(tx), static_cast<float>(ty));
  const Gdiplus::Matrix x = MatrixFromXform(*xform);
  // Appending makes xform act after the page offset: with offset 150 and a doubling transform, x =
  // 10 becomes 320.
  m.Multiply(&x, Gdiplus::MatrixOrderAppend);
  m_pGraphics->SetTransform(&m);
}

void CEmfRenderer::ModifyWorldTransform(const XFORM* xform, DWORD mode) {
  if (!m_pGraphics) return;
  // Works on the transform now in the Graphics. A left multiply is prepended and so acts on points
  // before the current transform; a right multiply acts after it. Identity needs no matrix, so
  // xform is tested only where it is used.
  switch (mode) {
    case MWT_IDENTITY:
      m_pGraphics->ResetTransform();
      break;
    case MWT_LEFTMULTIPLY:
    case MWT_RIGHTMULTIPLY: {
      if (!xform) return;
      const Gdiplus::Matrix x = MatrixFromXform(*xform);
      m_pGraphics->MultiplyTransform(&x, mode == MWT_LEFTMULTIPLY ? Gdiplus::MatrixOrderPrepend
                                                                  : Gdiplus::MatrixOrderAppend);
      break;
    }
    default:
      break;
  }
}

// Installs xform alone, without the page offset that SetWorldTransform puts in front of it.
void CEmfRenderer::SetGraphicsTransform(const XFORM* xform) {
  if (!m_pGraphics || !xform) return;
  const Gdiplus::Matrix x = MatrixFromXform(*xform);
  m_pGraphics->SetTransform(&x);
}
