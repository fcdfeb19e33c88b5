/*
 * Measures a run in one call as running totals, then turns those totals into single advances in
 * place. A slower loop, one measurement per prefix, stands in when that call fails.
 */
#include "pageconv/player/emf_text.h"

#include "platform/gdi/gdi.h"

int GetCumulativeExtents(HDC dc, const WCHAR* text, int count, int* dx) {
  if (!dx) return 0;
  for (int i = 0; i < count; ++i) {
    SIZE size{0, 0};
    // A failed measurement repeats the previous total, which later becomes a zero advance.
    if (!GetTextExtentPoint32W(dc, text, i + 1, &size)) size.cx = i > 0 ? dx[i - 1] : 0;
    dx[i] = size.cx;
  }
  return 1;
}

int GetCharAdvances(HDC dc, const WCHAR* text, int count, int* dx) {
  if (!dx) return 0;
  if (count <= 0 || !text) return 1;
  HGDIOBJ previous = nullptr;
  HFONT upright = nullptr;
  HGDIOBJ current = GetCurrentObject(dc, OBJ_FONT);
  LOGFONTW lf{};
  if (current && GetObjectW(current, sizeof(lf), &lf) == static_cast<int>(sizeof(lf)) && lf.lfEscapement != 0) {
    lf.lfEscapement = 0;
    lf.lfOrientation = 0;
    upright = CreateFontIndirectW(&lf);
    if (upright) previous = SelectObject(dc, upright);
  }
  SIZE size{0, 0};
  if (!GetTextExtentExPointW(dc, text, count, 0, nullptr, dx, &size)) GetCumulativeExtents(dc, text, count, dx);
  // Goes backwards so dx[i - 1] is still a total when subtracted: 5, 12, 20 becomes 5, 7, 8.
  for (int i = count - 1; i >= 1; --i) dx[i] -= dx[i - 1];
  if (upright) {
    // GDI will not delete a font that is still selected, so the old one goes back first.
    if (previous) SelectObject(dc, previous);
    DeleteObject(upright);
  }
  return 1;
}
