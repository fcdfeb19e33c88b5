// The parts of the GDI+ stand-in that take or make GDI objects: regions,
// bitmaps and fonts given by handle.
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/gdi/dc.h"
#include "platform/gdi/font.h"
#include "platform/gdi/objects.h"
#include "platform/gdi/region.h"
#include "platform/gdiplus/graphics.h"
#include "platform/gdiplus/image_io.h"

namespace Gdiplus {

// ---------------------------------------------------------------------------
// Regions

Region::Region(HRGN hrgn) {
  // A null handle, failed query or short header leaves InvalidParameter as the status, which
  // SetClip(HRGN) checks.
  if (!hrgn) {
    SetStatus(InvalidParameter);
    return;
  }
  // With a null buffer GetRegionData returns the number of bytes it needs, so the data is fetched
  // in two calls.
  const DWORD size = GetRegionData(hrgn, 0, nullptr);
  if (size < sizeof(RGNDATAHEADER)) {
    SetStatus(InvalidParameter);
    return;
  }
  std::vector<BYTE> data(size);
  auto* rgn = reinterpret_cast<RGNDATA*>(data.data());
  if (GetRegionData(hrgn, size, rgn) == 0) {
    SetStatus(InvalidParameter);
    return;
  }
  // The header's count is capped by what the buffer can hold: 64 bytes less the 32-byte header
  // leave room for two 16-byte rectangles, whatever nCount says.
  const DWORD count = std::min<DWORD>(rgn->rdh.nCount, (size - sizeof(RGNDATAHEADER)) / sizeof(RECT));
  for (DWORD i = 0; i < count; ++i) {
    RECT r;
    std::memcpy(&r, data.data() + sizeof(RGNDATAHEADER) + i * sizeof(RECT), sizeof(RECT));
    // A RECT's right and bottom edges lie outside it, so plain differences give the size: {10, 20,
    // 30, 50} becomes 20 wide and 30 high at (10, 20).
    CombineBands(RectBands(RectF(static_cast<REAL>(r.left), static_cast<REAL>(r.top),
                                 static_cast<REAL>(r.right - r.left), static_cast<REAL>(r.bottom - r.top))),
                 CombineModeUnion);
  }
}

// Turns the bands back into whole-pixel rectangles and packs them behind a RGNDATAHEADER for
// ExtCreateRegion. The Graphics argument is not used, and the caller owns the returned handle.
HRGN Region::GetHRGN(const Graphics*) const {
  std::vector<RECT> rects;
  for (const Band& b : bands_) {
    // Spans hold left and right edges in pairs; the i + 1 test keeps an unpaired last edge from
    // being read past the end.
    for (size_t i = 0; i + 1 < b.spans.size(); i += 2) {
      // Edges are rounded, not widths, so neighbours stay joined: a span ending at 20.6 and one
      // starting there both get 21.
      const RECT r{static_cast<LONG>(std::lround(b.spans[i])), static_cast<LONG>(std::lround(b.y0)),
                   static_cast<LONG>(std::lround(b.spans[i + 1])), static_cast<LONG>(std::lround(b.y1))};
      // Rounding can shrink a thin span to nothing, for example 10.1 to 10.3, and such a rectangle
      // is dropped.
      if (r.right > r.left && r.bottom > r.top) rects.push_back(r);
    }
  }
  std::vector<BYTE> data(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  RGNDATAHEADER h{};
  h.dwSize = sizeof(RGNDATAHEADER);
  h.iType = RDH_RECTANGLES;
  h.nCount = static_cast<DWORD>(rects.size());
  h.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  // With no rectangles the bound stays all zero and the header alone describes an empty region.
  if (!rects.empty()) {
    h.rcBound = rects.front();
    for (const RECT& r : rects) {
      h.rcBound.left = std::min(h.rcBound.left, r.left);
      h.rcBound.top = std::min(h.rcBound.top, r.top);
      h.rcBound.right = std::max(h.rcBound.right, r.right);
      h.rcBound.bottom = std::max(h.rcBound.bottom, r.bottom);
    }
  }
  std::memcpy(data.data(), &h, sizeof(h));
  if (!rects.empty()) std::memcpy(data.data() + sizeof(h), rects.data(), rects.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

// The rectangles are copied into a temporary Region, so the clip does not depend on the handle
// after this call.
Status Graphics::SetClip(HRGN hrgn, CombineMode mode) {
  Region region(hrgn);
  if (region.GetLastStatus() != Ok) return SetStatus(InvalidParameter);
  return SetStatus(state_.clip.Combine(&region, mode));
}

// ---------------------------------------------------------------------------
// Bitmaps

Bitmap::Bitmap(HBITMAP hbm, HPALETTE palette) : Image(ImageTypeBitmap) {
  if (!Usable()) return;
  BITMAP bm{};
  if (!hbm || GetObjectA(hbm, sizeof(bm), &bm) == 0 || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
    SetStatus(InvalidParameter);
    return;
  }
  DIBSECTION ds{};
  // GetObject fills a whole DIBSECTION just for a DIB section; a device-dependent bitmap yields
  // the smaller BITMAP, so the returned size tells them apart.
  const bool isSection = GetObjectA(hbm, sizeof(ds), &ds) == static_cast<int>(sizeof(ds));
  // Indexed depths keep their indexes and colour table; others become 32-bit.
  const WORD depth = bm.bmBitsPixel * bm.bmPlanes;
  const WORD want = depth == 1 || depth == 4 || depth == 8 ? depth : 32;
  // Room for 256 colours is reserved at any depth, since GetDIBits writes the colour table
  // straight after the header.
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
  auto* bih = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  bih->biSize = sizeof(BITMAPINFOHEADER);
  bih->biWidth = bm.bmWidth;
  bih->biHeight = bm.bmHeight;
  bih->biPlanes = 1;
  bih->biBitCount = want;
  bih->biCompression = BI_RGB;
  // Rows are padded to four bytes: 10 pixels at 4 bits are 40 bits, (40 + 31) / 32 = 2 words, so 8
  // bytes.
  const size_t stride = (static_cast<size_t>(bm.bmWidth) * want + 31) / 32 * 4;
  std::vector<BYTE> bits(stride * static_cast<size_t>(bm.bmHeight));
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, hbm, 0, static_cast<UINT>(bm.bmHeight), bits.data(),
                             reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != bm.bmHeight) {
    SetStatus(InvalidParameter);
    return;
  }
  // A device-dependent bitmap takes its colours from the palette given.
  if (palette && !isSection && want <= 8) {
    // The depth is at most 8 here, so 1 << want never exceeds these 256 entries.
    PALETTEENTRY entries[256];
    const UINT n = GetPaletteEntries(palette, 0, 1u << want, entries);
    auto* table = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    // The two structures order their channels differently, hence the copy by field. Entries from n
    // on keep what GetDIBits wrote.
    for (UINT i = 0; i < n; ++i) table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
  }
  // Zero means the full table for the depth, 16 colours at 4 bits for instance.
  bih->biClrUsed = 0;
  if (!InitFromDib(info.data(), info.size(), bits.data(), bits.size())) SetStatus(InvalidParameter);
}

// ---------------------------------------------------------------------------
// Fonts

Font::Font(HDC hdc, HFONT hfont) {
  if (!Usable()) return;
  LOGFONTW lf{};
  // GetObjectW returns the bytes it wrote; anything but a full LOGFONTW is refused.
  if (!hfont || GetObjectW(hfont, sizeof(lf), &lf) != static_cast<int>(sizeof(lf))) {
    SetStatus(InvalidParameter);
    return;
  }
  *this = Font(hdc, &lf);
}

Font::Font(HDC hdc) {
  if (!Usable()) return;
  // The handle is borrowed from the device context, so it must not be deleted here.
  HGDIOBJ current = hdc ? GetCurrentObject(hdc, OBJ_FONT) : nullptr;
  if (!current) {
    SetStatus(InvalidParameter);
    return;
  }
  *this = Font(hdc, static_cast<HFONT>(current));
}

}  // namespace Gdiplus
