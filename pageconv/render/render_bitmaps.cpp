// Bitmap, blit and fill records. A record's bitmap reaches the page as a
// picture: it is decoded, cropped to the record's source rectangle, written
// as the temporary PNG "dudaVav.png" in the private temporary folder, drawn
// by the controller and deleted again; an alpha blend's picture keeps its
// transparency in the PNG's alpha. A pattern blit with the brush becomes a
// filled rectangle. The other blits and fills reach no device operation.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pageconv/render/emf_renderer.h"
#include "pageconv/render/render_internal.h"
#include "pageconv/util/bitmap_utils.h"
#include "pageconv/util/encoder.h"
#include "platform/core/files.h"
#include "platform/core/temp_folder.h"
#include "platform/core/utf.h"
#include "platform/gdi/gdi.h"

namespace {

// The fixed name of the picture handed to the drawing device.
constexpr const char* kImageFileName = "dudaVav.png";

// The temporary image file's path; empty when the folder is not usable.
std::string TemporaryImagePath() {
  char folder[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(MAX_PATH, folder);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(folder, n) + kImageFileName;
}

// The logical palette selected in the device context, for DIB_PAL_COLORS.
std::vector<PALETTEENTRY> SelectedPalette(HDC dc) {
  std::vector<PALETTEENTRY> entries;
  HGDIOBJ pal = dc ? GetCurrentObject(dc, OBJ_PAL) : nullptr;
  if (!pal) return entries;
  entries.resize(256);
  const UINT n = GetPaletteEntries(static_cast<HPALETTE>(pal), 0, 256, entries.data());
  entries.resize(n);
  return entries;
}

// The part of an image that a source rectangle selects, as pixel columns
// [x0, x1) and rows [y0, y1) counted from the top. For the DIB records (no
// source transform) the rows of a bottom-up bitmap are counted from its
// bottom, as GDI counts them; the blit records give logical coordinates of
// the source, mapped by their transform. A rectangle that misses the image
// selects all of it.
void SourceCrop(const RECTL* src, const XFORM* xform, bool bottomUp, LONG width, LONG height, LONG* x0, LONG* y0,
                LONG* x1, LONG* y1) {
  *x0 = 0;
  *y0 = 0;
  *x1 = width;
  *y1 = height;
  if (!src) return;
  double left = src->left, top = src->top, right = src->right, bottom = src->bottom;
  if (xform) {
    const auto mapx = [&](double x, double y) { return x * xform->eM11 + y * xform->eM21 + xform->eDx; };
    const auto mapy = [&](double x, double y) { return x * xform->eM12 + y * xform->eM22 + xform->eDy; };
    const double l = mapx(left, top), t = mapy(left, top), r = mapx(right, bottom), b = mapy(right, bottom);
    left = l;
    top = t;
    right = r;
    bottom = b;
  } else if (bottomUp) {
    const double t = height - bottom, b = height - top;
    top = t;
    bottom = b;
  }
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) return;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const LONG cl = static_cast<LONG>(std::clamp(left, 0.0, double(width)));
  const LONG cr = static_cast<LONG>(std::clamp(right, 0.0, double(width)));
  const LONG ct = static_cast<LONG>(std::clamp(top, 0.0, double(height)));
  const LONG cb = static_cast<LONG>(std::clamp(bottom, 0.0, double(height)));
  if (cr <= cl || cb <= ct) return;
  *x0 = cl;
  *y0 = ct;
  *x1 = cr;
  *y1 = cb;
}

// How a record's pixels are made transparent: not at all (the DIB records,
// whose 32-bit fourth byte is no alpha), or as an alpha blend gives it: a
// constant alpha and, with the source-alpha format, each pixel's own
// (premultiplied) alpha.
struct Blend {
  bool blend = false;
  UINT constant = 255;
  bool source_alpha = false;
};

// The blend function of an alpha blend record (BLENDFUNCTION in a DWORD:
// operation, flags, constant alpha, alpha format).
Blend BlendOf(DWORD function) {
  Blend b;
  b.blend = true;
  b.constant = (function >> 16) & 0xFF;
  b.source_alpha = ((function >> 24) & 0xFF) == 1;  // AC_SRC_ALPHA
  return b;
}

// Decodes the record's DIB (checked against its sizes first) and writes the
// selected part as a PNG file. False when the bitmap is bad or cannot be
// written.
bool WriteDibPng(HDC dc, const RECTL* src, const XFORM* xform, const void* bits, UINT cbBits,
                 const BITMAPINFO* info, UINT cbBmi, UINT usage, const std::string& path,
                 const Blend& blend = Blend()) {
  if (!bits || !info || usage > DIB_PAL_COLORS) return false;
  lw::gdi::DibLayout layout;
  if (!lw::gdi::ParseDibInfo(info, cbBmi, usage, &layout, true)) return false;
  const bool rle = layout.compression == BI_RLE4 || layout.compression == BI_RLE8;
  if (!rle && cbBits < layout.imageSize) return false;

  const std::vector<PALETTEENTRY> palette =
      usage == DIB_PAL_COLORS ? SelectedPalette(dc) : std::vector<PALETTEENTRY>();
  lw::gdi::DibImage image;
  if (!lw::gdi::DecodeDib(info, cbBmi, bits, cbBits, usage, palette.data(), palette.size(), &image)) return false;
  if (image.width <= 0 || image.height <= 0) return false;

  LONG x0, y0, x1, y1;
  SourceCrop(src, xform, !layout.topDown, image.width, image.height, &x0, &y0, &x1, &y1);
  const LONG w = x1 - x0, h = y1 - y0;
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  // A 32-bit DIB's fourth byte is no alpha for the DIB records.
  const uint32_t opaque = image.bitCount == 32 && !(blend.blend && blend.source_alpha) ? 0xFF000000u : 0u;
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      uint32_t p = image.pixels[static_cast<size_t>(y0 + y) * image.width + (x0 + x)] | opaque;
      if (blend.blend) {
        // Premultiplied colours back to plain ones, then the constant alpha.
        const uint32_t a = blend.source_alpha && image.bitCount == 32 ? p >> 24 : 255;
        auto plain = [a](uint32_t c) { return a == 0 ? 0u : std::min<uint32_t>(255, c * 255 / a); };
        const uint32_t r = blend.source_alpha ? plain((p >> 16) & 0xFF) : (p >> 16) & 0xFF;
        const uint32_t g = blend.source_alpha ? plain((p >> 8) & 0xFF) : (p >> 8) & 0xFF;
        const uint32_t b = blend.source_alpha ? plain(p & 0xFF) : p & 0xFF;
        p = (a * blend.constant / 255) << 24 | r << 16 | g << 8 | b;
      }
      pixels[static_cast<size_t>(y) * w + x] = p;
    }

  Gdiplus::Bitmap bitmap(w, h, w * 4, Gdiplus::PixelFormat32bppARGB, reinterpret_cast<BYTE*>(pixels.data()));
  if (bitmap.GetLastStatus() != Gdiplus::Ok) return false;
  CLSID png{};
  if (GetEncoderClsid(u"image/png", &png) < 0) return false;
  const std::u16string wide = lw::utf8_to_utf16(path);
  return bitmap.Save(wide.c_str(), &png) == Gdiplus::Ok;
}

}  // namespace

namespace {

// Writes the picture and has the controller draw it into the destination.
void DrawPicture(CEmfRenderer& r, const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits,
                 const BITMAPINFO* info, UINT cbBmi, UINT usage, const XFORM* xformSrc, const Blend& blend) {
  if (!renderinternal::CanDraw(r) || !dest) return;
  const std::string path = TemporaryImagePath();
  if (path.empty()) return;
  if (WriteDibPng(r.m_hDC, src, xformSrc, bits, cbBits, info, cbBmi, usage, path, blend)) {
    const float s = r.m_twipsScale;
    const float x = (g_origin_x + dest->left * g_scale_x) * s / 20;
    const float y = (g_origin_y + dest->top * g_scale_y) * s / 20;
    const float w = g_scale_x * s * static_cast<float>(double(dest->right) - dest->left) / 20;
    const float h = g_scale_y * s * static_cast<float>(double(dest->bottom) - dest->top) / 20;
    // The device reads the whole file before it returns.
    r.m_pOutput->DrawImage(x, y, w, h, path.c_str());
  }
  DeleteFileA(path.c_str());
}

}  // namespace

void CEmfRenderer::DrawDIBits(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits,
                              const BITMAPINFO* info, UINT cbBmi, UINT usage, DWORD, const XFORM* xformSrc) {
  // The raster operation is not applied: every bitmap is an opaque picture.
  DrawPicture(*this, dest, src, bits, cbBits, info, cbBmi, usage, xformSrc, Blend());
}

void CEmfRenderer::PatBlt(const RECTL* dest, DWORD rop, const XFORM*) {
  // Only a copy of the brush's pattern reaches the page, as its colour.
  if (dest && rop == PATCOPY && m_pBrush) renderinternal::FillRect(*this, *dest, m_crBrush);
}

void CEmfRenderer::MaskBlt(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits,
                           const BITMAPINFO* info, UINT cbBmi, UINT usage, DWORD rop, const XFORM* xformSrc,
                           COLORREF, int, int, const void* maskBits, UINT, const BITMAPINFO* maskInfo, UINT, UINT) {
  // Without a mask the blit is an ordinary bitmap.
  if (maskBits && maskInfo) return;
  DrawDIBits(dest, src, bits, cbBits, info, cbBmi, usage, RopFromRop3(rop), xformSrc);
}

void CEmfRenderer::PlgBlt(const POINTL*, const RECTL*, const void*, UINT, const BITMAPINFO*, UINT, UINT,
                          const XFORM*, COLORREF, int, int, const void*, UINT, const BITMAPINFO*, UINT, UINT) {}
void CEmfRenderer::TransparentBlt(const RECTL*, const RECTL*, const void*, UINT, const BITMAPINFO*, UINT, UINT,
                                  DWORD, const XFORM*, COLORREF) {}
void CEmfRenderer::AlphaBlend(const RECTL* dest, const RECTL* src, const void* bits, UINT cbBits,
                              const BITMAPINFO* info, UINT cbBmi, UINT usage, DWORD blendFunction,
                              const XFORM* xformSrc, COLORREF) {
  // A picture with transparency: its alpha reaches the page's image.
  DrawPicture(*this, dest, src, bits, cbBits, info, cbBmi, usage, xformSrc, BlendOf(blendFunction));
}
void CEmfRenderer::SetPixel(int, int, COLORREF) {}
void CEmfRenderer::GradientFill(const TRIVERTEX*, ULONG, const void*, ULONG, ULONG) {}
void CEmfRenderer::ExtFloodFill(const POINTL*, COLORREF, UINT) {}
