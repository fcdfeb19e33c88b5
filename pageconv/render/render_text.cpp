// Text runs: every code unit of a run becomes one glyph drawn by the
// controller in the font the last font selection loaded, at the em of the
// font the picture selected, placed by the record's advances (along the
// baseline the font's escapement turns, the glyphs turned as much and
// stretched to the font's width) and aligned as the record's text alignment
// asks; a run that belongs to a hyperlink gets a clickable rectangle.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "pageconv/render/emf_renderer.h"
#include "pageconv/render/render_internal.h"
#include "platform/gdi/gdi.h"

void CEmfRenderer::ExtTextOut(int x, int y, UINT options, const RECTL* rect, const WCHAR* text, UINT count,
                              const int* dx, float xScale, float yScale) {
  if (m_bOutputMode) DrawTextRun(x, y, options, rect, text, count, dx, xScale, yScale);
}

void CEmfRenderer::DrawTextRun(int x, int y, UINT options, const RECTL*, const WCHAR* text, UINT count, const int* dx,
                               float, float) {
  if (!renderinternal::CanDraw(*this) || !text || !dx || count == 0) return;
  CSwfOutput& out = *m_pOutput;
  const float s = m_twipsScale;

  // The run's extent on the reference device context, logical units.
  SIZE extent{0, 0};
  GetTextExtentPoint32W(m_hDC, text, static_cast<int>(count), &extent);
  const int cx = extent.cx, cy = extent.cy;

  // Text alignment, in logical units: the reference point is the run's
  // left, centre or right end, and its top, baseline or bottom. With
  // TA_UPDATECP the current position is the reference point.
  const UINT align = m_nTextAlign;
  if (align & TA_UPDATECP) {
    x = m_ptCurrent.x;
    y = m_ptCurrent.y;
  }
  long long advance = 0;
  for (UINT i = 0; i < count; ++i) advance += dx[i];
  int left = x;
  if ((align & TA_CENTER) == TA_CENTER)
    left = renderinternal::TruncToInt(static_cast<double>(x) - advance / 2);
  else if (align & TA_RIGHT)
    left = renderinternal::TruncToInt(static_cast<double>(x) - advance);
  int baseline = y;
  if ((align & TA_BASELINE) != TA_BASELINE) {
    TEXTMETRICW tm{};
    if (GetTextMetricsW(m_hDC, &tm))
      baseline = renderinternal::TruncToInt((align & TA_BOTTOM) ? double(y) - tm.tmDescent : double(y) + tm.tmAscent);
  }
  if (align & TA_UPDATECP) {
    if ((align & TA_CENTER) == TA_CENTER) {
      // The current position stays at the centre.
    } else if (align & TA_RIGHT) {
      m_ptCurrent.x = renderinternal::TruncToInt(static_cast<double>(x) - advance);
    } else {
      m_ptCurrent.x = renderinternal::TruncToInt(static_cast<double>(x) + advance);
    }
  }

  // Output units: logical units with the layer's origin and scale.
  int X = renderinternal::TruncToInt(left * g_scale_x + g_origin_x);
  const int Y = renderinternal::TruncToInt(baseline * g_scale_y + g_origin_y);
  const int X0 = X, Y0 = Y;
  // A font turned by its escapement draws its glyphs turned, along a
  // baseline turned as much; one of a width of its own draws them that wide.
  double angle = 0, widthScale = 1;
  LOGFONTW lf{};
  const HGDIOBJ font = GetCurrentObject(m_hDC, OBJ_FONT);
  if (font && GetObjectW(font, sizeof(lf), &lf) == static_cast<int>(sizeof(lf))) {
    if (lf.lfEscapement % 3600 != 0) angle = (lf.lfEscapement % 3600) * (3.14159265358979323846 / 1800);
    if (lf.lfWidth != 0 && !lw::gdi::GetTextWidthScale(m_hDC, &widthScale)) widthScale = 1;
  }
  out.SetGlyphTurn(angle, widthScale);
  const bool turned = angle != 0;
  // A run that continues an earlier run on the same line starts where the
  // earlier one ended.
  if (!turned && m_ptTextPen.y == Y && X < m_ptTextPen.x && m_ptTextPen.x < int64_t{X} + cx) X = m_ptTextPen.x;

  // Every glyph is drawn with the em of the font the picture selected (its
  // character height: the cell height less the internal leading), not with
  // the height of the whole text cell.
  double em = 0;
  if (!lw::gdi::GetTextEmHeight(m_hDC, &em)) em = cy;
  const float size = renderinternal::GlyphSizeForEm(em, g_text_scale, s);

  const int r = static_cast<int>(m_crTextRaw & 0xFF);
  const int g = static_cast<int>((m_crTextRaw >> 8) & 0xFF);
  const int b = static_cast<int>((m_crTextRaw >> 16) & 0xFF);
  // A glyph-index run draws glyphs of the face; the comment before it gave
  // their characters, which the movie's text and the link search take.
  const bool glyphIndex = (options & ETO_GLYPH_INDEX) != 0;
  const bool named = glyphIndex && m_glyphChars.size() == count;
  // The record's advances, not the measured widths, move the pen: along the
  // line, or along the turned baseline (y down).
  const double along = turned ? std::cos(angle) : 1, across = turned ? -std::sin(angle) : 0;
  double turnedX = X, turnedY = Y;
  for (UINT i = 0; i < count; ++i) {
    const float gx = turned ? static_cast<float>(turnedX * s) : X * s;
    const float gy = turned ? static_cast<float>(turnedY * s) : Y * s;
    if (glyphIndex)
      out.DrawFaceGlyph(text[i], named ? m_glyphChars[i] : 0, gx, gy, size, r, g, b);
    else
      out.DrawGlyph(text[i], gx, gy, size, 1, r, g, b);
    if (turned) {
      turnedX += dx[i] * g_text_scale * along;
      turnedY += dx[i] * g_text_scale * across;
      continue;
    }
    X = renderinternal::TruncToInt(X + dx[i] * g_text_scale);
    m_ptTextPen = POINT{X, Y};
  }

  // Whether the run is (part of) a hyperlink, and its address.
  const CString t(named ? std::u16string_view(m_glyphChars) : glyphIndex ? std::u16string_view()
                                                                         : std::u16string_view(text, count));
  CString url;
  if (t.Find("www.") >= 0 || t.Find("@") >= 0) {
    out.FindLink(t, &url);
    m_lastLinkUrl = url;
  } else if (out.HasLink(t)) {
    url = m_lastLinkUrl;
  } else if (out.m_inLinkRun && m_crTextRaw == m_lastLinkColor && static_cast<float>(cy) == m_lastLinkHeight &&
             t.Find(" ") >= 0) {
    url = m_lastLinkUrl;
  } else {
    out.m_inLinkRun = 0;
    return;
  }
  m_lastLinkColor = m_crTextRaw;
  m_lastLinkHeight = static_cast<float>(cy);
  // A run that continues a link no earlier run began has no address to
  // go to.
  if (url.IsEmpty()) {
    out.m_inLinkRun = 0;
    return;
  }
  // The rectangle covers the whole run from its own start and reaches up
  // from the baseline by the run's height; pixels.
  out.AddLinkRect(X0 * s / 20, (Y0 * s - cy * s) / 20, cx * s / 20, cy * s / 20, url.GetString());
  out.m_inLinkRun = 1;
}
