/*
 * Turns GDI descriptions into the objects the renderer draws with: GDI+ pens and brushes, and
 * fonts with their metrics. Logical pens and brushes go through the builders at the end, where a
 * geometric pen with a patterned brush calls the brush builder too. Packed DIBs pass a bounds
 * check before their pixels are read, and one-bit patterns take their two colours from the brush
 * context or the DIB's own table. Builders return a new object the caller owns, or null when
 * nothing can be drawn with it. A shared font collection is kept in two globals that are cleared
 * together.
 */
#include "pageconv/render/render_objects.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdiplus/image.h"

// The raw pointer is usable while the reference beside it is held, so the two have to be set and
// cleared as a pair.
Gdiplus::PrivateFontCollection* g_pSharedFontCollection = nullptr;
CFontCollectionRef* g_pSharedFontCollectionRef = nullptr;

void ReleaseSharedFontCollection() {
  if (!g_pSharedFontCollectionRef) return;
  // The globals are cleared once the last reference is gone; while other holders remain, both
  // pointers stay valid.
  if (g_pSharedFontCollectionRef->Release() == 0) {
    g_pSharedFontCollectionRef = nullptr;
    g_pSharedFontCollection = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Fonts

CRenderFont::~CRenderFont() {
  if (m_hFont) DeleteObject(m_hFont);
}

// The font must be selected into dc, as the metrics are read from there. The object takes over
// hFont and deletes it in its destructor, so the caller must not delete it as well.
void CRenderFont::SetMetrics(HDC dc, int escapement, int decorations, HFONT hFont) {
  TEXTMETRICA tm{};
  // If the call fails, the four metric fields keep their earlier values while the fields below are
  // still set.
  if (GetTextMetricsA(dc, &tm)) {
    m_nHeight = tm.tmHeight;
    m_nAscent = tm.tmAscent;
    m_nDescent = tm.tmDescent;
    m_nLeading = tm.tmInternalLeading + tm.tmExternalLeading;
  }
  m_nEscapement = escapement;
  m_nDecorations = decorations;
  m_hFont = hFont;
}

namespace {

struct FaceFamily {
  const char* face;
  BYTE bits;
};
// The names are in lower case because GetFaceFamily lowers the face before it compares. A row with
// 0x00 gives the same result as a face that is not listed.
constexpr FaceFamily kFaceFamilies[] = {
    {"modern", FF_MODERN}, {"roman", FF_ROMAN},       {"script", 0x00},        {"courier", FF_ROMAN},
    {"fixedsys", FF_SWISS}, {"ms sans serif", FF_SWISS}, {"ms serif", FF_ROMAN}, {"small fonts", FF_SWISS},
    {"symbol", 0x00},      {"system", FF_SWISS},      {"terminal", FF_SWISS},
};

}  // namespace

BYTE GetFaceFamily(const char* face) {
  if (!face) return 0;
  // The extra byte stays 0, so the copy is terminated even if the face fills all LF_FACESIZE
  // characters without a terminator.
  char lower[LF_FACESIZE + 1] = {};
  for (int i = 0; i < LF_FACESIZE && face[i]; ++i)
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(face[i])));
  for (const FaceFamily& row : kFaceFamilies)
    if (std::strcmp(lower, row.face) == 0) return row.bits;
  return 0;
}

// Changes the caller's LOGFONTA in both outcomes. On success its face becomes the one GDI really
// selected, and the caller owns the returned font. On failure it gets a stock face by family and
// the result is null, so the caller can try again with it.
HFONT FallbackFont(LOGFONTA* lf, HDC dc) {
  lf->lfOutPrecision = OUT_TT_ONLY_PRECIS;
  lf->lfPitchAndFamily |= GetFaceFamily(lf->lfFaceName);
  HFONT font = CreateFontIndirectA(lf);
  if (!font) {
    // The high four bits hold the family and the low ones the pitch, hence the mask. Both names
    // fit into LF_FACESIZE.
    std::strcpy(lf->lfFaceName, (lf->lfPitchAndFamily & 0xF0) == FF_ROMAN ? "Times New Roman" : "Arial");
    return nullptr;
  }
  // Without a device context from the caller the screen's is borrowed, and just that one is
  // released below.
  HDC target = dc ? dc : GetDC(nullptr);
  if (target) {
    HGDIOBJ previous = SelectObject(target, font);
    char face[LF_FACESIZE] = {};
    if (GetTextFaceA(target, LF_FACESIZE, face) > 0) {
      face[LF_FACESIZE - 1] = 0;
      std::memcpy(lf->lfFaceName, face, LF_FACESIZE);
    }
    // The reference device context keeps the metafile's own font.
    if (previous) SelectObject(target, previous);
    if (!dc) ReleaseDC(nullptr, target);
  }
  return font;
}

// ---------------------------------------------------------------------------
// DIBs

UINT DibColorCount(const void* header) {
  // Both header forms begin with their own size, which tells them apart. memcpy is used because a
  // packed DIB inside a record need not be aligned.
  if (!header) return 0;
  DWORD size = 0;
  std::memcpy(&size, header, sizeof(size));
  WORD bit_count = 0;
  if (size >= sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, header, sizeof(h));
    // A stated count is returned unchecked, whatever the bit depth; CheckPackedDib refuses more
    // than 256.
    if (h.biClrUsed != 0) return h.biClrUsed;
    bit_count = h.biBitCount;
  } else {
    BITMAPCOREHEADER h;
    std::memcpy(&h, header, sizeof(h));
    bit_count = h.bcBitCount;
  }
  switch (bit_count) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    // Deeper formats hold colours in the pixels and need no table.
    default: return 0;
  }
}

// Checks that header, colour table and pixels lie within size bytes, and gives the offset of the
// pixels. Callers may read the DIB after it returns true; on false bitsOffset is not written.
bool CheckPackedDib(const BYTE* dib, size_t size, UINT usage, size_t* bitsOffset) {
  if (!dib || size < sizeof(BITMAPCOREHEADER)) return false;
  DWORD header_size = 0;
  std::memcpy(&header_size, dib, sizeof(header_size));
  int64_t width, height;
  WORD bit_count;
  DWORD compression = BI_RGB;
  // Palette indexes take 2 bytes and RGBQUAD entries 4; the core header's RGB triples, handled
  // below, take 3.
  size_t entry_bytes = usage == DIB_PAL_COLORS ? 2 : 4;
  if (header_size == sizeof(BITMAPCOREHEADER)) {
    BITMAPCOREHEADER h;
    std::memcpy(&h, dib, sizeof(h));
    width = h.bcWidth;
    height = h.bcHeight;
    bit_count = h.bcBitCount;
    if (usage != DIB_PAL_COLORS) entry_bytes = 3;
  } else if (header_size >= sizeof(BITMAPINFOHEADER) && header_size <= 124 && header_size <= size) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof(h));
    width = h.biWidth;
    // A negative height means the rows run top down. It is widened before the sign change, since
    // the lowest 32-bit value has no positive counterpart.
    height = h.biHeight < 0 ? -int64_t{h.biHeight} : int64_t{h.biHeight};
    bit_count = h.biBitCount;
    compression = h.biCompression;
  } else {
    return false;
  }
  // The limit of 65536 each way also keeps the size product below far inside 64 bits.
  if (width <= 0 || height <= 0 || width > (1 << 16) || height > (1 << 16)) return false;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)
    return false;
  if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bit_count == 16 || bit_count == 32))) return false;
  const UINT colors = DibColorCount(dib);
  if (colors > 256) return false;
  uint64_t table = uint64_t{colors} * entry_bytes;
  // With the plain info header the three 4-byte channel masks follow the header; larger headers
  // contain them.
  if (compression == BI_BITFIELDS && header_size == sizeof(BITMAPINFOHEADER)) table += 12;
  // An 8-bit DIB with a 40-byte header and no stated colour count has 256 entries of 4 bytes, so
  // its pixels start at 40 + 1024 = 1064.
  const uint64_t bits_at = header_size + table;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which round up to 8 words or 32
  // bytes.
  const uint64_t stride = ((static_cast<uint64_t>(width) * bit_count + 31) / 32) * 4;
  // The first test must come first, since size - bits_at would wrap if the offset were larger.
  if (bits_at > size || stride * static_cast<uint64_t>(height) > size - bits_at) return false;
  if (bitsOffset) *bitsOffset = static_cast<size_t>(bits_at);
  return true;
}

// ---------------------------------------------------------------------------
// Builders

namespace {

Gdiplus::Color Opaque(COLORREF c) { return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c)); }

void ApplyDashStyle(Gdiplus::Pen* pen, UINT style) {
  switch (style) {
    case PS_SOLID: pen->SetDashStyle(Gdiplus::DashStyleSolid); break;
    case PS_DASH: pen->SetDashStyle(Gdiplus::DashStyleDash); break;
    case PS_DOT: pen->SetDashStyle(Gdiplus::DashStyleDot); break;
    case PS_DASHDOT: pen->SetDashStyle(Gdiplus::DashStyleDashDot); break;
    case PS_DASHDOTDOT: pen->SetDashStyle(Gdiplus::DashStyleDashDotDot); break;
    default: break;
  }
}

// A two-entry palette for a 1-bit bitmap, each entry opaque unless
// `maskWhite` turns white entries transparent.
bool SetTwoColorPalette(Gdiplus::Bitmap* bitmap, Gdiplus::ARGB first, Gdiplus::ARGB second) {
  // ColorPalette already includes one entry, so room for one more makes two.
  std::vector<BYTE> storage(sizeof(Gdiplus::ColorPalette) + sizeof(Gdiplus::ARGB));
  auto* palette = reinterpret_cast<Gdiplus::ColorPalette*>(storage.data());
  palette->Flags = Gdiplus::PaletteFlagsHasAlpha;
  palette->Count = 2;
  palette->Entries[0] = first;
  palette->Entries[1] = second;
  return bitmap->SetPalette(palette) == Gdiplus::Ok;
}

// Takes the bitmap over and frees it on return, whether or not a brush came out.
Gdiplus::Brush* TextureFrom(std::unique_ptr<Gdiplus::Bitmap> bitmap) {
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0) return nullptr;
  auto* brush = new Gdiplus::TextureBrush(bitmap.get(), Gdiplus::WrapModeTile);
  if (brush->GetLastStatus() != Gdiplus::Ok) {
    delete brush;
    return nullptr;
  }
  return brush;
}

// asIs takes the DIB with the colours GDI+ reads from it. Otherwise 32-bit pixels are read with
// their alpha byte, and one-bit patterns get a new palette.
Gdiplus::Brush* DibPatternBrush(const CBrushContext* context, bool asIs) {
  size_t bits_at = 0;
  const BYTE* dib = context->pPackedDib;
  if (!CheckPackedDib(dib, context->cbPackedDib, DIB_RGB_COLORS, &bits_at)) return nullptr;
  BITMAPINFOHEADER header{};
  DWORD header_size = 0;
  std::memcpy(&header_size, dib, sizeof(header_size));
  if (header_size >= sizeof(BITMAPINFOHEADER)) std::memcpy(&header, dib, sizeof(header));
  // The brush's copy is not ours to change; GDI+ copies what it reads.
  BYTE* bits = const_cast<BYTE*>(dib + bits_at);
  if (!asIs && header_size >= sizeof(BITMAPINFOHEADER) && header.biBitCount == 32) {
    // CheckPackedDib has held both sizes to 65536, so neither the sign change nor width * 4 can
    // overflow.
    const INT height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
    return TextureFrom(std::make_unique<Gdiplus::Bitmap>(header.biWidth, height, header.biWidth * 4,
                                                         Gdiplus::PixelFormat32bppARGB, bits));
  }
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(reinterpret_cast<const BITMAPINFO*>(dib), bits);
  if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
  if (!asIs && bitmap->GetPixelFormat() == Gdiplus::PixelFormat1bppIndexed) {
    // Pixel value 0 takes the text colour and 1 the background colour, unless the DIB brings its
    // own table.
    COLORREF colors[2] = {context->crText, context->crBk};
    if (!context->bMonochrome && header_size >= sizeof(BITMAPINFOHEADER)) {
      for (int i = 0; i < 2; ++i) {
        RGBQUAD q{};
        std::memcpy(&q, dib + header_size + size_t(i) * sizeof(RGBQUAD), sizeof(q));
        colors[i] = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
      }
    }
    Gdiplus::ARGB entries[2];
    for (int i = 0; i < 2; ++i) {
      const COLORREF c = colors[i];
      const bool white = GetRValue(c) > 254 && GetGValue(c) > 254 && GetBValue(c) > 254;
      // Under R2_MASKPEN the pen is ANDed with the page, where white leaves the page as it is; a
      // transparent entry has the same effect. One channel at 254 is enough to count as not white.
      const BYTE alpha = (context->nROP2 == R2_MASKPEN && white) ? 0 : 255;
      entries[i] = Gdiplus::Color::MakeARGB(alpha, GetRValue(c), GetGValue(c), GetBValue(c));
    }
    if (!SetTwoColorPalette(bitmap.get(), entries[0], entries[1])) return nullptr;
  }
  return TextureFrom(std::move(bitmap));
}

}  // namespace

Gdiplus::Pen* PenFromLogPen(const LOGPEN* lp) {
  if (!lp || lp->lopnStyle == PS_NULL) return nullptr;
  auto* pen = new Gdiplus::Pen(Opaque(lp->lopnColor), static_cast<Gdiplus::REAL>(lp->lopnWidth.x));
  ApplyDashStyle(pen, lp->lopnStyle);
  // The inset keeps the stroke inside the figure. ApplyDashStyle has no case for this style, so
  // the pen stays solid.
  if (lp->lopnStyle == PS_INSIDEFRAME) pen->SetAlignment(Gdiplus::PenAlignmentInset);
  return pen;
}

Gdiplus::Pen* ExtPenFromExtLogPen(const EXTLOGPEN* elp, CBrushContext* context) {
  if (!elp) return nullptr;
  const DWORD style = elp->elpPenStyle & PS_STYLE_MASK;
  if (style == PS_NULL) return nullptr;
  const bool geometric = (elp->elpPenStyle & PS_TYPE_MASK) == PS_GEOMETRIC;
  // A cosmetic pen is one unit wide, whatever width the record states.
  const DWORD width = geometric ? elp->elpWidth : 1;
  auto* pen = new Gdiplus::Pen(Opaque(elp->elpColor), static_cast<Gdiplus::REAL>(width));
  if (style == PS_USERSTYLE) {
    // GDI+ counts dashes in pen widths, the record in units of length: entries 20 and 10 with
    // width 5 become 4 and 2. Width 0 divides by 1.
    const float unit = width == 0 ? 1.0f : static_cast<float>(width);
    std::vector<Gdiplus::REAL> pattern;
    for (DWORD i = 0; i < elp->elpNumEntries; ++i) pattern.push_back(static_cast<float>(elp->elpStyleEntry[i]) / unit);
    if (!pattern.empty()) pen->SetDashPattern(pattern.data(), static_cast<INT>(pattern.size()));
  } else if (style <= PS_DASHDOTDOT) {
    ApplyDashStyle(pen, style);
  } else {
    pen->SetDashStyle(Gdiplus::DashStyleSolid);
  }
  if (geometric) {
    switch (elp->elpPenStyle & PS_JOIN_MASK) {
      case PS_JOIN_BEVEL: pen->SetLineJoin(Gdiplus::LineJoinBevel); break;
      case PS_JOIN_MITER: pen->SetLineJoin(Gdiplus::LineJoinMiter); break;
      default: pen->SetLineJoin(Gdiplus::LineJoinRound); break;
    }
    switch (elp->elpPenStyle & PS_ENDCAP_MASK) {
      case PS_ENDCAP_SQUARE:
        pen->SetLineCap(Gdiplus::LineCapSquare, Gdiplus::LineCapSquare, Gdiplus::DashCapFlat);
        break;
      case PS_ENDCAP_FLAT:
        pen->SetLineCap(Gdiplus::LineCapFlat, Gdiplus::LineCapFlat, Gdiplus::DashCapFlat);
        break;
      default:
        pen->SetLineCap(Gdiplus::LineCapRound, Gdiplus::LineCapRound, Gdiplus::DashCapRound);
        break;
    }
    // A solid line with a solid brush is already covered by the pen's colour; other brushes
    // replace it.
    if (elp->elpBrushStyle != BS_NULL && !(style == PS_SOLID && elp->elpBrushStyle == BS_SOLID) && context) {
      LOGBRUSH lb{elp->elpBrushStyle, elp->elpColor, elp->elpHatch};
      // The pen's pattern comes from no packed DIB the context vouches for.
      CBrushContext pen_context = *context;
      // Without these bytes the DIB pattern styles fail the check and give no brush, so the pen
      // keeps its plain colour.
      pen_context.pPackedDib = nullptr;
      pen_context.cbPackedDib = 0;
      if (Gdiplus::Brush* brush = BrushFromLogBrush(&lb, &pen_context)) {
        pen->SetBrush(brush);
        delete brush;
      }
    }
  }
  return pen;
}

Gdiplus::Brush* BrushFromLogBrush(const LOGBRUSH* lb, CBrushContext* context) {
  if (!lb || !context) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID:
      return new Gdiplus::SolidBrush(Opaque(lb->lbColor));
    case BS_HATCHED: {
      // The HS_ values 0 to 5 equal the first six GDI+ hatch styles, so they can be cast; larger
      // ones fall back to horizontal lines.
      const auto style = lb->lbHatch <= static_cast<ULONG_PTR>(HS_DIAGCROSS)
                             ? static_cast<Gdiplus::HatchStyle>(lb->lbHatch)
                             : Gdiplus::HatchStyleHorizontal;
      const COLORREF bk = context->crBk;
      // In transparent background mode the gaps between the hatch lines let the page show through.
      const BYTE alpha = context->nBkMode == TRANSPARENT ? 0 : 255;
      return new Gdiplus::HatchBrush(style, Opaque(lb->lbColor),
                                     Gdiplus::Color(alpha, GetRValue(bk), GetGValue(bk), GetBValue(bk)));
    }
    case BS_PATTERN:
    case BS_PATTERN8X8: {
      auto bitmap = std::make_unique<Gdiplus::Bitmap>(reinterpret_cast<HBITMAP>(lb->lbHatch), nullptr);
      if (bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
      if (bitmap->GetPixelFormat() == Gdiplus::PixelFormat1bppIndexed) {
        if (!SetTwoColorPalette(bitmap.get(), Opaque(context->crText).GetValue(), Opaque(context->crBk).GetValue()))
          return nullptr;
        // Tells the caller that the brush was built from the context's text and background
        // colours, so it reflects their values at this moment.
        context->bUsesDeviceColors = TRUE;
      }
      return TextureFrom(std::move(bitmap));
    }
    case BS_DIBPATTERN:
    case BS_DIBPATTERN8X8:
      return DibPatternBrush(context, false);
    case BS_DIBPATTERNPT:
      return DibPatternBrush(context, true);
    default:
      return nullptr;
  }
}
