// Object selection of the renderer: pens, extended pens, brushes and fonts,
// the brush side effects of the background and text settings, and the brush
// origin.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pageconv/render/emf_renderer.h"
#include "pageconv/render/render_internal.h"
#include "platform/core/codepage.h"
#include "platform/core/utf.h"
#include "platform/gdi/font.h"
#include "platform/gdi/gdi.h"

namespace {

// The family name as the collection compares it: the face in UTF-16, at
// most 32 characters.
std::u16string FaceToUtf16(const char* face) {
  // The conversion counts the closing zero within its limit of 32, so a face of up to 31 UTF-16
  // units fits; a longer one makes it return 0 and yields an empty string.
  WCHAR buffer[LF_FACESIZE + 1] = {};
  int n = MultiByteToWideChar(CP_ACP, 0, face, -1, buffer, LF_FACESIZE);
  if (n <= 0) return std::u16string();
  buffer[LF_FACESIZE] = 0;
  std::u16string s(buffer);
  if (s.size() > static_cast<size_t>(LF_FACESIZE)) s.resize(LF_FACESIZE);
  return s;
}

// Compares whole names exactly, case included, so the face must be spelled as the collection
// reports it. A null or empty collection holds nothing, and a family whose name cannot be read is
// skipped instead of ending the search.
bool CollectionHasFamily(const Gdiplus::PrivateFontCollection* collection, const std::u16string& face) {
  if (!collection) return false;
  const INT count = collection->GetFamilyCount();
  if (count <= 0) return false;
  std::vector<Gdiplus::FontFamily> families(static_cast<size_t>(count));
  INT found = 0;
  if (collection->GetFamilies(count, families.data(), &found) != Gdiplus::Ok) return false;
  for (INT i = 0; i < found; ++i) {
    WCHAR name[LF_FACESIZE] = {};
    if (families[static_cast<size_t>(i)].GetFamilyName(name) != Gdiplus::Ok) continue;
    if (std::u16string(name).substr(0, LF_FACESIZE) == face) return true;
  }
  return false;
}

}  // namespace

// A snapshot by value: later state changes do not reach it, so each selection takes a new one. The
// colours are the mapped ones, and the device-colour flag and packed DIB keep their defaults until
// the selection fills them in.
CBrushContext CEmfRenderer::BrushContext() const {
  CBrushContext c;
  c.bMonochrome = m_bMonochrome;
  c.nROP2 = m_nROP2;
  c.crText = m_crTextColor;
  c.crBk = m_crBkColor;
  c.nBkMode = m_nBkMode;
  return c;
}

// ---------------------------------------------------------------------------
// Pens

void CEmfRenderer::SelectPen(HPEN pen) {
  // The holder owns the pen and m_pPen only points into it, so both are cleared together. If the
  // handle cannot be read no pen is selected, while m_crPen and m_nPenWidth keep their earlier
  // values.
  if (m_pPenRef) m_pPenRef->Release();
  m_pPenRef = nullptr;
  m_pPen = nullptr;
  LOGPEN lp{};
  if (GetObjectA(pen, sizeof(lp), &lp) == static_cast<int>(sizeof(lp))) {
    const COLORREF color = MapColor(lp.lopnColor);
    m_crPen = color;
    m_nPenWidth = lp.lopnWidth.x;
    lp.lopnColor = color;
    m_pPen = PenFromLogPen(&lp);
  }
  if (m_pPen) m_pPenRef = new CPenRef(m_pPen);
}

void CEmfRenderer::SelectExtPen(HPEN pen) {
  if (m_pPenRef) m_pPenRef->Release();
  m_pPenRef = nullptr;
  m_pPen = nullptr;
  // An extended pen varies in length with its style entries, so the first call asks only for the
  // size.
  const int size = GetObjectA(pen, 0, nullptr);
  if (size >= static_cast<int>(kExtLogPenEntriesOffset)) {
    // Rounds up to whole DWORDs and adds two spare ones, all zero: 50 bytes give 13 + 2 = 15
    // DWORDs.
    std::vector<DWORD> buffer((static_cast<size_t>(size) + sizeof(DWORD) - 1) / sizeof(DWORD) + 2, 0);
    if (GetObjectA(pen, size, buffer.data()) == size) {
      auto* elp = reinterpret_cast<EXTLOGPEN*>(buffer.data());
      // Computed in 64 bits so that a huge entry count cannot wrap to a small size. When the
      // entries would run past the bytes returned, the count becomes 0 and the builder sees none.
      const uint64_t needed = kExtLogPenEntriesOffset + uint64_t{elp->elpNumEntries} * sizeof(DWORD);
      if (needed > static_cast<uint64_t>(size)) elp->elpNumEntries = 0;
      // For pattern styles elpColor does not hold a plain colour, so it is left unmapped and
      // m_crPen stays as it was.
      if (elp->elpBrushStyle == BS_SOLID || elp->elpBrushStyle == BS_HATCHED) {
        elp->elpColor = MapColor(elp->elpColor);
        // Output mode draws lines with the selected pen's colour and width.
        m_crPen = elp->elpColor;
      }
      m_nPenWidth = static_cast<int>(elp->elpWidth);
      CBrushContext context = BrushContext();
      m_pPen = ExtPenFromExtLogPen(elp, &context);
    }
  }
  if (m_pPen) m_pPenRef = new CPenRef(m_pPen);
}

// ---------------------------------------------------------------------------
// Brushes

void CEmfRenderer::SelectBrush(HBRUSH brush) {
  // The handle arrives by value, so it outlives this release even when SetBkColor or SetTextColor
  // took it from the CBrushInfo that is deleted here with its holder.
  if (m_pBrushRef) m_pBrushRef->Release();
  m_pBrushRef = nullptr;
  m_pBrush = nullptr;
  LOGBRUSH lb{};
  CBrushContext context = BrushContext();
  if (GetObjectA(brush, sizeof(lb), &lb) == static_cast<int>(sizeof(lb))) {
    if (lb.lbStyle == BS_SOLID || lb.lbStyle == BS_HATCHED) {
      // A hatched fill in output mode uses the hatch colour.
      lb.lbColor = MapColor(lb.lbColor);
      m_crBrush = lb.lbColor;
    }
    // The logical brush alone does not give the builder the bitmap's size, so the packed DIB is
    // fetched from the brush itself. If that fails, the context's pointer stays null.
    if (lb.lbStyle == BS_DIBPATTERN || lb.lbStyle == BS_DIBPATTERN8X8 || lb.lbStyle == BS_DIBPATTERNPT) {
      const BYTE* dib = nullptr;
      size_t dib_size = 0;
      UINT usage = DIB_RGB_COLORS;
      if (lw::gdi::GetBrushPackedDib(brush, &dib, &dib_size, &usage)) {
        context.pPackedDib = dib;
        context.cbPackedDib = dib_size;
      }
    }
    m_pBrush = BrushFromLogBrush(&lb, &context);
    if (m_pBrush && m_pBrush->GetType() == Gdiplus::BrushTypeTextureFill && m_pGraphics) {
      // GDI+ applies the world transform to a texture as well; giving the brush the inverse
      // cancels it. With a world scale of 2 the brush is scaled by 0.5, and an 8-pixel pattern
      // still covers 8 device pixels. A transform without an inverse leaves the brush as built.
      Gdiplus::Matrix world;
      m_pGraphics->GetTransform(&world);
      // The pattern stays aligned with the device.
      if (world.IsInvertible() && world.Invert() == Gdiplus::Ok)
        static_cast<Gdiplus::TextureBrush*>(m_pBrush)->SetTransform(&world);
    }
  }
  if (m_pBrush) {
    // Keeps the handle and the flag so that a colour change can select the same brush again; the
    // holder takes ownership of the info.
    auto* info = new CBrushInfo{brush, context.bUsesDeviceColors};
    m_pBrushRef = new CBrushRef(m_pBrush, info);
  }
}

// The mode is stored even without a hatch brush, for the next BrushContext. A GDI+ hatch brush
// cannot be recoloured in place, so a new one is made with the same style and colours, its
// background alpha 0 for TRANSPARENT and 255 otherwise.
void CEmfRenderer::SetBkMode(int mode) {
  m_nBkMode = mode;
  if (!m_pBrush || !m_pBrushRef || m_pBrush->GetType() != Gdiplus::BrushTypeHatchFill) return;
  auto* hatch = static_cast<Gdiplus::HatchBrush*>(m_pBrush);
  Gdiplus::Color fore, back;
  hatch->GetForegroundColor(&fore);
  hatch->GetBackgroundColor(&back);
  const BYTE alpha = mode == TRANSPARENT ? 0 : 255;
  auto* replacement = new Gdiplus::HatchBrush(hatch->GetHatchStyle(), fore,
                                              Gdiplus::Color(alpha, back.GetR(), back.GetG(), back.GetB()));
  // Detach must come before Release: the old holder's destructor deletes whatever info it still
  // has, and the new holder would be left with a dangling pointer.
  CBrushInfo* info = m_pBrushRef->DetachInfo();
  m_pBrushRef->Release();
  m_pBrushRef = new CBrushRef(replacement, info);
  m_pBrush = replacement;
}

void CEmfRenderer::SetBkColor(COLORREF color) {
  // Stored before the brush is selected again, because SelectBrush reads the new colour through
  // BrushContext.
  m_crBkColor = MapColor(color);
  CBrushInfo* info = m_pBrushRef ? m_pBrushRef->GetInfo() : nullptr;
  if (info && info->bUsesDeviceColors && info->hBrush) SelectBrush(info->hBrush);
}

void CEmfRenderer::SetTextColor(COLORREF color) {
  // DrawTextRun draws with the raw colour and compares link colours by it; the mapped one serves
  // the brushes.
  m_crTextRaw = color;
  m_crTextColor = MapColor(color);
  CBrushInfo* info = m_pBrushRef ? m_pBrushRef->GetInfo() : nullptr;
  if (info && info->bUsesDeviceColors && info->hBrush) SelectBrush(info->hBrush);
}

void CEmfRenderer::SetBrushOrg(const POINTL* origin) {
  if (!m_pGraphics || !origin) return;
  Gdiplus::Matrix inverse;
  m_pGraphics->GetTransform(&inverse);
  if (inverse.Invert() != Gdiplus::Ok) return;
  // Transforming zero as well and subtracting it removes the translation, leaving only scale and
  // rotation. With a scale of 2 and an offset of 10, an origin of 8 maps to -1 and zero to -5,
  // giving 4.
  Gdiplus::PointF p(static_cast<float>(origin->x), static_cast<float>(origin->y)), zero(0, 0);
  inverse.TransformPoints(&p);
  inverse.TransformPoints(&zero);
  m_pGraphics->SetRenderingOrigin(renderinternal::TruncToInt(p.X - zero.X), renderinternal::TruncToInt(p.Y - zero.Y));
}

void CEmfRenderer::SelectPalette(DWORD) {}

// ---------------------------------------------------------------------------
// Fonts

void CEmfRenderer::SelectOutputFont() {
  if (!m_pOutput->SelectFont(m_strFaceName, m_bFontBold, m_bFontItalic))
    m_pOutput->SelectFont(CString("Arial"), m_bFontBold, m_bFontItalic);
}

void CEmfRenderer::SelectFont(HFONT font) {
  if (m_pFontRef) m_pFontRef->Release();
  m_pFontRef = nullptr;
  m_pFont = nullptr;
  LOGFONTA lf{};
  if (GetObjectA(font, sizeof(lf), &lf) != static_cast<int>(sizeof(lf))) return;
  // A face name that fills the array may lack its closing zero, which the string assignment below
  // relies on.
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  m_strFaceName = lf.lfFaceName;
  // This threshold is lower than the 700 used for the collection font below: a weight of 600 is
  // bold for the output but regular there.
  m_bFontBold = lf.lfWeight > 500;
  m_bFontItalic = lf.lfItalic != 0;
  if (m_bOutputMode && m_pOutput) {
    SelectOutputFont();
    // The most negative height has no positive counterpart; the largest
    // height stands in for it.
    m_nFontHeight = lf.lfHeight == INT32_MIN ? INT32_MAX : std::abs(lf.lfHeight);
  }
  // Underline and strike-out are taken out of lf before any font is built and travel as bits
  // through SetMetrics instead; both together give 3.
  int decorations = 0;
  if (lf.lfUnderline) {
    lf.lfUnderline = 0;
    decorations |= 1;
  }
  if (lf.lfStrikeOut) {
    lf.lfStrikeOut = 0;
    decorations |= 2;
  }

  // GDI+ takes the logical font directly.
  auto* direct = new CRenderFont(m_hDC, &lf);
  if (direct->IsAvailable()) {
    direct->SetMetrics(m_hDC, lf.lfEscapement, decorations, nullptr);
    m_pFont = direct;
    m_pFontRef = new CFontRef(direct);
    return;
  }
  delete direct;

  // The font file of the font selected on the reference device context,
  // added to the shared private collection. The collection refers to the
  // file as the process registered it once (its bytes are not read again
  // for each page or selection), and a file it holds already adds nothing.
  const std::u16string face16 = FaceToUtf16(lf.lfFaceName);
  bool found = CollectionHasFamily(g_pSharedFontCollection, face16);
  std::string fontFile;
  if (!found && g_pSharedFontCollection && lw::gdi::GetSelectedFontFile(m_hDC, &fontFile, nullptr))
    found = g_pSharedFontCollection->AddFontFile(lw::utf8_to_utf16(fontFile).c_str()) == Gdiplus::Ok;
  if (found) {
    INT style = Gdiplus::FontStyleRegular;
    if (lf.lfWeight >= 700) style |= Gdiplus::FontStyleBold;
    if (lf.lfItalic) style |= Gdiplus::FontStyleItalic;
    TEXTMETRICA tm{};
    GetTextMetricsA(m_hDC, &tm);
    // The em size is the cell height less the internal leading: a cell of 20 with a leading of 4
    // gives 16.
    const auto size = static_cast<Gdiplus::REAL>(tm.tmHeight - tm.tmInternalLeading);
    Gdiplus::FontFamily family(face16.c_str(), g_pSharedFontCollection);
    // The collection may not offer the family under this face even after the file was added;
    // generic sans serif then takes its place.
    const Gdiplus::FontFamily* use = family.IsAvailable() ? &family : Gdiplus::FontFamily::GenericSansSerif();
    auto* collected = new CRenderFont(use, size, style, Gdiplus::UnitPixel);
    if (!collected->IsAvailable()) {
      delete collected;
      collected = new CRenderFont(Gdiplus::FontFamily::GenericSansSerif(), size, style, Gdiplus::UnitPixel);
    }
    if (collected->IsAvailable()) {
      collected->SetMetrics(m_hDC, lf.lfEscapement, decorations, nullptr);
      m_pFont = collected;
      m_pFontRef = new CFontRef(collected);
      return;
    }
    delete collected;
  }

  // A face Windows chooses for the description.
  HFONT fallback = FallbackFont(&lf, m_hDC);
  // Must follow FallbackFont, which may have changed the face in lf. If this font is unavailable
  // too, m_pFont and m_pFontRef stay null.
  auto* substitute = new CRenderFont(m_hDC, &lf);
  substitute->SetMetrics(m_hDC, lf.lfEscapement, decorations, fallback);
  if (substitute->IsAvailable()) {
    m_pFont = substitute;
    m_pFontRef = new CFontRef(substitute);
  } else {
    delete substitute;
  }
}
