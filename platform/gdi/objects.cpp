/*
 * Builds pens, brushes, palettes, bitmaps and colour spaces, describes them for GetObject and
 * converts bitmap pixels to and from DIB form. Creation functions check their arguments, fill a
 * new object and pass it to GdiTable::Insert last, so a refused call leaves no entry behind; later
 * calls find the object again by handle and type. The FromBytes functions take explicit sizes,
 * while the plain API calls measure a DIB from its own header. Ordinary bitmaps hold decoded
 * pixels in memory, whereas DIB sections keep raw DIB bytes that are decoded whenever an image is
 * wanted.
 */
#include "platform/gdi/objects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/core/utf.h"
#include "platform/gdi/dc.h"

namespace lw::gdi {

namespace {

// Suits descriptions of fixed size only, because sizeof(T) is the size reported to the caller.
// ExtPenObject, whose description grows with its entries, calls CopyDescription itself.
template <typename T>
int Copy(const T& desc, void* buf, int cb) {
  return CopyDescription(&desc, static_cast<int>(sizeof(T)), buf, cb);
}

// A trusted in-memory BITMAPINFO: its size counted from its header.
size_t TrustedInfoSize(const void* info, UINT usage) {
  if (!info) return 0;
  DibLayout l;
  // The limit passed here is too large to bound anything, so the caller must guarantee that the
  // header and everything it announces are really in memory. Data of known length goes through the
  // FromBytes functions instead. A result of 0 means null or a header that does not parse.
  if (!ParseDibInfo(info, std::numeric_limits<size_t>::max() / 2, usage, &l)) return 0;
  return l.infoSize;
}

// Decides the depth of new bitmaps made for a device context: 1 bit if the selected bitmap has 1
// bit per pixel, otherwise 32. An unknown handle counts as colour.
bool SurfaceIsMono(HDC dc) {
  auto d = FindDc(dc);
  if (!d) return false;
  auto* bm = d->state.bitmap.as<BitmapObject>();
  return bm && bm->bitsPixel == 1;
}

// Falls back to the default palette when the handle is unknown or no palette is selected. The
// result points straight into the palette's entries, so it must be used before that palette can be
// resized or destroyed.
void DcPalette(HDC dc, const PALETTEENTRY** entries, size_t* count) {
  *entries = DefaultPaletteEntries();
  *count = kDefaultPaletteSize;
  auto d = FindDc(dc);
  if (!d) return;
  if (auto* pal = d->state.palette.as<PaletteObject>()) {
    *entries = pal->entries.data();
    *count = pal->entries.size();
  }
}

// Thresholds the plain average of the channels at 128. Grey 128,128,128 sums to 384 and gives 1
// (white), while pure red sums to 255 and gives 0 (black).
uint8_t MonoBit(uint32_t rgb) {
  unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return (r + g + b) >= 3 * 128 ? 1 : 0;
}

HBITMAP InsertBitmap(std::shared_ptr<BitmapObject> bm) { return static_cast<HBITMAP>(GdiTable::Insert(std::move(bm))); }

// Reads width * height pixels without checking that they exist, so the image must already be
// consistent. Alpha is dropped. Either mono (one byte per pixel, 0 or 1) or rgb (0x00RRGGBB) is
// filled, and bitsPixel tells readers which one.
std::shared_ptr<BitmapObject> BitmapFromImage(const DibImage& img, bool mono) {
  auto bm = std::make_shared<BitmapObject>();
  bm->width = img.width;
  bm->height = img.height;
  size_t n = size_t(img.width) * size_t(img.height);
  if (mono) {
    bm->bitsPixel = 1;
    bm->mono.resize(n);
    for (size_t i = 0; i < n; ++i) bm->mono[i] = MonoBit(img.pixels[i] & 0xFFFFFF);
  } else {
    bm->bitsPixel = 32;
    bm->rgb.resize(n);
    for (size_t i = 0; i < n; ++i) bm->rgb[i] = img.pixels[i] & 0xFFFFFF;
  }
  return bm;
}

// Zero means black in both storage forms. The size must have passed SizeAcceptable first, since
// the product is allocated as it stands.
std::shared_ptr<BitmapObject> BlankBitmap(LONG w, LONG h, bool mono) {
  auto bm = std::make_shared<BitmapObject>();
  bm->width = w;
  bm->height = h;
  size_t n = size_t(w) * size_t(h);
  if (mono) {
    bm->bitsPixel = 1;
    bm->mono.assign(n, 0);
  } else {
    bm->bitsPixel = 32;
    bm->rgb.assign(n, 0);
  }
  return bm;
}

// The product is taken in 64 bits because 65536 x 65536 would wrap to 0 in 32 bits and pass the
// limit.
bool SizeAcceptable(int w, int h) {
  return w > 0 && h > 0 && uint64_t(w) * uint64_t(h) <= kMaxDibPixels;
}

// A copy of a bitmap for a pattern brush (the caller may delete its own).
ObjectRef CopyBitmapForPattern(HBITMAP src) {
  auto bm = GdiTable::FindAs<BitmapObject>(src, OBJ_BITMAP);
  if (!bm) return {};
  auto copy = std::make_shared<BitmapObject>();
  copy->width = bm->width;
  copy->height = bm->height;
  // A DIB section's pixels can still be changed through the caller's pointer, so the pattern takes
  // a decoded snapshot. The copy is then an ordinary bitmap: a 1-bit section stays 1-bit, and any
  // other depth becomes 32-bit.
  if (bm->dibSection) {
    DibImage img;
    if (!GetBitmapImage(src, &img)) return {};
    copy = BitmapFromImage(img, bm->bitsPixel == 1);
  } else {
    copy->bitsPixel = bm->bitsPixel;
    copy->mono = bm->mono;
    copy->rgb = bm->rgb;
  }
  // The copy gets a handle of its own, which Describe can report as the pattern. It has to be
  // taken out of the table again by DropPrivateBitmap.
  HGDIOBJ h = GdiTable::Insert(copy);
  return ObjectRef(h, copy);
}

// Removes a brush's or pen's private bitmap from the table with it.
void DropPrivateBitmap(ObjectRef& ref) {
  // Letting the reference go only completes a delete that was already pending, and nobody asks for
  // one on a private copy, so the entry must be removed explicitly or it would outlive its owner.
  // The handle is read before Reset. This runs from destructors, so the table is called while
  // another object is being destroyed.
  HGDIOBJ h = ref.handle();
  ref.Reset();
  if (h) GdiTable::Remove(h);
}

}  // namespace

ExtPenObject::~ExtPenObject() { DropPrivateBitmap(patternBitmap); }
BrushObject::~BrushObject() { DropPrivateBitmap(patternBitmap); }

int PenObject::Describe(void* buf, int cb, bool) const { return Copy(logpen, buf, cb); }

int ExtPenObject::Describe(void* buf, int cb, bool) const {
  // The length follows the entries: a user style of 4 dashes adds 16 bytes after the fixed part.
  // The buffer is never smaller than EXTLOGPEN, but only `size` bytes are reported and copied.
  size_t size = kExtLogPenEntriesOffset + entries.size() * sizeof(DWORD);
  std::vector<BYTE> bytes(std::max(size, sizeof(EXTLOGPEN)), 0);
  EXTLOGPEN elp{};
  elp.elpPenStyle = style;
  elp.elpWidth = width;
  elp.elpBrushStyle = brushStyle;
  elp.elpColor = color;
  // For a DIB pattern the address of the pen's own bytes is given, valid only while the pen lives.
  // The hatch field still holds the creator's pointer in that case and must not be handed out.
  elp.elpHatch = packedDib.empty() ? hatch : reinterpret_cast<ULONG_PTR>(packedDib.data());
  elp.elpNumEntries = static_cast<DWORD>(entries.size());
  std::memcpy(bytes.data(), &elp, kExtLogPenEntriesOffset);
  if (!entries.empty())
    std::memcpy(bytes.data() + kExtLogPenEntriesOffset, entries.data(), entries.size() * sizeof(DWORD));
  return CopyDescription(bytes.data(), static_cast<int>(size), buf, cb);
}

int BrushObject::Describe(void* buf, int cb, bool) const {
  LOGBRUSH lb{};
  lb.lbStyle = style;
  lb.lbColor = color;
  lb.lbHatch = hatch;
  // LOGBRUSH fields change meaning with the style: for a DIB pattern lbColor carries the colour
  // table usage and lbHatch points into the brush's own bytes. For a bitmap pattern lbHatch is the
  // handle of the private copy, not of the bitmap the caller passed in.
  if (style == BS_DIBPATTERN) {
    lb.lbColor = dibUsage;
    lb.lbHatch = reinterpret_cast<ULONG_PTR>(packedDib.data());
  } else if (style == BS_PATTERN) {
    lb.lbHatch = reinterpret_cast<ULONG_PTR>(patternBitmap.handle());
  }
  return Copy(lb, buf, cb);
}

int PaletteObject::Describe(void* buf, int cb, bool) const {
  // GetObject on a palette yields just the entry count as a WORD; the colours themselves are read
  // with GetPaletteEntries.
  WORD n = static_cast<WORD>(entries.size());
  return Copy(n, buf, cb);
}

int BitmapObject::Describe(void* buf, int cb, bool) const {
  BITMAP bm{};
  bm.bmType = 0;
  bm.bmWidth = width;
  bm.bmHeight = height;
  bm.bmPlanes = 1;
  bm.bmBitsPixel = bitsPixel;
  if (dibSection) {
    bm.bmWidthBytes = static_cast<LONG>(dibLayout.stride);
    bm.bmBits = dibBits.get();
    // The longer DIBSECTION is given only when the buffer can take all of it. A size query with a
    // null buf, or a smaller buffer, gets the BITMAP form.
    if (buf && cb >= static_cast<int>(sizeof(DIBSECTION))) {
      DIBSECTION ds{};
      ds.dsBm = bm;
      // Relies on dibInfo starting with a full BITMAPINFOHEADER, which CreateDIBSection ensures
      // whatever header it was given.
      std::memcpy(&ds.dsBmih, dibInfo.data(), sizeof(BITMAPINFOHEADER));
      ds.dsBmih.biSizeImage = static_cast<DWORD>(dibBitsSize);
      if (dibLayout.compression == BI_BITFIELDS) std::memcpy(ds.dsBitfields, dibLayout.masks, 12);
      ds.dshSection = section;
      ds.dsOffset = sectionOffset;
      return Copy(ds, buf, cb);
    }
  } else {
    // Rows of ordinary bitmaps are reported as padded to 16 bits: 17 pixels at 1 bit give (17 +
    // 15) / 16 * 2 = 4 bytes. DIB sections use their 32-bit aligned stride instead.
    bm.bmWidthBytes = static_cast<LONG>(((int64_t(width) * bitsPixel + 15) / 16) * 2);
  }
  return Copy(bm, buf, cb);
}

int ColorSpaceObject::Describe(void* buf, int cb, bool wide) const {
  if (wide) return Copy(logcs, buf, cb);
  LOGCOLORSPACEA a{};
  // Both structures share the same layout up to the file name, so that part is copied whole and
  // only the name is converted.
  std::memcpy(&a, &logcs, offsetof(LOGCOLORSPACEA, lcsFilename));
  std::u16string name;
  for (int i = 0; i < MAX_PATH && logcs.lcsFilename[i]; ++i) name.push_back(logcs.lcsFilename[i]);
  std::string narrow = lw::utf16_to_utf8(name);
  // Stops one byte short of the array; the zeroed structure supplies the terminator when the name
  // is cut.
  std::strncpy(a.lcsFilename, narrow.c_str(), MAX_PATH - 1);
  return Copy(a, buf, cb);
}

// Gives every kind of bitmap one common form, top row first for stored pixels, with alpha set to
// 0xFF there. A DIB section is decoded afresh on each call, so writes made through its bits
// pointer are seen. For ordinary bitmaps, out is left untouched on failure.
bool GetBitmapImage(HBITMAP bitmap, DibImage* out) {
  auto bm = GdiTable::FindAs<BitmapObject>(bitmap, OBJ_BITMAP);
  if (!bm || !out) return false;
  if (bm->dibSection) {
    return DecodeDib(bm->dibInfo.data(), bm->dibInfo.size(), bm->dibBits.get(), bm->dibBitsSize,
                     DIB_RGB_COLORS, nullptr, 0, out);
  }
  size_t n = size_t(bm->width) * size_t(bm->height);
  DibImage img;
  img.width = bm->width;
  img.height = bm->height;
  if (bm->bitsPixel == 1) {
    // The loops below index n elements, so storage that does not match the dimensions is refused
    // rather than read past its end.
    if (bm->mono.size() != n) return false;
    img.bitCount = 1;
    img.colors = {0x000000, 0xFFFFFF};
    img.indices = bm->mono;
    img.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) img.pixels[i] = bm->mono[i] ? 0xFFFFFFFFu : 0xFF000000u;
  } else {
    if (bm->rgb.size() != n) return false;  // the display surface has no pixels
    img.bitCount = 32;
    img.pixels.resize(n);
    for (size_t i = 0; i < n; ++i) img.pixels[i] = 0xFF000000u | bm->rgb[i];
  }
  *out = std::move(img);
  return true;
}

// The returned pointer belongs to the brush and is valid only while the brush exists. Each out
// parameter may be null if the caller does not need it.
bool GetBrushPackedDib(HBRUSH brush, const BYTE** dib, size_t* size, UINT* usage) {
  auto b = GdiTable::FindAs<BrushObject>(brush, OBJ_BRUSH);
  if (!b || b->style != BS_DIBPATTERN || b->packedDib.empty()) return false;
  if (dib) *dib = b->packedDib.data();
  if (size) *size = b->packedDib.size();
  if (usage) *usage = b->dibUsage;
  return true;
}

HBRUSH CreateDIBPatternBrushFromBytes(const void* packed, size_t size, UINT usage) {
  // PackedDibSize gives the length the DIB really needs within `size`, or 0 if it is unusable.
  // Only those bytes are kept, so anything trailing the DIB is dropped.
  size_t n = PackedDibSize(packed, size, usage);
  if (n == 0) return nullptr;
  auto b = std::make_shared<BrushObject>();
  b->style = BS_DIBPATTERN;
  b->dibUsage = usage;
  b->packedDib.assign(static_cast<const BYTE*>(packed), static_cast<const BYTE*>(packed) + n);
  return static_cast<HBRUSH>(GdiTable::Insert(b));
}

HBITMAP CreateDIBitmapFromBytes(HDC dc, const void* info, size_t infoSize, const void* bits, size_t bitsSize,
                                UINT usage) {
  // Palette-indexed colours are resolved against the palette selected in dc, and the depth of the
  // result follows the bitmap selected there. Later palette changes do not affect the new bitmap.
  const PALETTEENTRY* pal;
  size_t palCount;
  DcPalette(dc, &pal, &palCount);
  DibImage img;
  if (!DecodeDib(info, infoSize, bits, bitsSize, usage, pal, palCount, &img)) return nullptr;
  return InsertBitmap(BitmapFromImage(img, SurfaceIsMono(dc)));
}

HPEN ExtCreatePenFromBytes(DWORD style, DWORD width, const LOGBRUSH32& brush, DWORD styleCount,
                           const DWORD* styles, const void* dib, size_t dibSize) {
  if (brush.lbStyle == BS_DIBPATTERN || brush.lbStyle == BS_DIBPATTERNPT) {
    // ExtCreatePen receives a bare pointer and measures the DIB from its header alone, so the
    // check against the real buffer length has to happen here, before the pointer is passed on.
    size_t n = PackedDibSize(dib, dibSize, brush.lbColor);
    if (n == 0) return nullptr;
    LOGBRUSH lb{brush.lbStyle, brush.lbColor, reinterpret_cast<ULONG_PTR>(dib)};
    return ExtCreatePen(style, width, &lb, styleCount, styles);
  }
  LOGBRUSH lb{brush.lbStyle, brush.lbColor, brush.lbHatch};
  if (brush.lbStyle == BS_PATTERN) lb.lbHatch = 0;  // a handle cannot come from a file
  return ExtCreatePen(style, width, &lb, styleCount, styles);
}

HBITMAP CreateBitmapFromImage(const DibImage& image, bool monochrome) {
  // BitmapFromImage trusts the dimensions, so the pixel count has to match them exactly before it
  // is called.
  if (!SizeAcceptable(image.width, image.height) ||
      image.pixels.size() != size_t(image.width) * size_t(image.height))
    return nullptr;
  return InsertBitmap(BitmapFromImage(image, monochrome));
}

}  // namespace lw::gdi

// ---------------------------------------------------------------------------

using namespace lw::gdi;

HPEN CreatePen(int style, int width, COLORREF color) {
  auto p = std::make_shared<PenObject>();
  UINT s = static_cast<UINT>(style) & PS_STYLE_MASK;
  // Styles beyond PS_INSIDEFRAME, such as PS_USERSTYLE, need data that this call cannot carry, so
  // they become solid instead of failing.
  if (s > PS_INSIDEFRAME) s = PS_SOLID;
  p->logpen.lopnStyle = s;
  p->logpen.lopnWidth = {width, 0};
  p->logpen.lopnColor = color;
  return static_cast<HPEN>(GdiTable::Insert(p));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
  if (!brush) return nullptr;
  DWORD type = style & PS_TYPE_MASK;
  if (type != PS_COSMETIC && type != PS_GEOMETRIC) return nullptr;
  DWORD s = style & PS_STYLE_MASK;
  if (s > PS_ALTERNATE) return nullptr;
  // A user style needs 1 to 16 dash lengths. For other styles the count is forced to 0, so
  // whatever array the caller passed is ignored and entries stays empty.
  if (s == PS_USERSTYLE) {
    if (styleCount == 0 || styleCount > 16 || !styles) return nullptr;
  } else {
    styleCount = 0;
  }
  auto p = std::make_shared<ExtPenObject>();
  p->style = style;
  p->width = width;
  p->brushStyle = brush->lbStyle;
  p->color = brush->lbColor;
  p->hatch = brush->lbHatch;
  switch (brush->lbStyle) {
    case BS_SOLID:
    case BS_NULL:
      p->hatch = 0;
      break;
    case BS_HATCHED:
      if (brush->lbHatch > HS_DIAGCROSS) return nullptr;
      break;
    case BS_PATTERN:
    case BS_PATTERN8X8:
      // The pen keeps its own copy, so the caller may delete or redraw the original. If a later
      // step returned early, the pen's destructor would take the copy out of the table.
      p->patternBitmap = CopyBitmapForPattern(reinterpret_cast<HBITMAP>(brush->lbHatch));
      if (!p->patternBitmap) return nullptr;
      p->hatch = reinterpret_cast<ULONG_PTR>(p->patternBitmap.handle());
      break;
    case BS_DIBPATTERN:
    case BS_DIBPATTERNPT: {
      const void* dib = reinterpret_cast<const void*>(brush->lbHatch);
      size_t n = TrustedPackedDibSize(dib, brush->lbColor);
      if (n == 0) return nullptr;
      // The bytes are copied so that the caller's memory need not outlive the call. Both DIB
      // styles are stored as BS_DIBPATTERN, and color keeps the usage value that was passed in
      // lbColor.
      p->packedDib.assign(static_cast<const BYTE*>(dib), static_cast<const BYTE*>(dib) + n);
      p->brushStyle = BS_DIBPATTERN;
      break;
    }
    default:
      return nullptr;
  }
  p->entries.assign(styles ? styles : nullptr, styles ? styles + styleCount : nullptr);
  return static_cast<HPEN>(GdiTable::Insert(p));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<BrushObject>();
  b->style = BS_SOLID;
  b->color = color;
  return static_cast<HBRUSH>(GdiTable::Insert(b));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto b = std::make_shared<BrushObject>();
  b->style = BS_HATCHED;
  b->color = color;
  b->hatch = static_cast<ULONG_PTR>(hatch);
  return static_cast<HBRUSH>(GdiTable::Insert(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  // A null or stale handle, or one of another type, gives an empty reference and therefore no
  // brush.
  ObjectRef copy = CopyBitmapForPattern(bitmap);
  if (!copy) return nullptr;
  auto b = std::make_shared<BrushObject>();
  b->style = BS_PATTERN;
  b->patternBitmap = std::move(copy);
  return static_cast<HBRUSH>(GdiTable::Insert(b));
}

HBRUSH CreateDIBPatternBrushPt(const void* packed, UINT usage) {
  // Measures the DIB from its header because the caller gives no length; the header, colour table
  // and pixels must all be readable at `packed`.
  size_t n = TrustedPackedDibSize(packed, usage);
  if (n == 0) return nullptr;
  return CreateDIBPatternBrushFromBytes(packed, n, usage);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // Passes each style to its own creation function, so the checks there apply here too. Only the
  // null brush is built in place, and its colour and hatch are ignored.
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: {
      auto b = std::make_shared<BrushObject>();
      b->style = BS_NULL;
      return static_cast<HBRUSH>(GdiTable::Insert(b));
    }
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN:
    case BS_PATTERN8X8: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_DIBPATTERNPT:
      return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch), lb->lbColor);
    default: return nullptr;  // BS_DIBPATTERN names global memory, which this layer does not have
  }
}

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palNumEntries == 0) return nullptr;
  auto p = std::make_shared<PaletteObject>();
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return static_cast<HPALETTE>(GdiTable::Insert(p));
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries) {
  auto p = GdiTable::FindAs<PaletteObject>(pal, OBJ_PAL);
  if (!p) return 0;
  // Without a buffer the answer is the total number of entries, whatever start and count say.
  if (!entries) return static_cast<UINT>(p->entries.size());
  // Must come before the subtraction below, which is unsigned and would wrap. With 256 entries,
  // start 250 and count 10, n becomes 6.
  if (start >= p->entries.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  std::copy_n(p->entries.begin() + start, n, entries);
  return n;
}

UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries) {
  auto p = GdiTable::FindAs<PaletteObject>(pal, OBJ_PAL);
  // Stock palettes are shared by the whole process, so they cannot be changed. Ranges are clipped
  // as in GetPaletteEntries, and the palette never grows here.
  if (!p || !entries || p->IsStock() || start >= p->entries.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  std::copy_n(entries, n, p->entries.begin() + start);
  return n;
}

BOOL ResizePalette(HPALETTE pal, UINT count) {
  auto p = GdiTable::FindAs<PaletteObject>(pal, OBJ_PAL);
  if (!p || p->IsStock() || count == 0 || count > 1024) return FALSE;
  // Growing keeps the existing entries and adds black ones; shrinking cuts off the end. The
  // storage may move, which invalidates pointers such as those DcPalette hands out.
  p->entries.resize(count, PALETTEENTRY{0, 0, 0, 0});
  return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF color) {
  auto p = GdiTable::FindAs<PaletteObject>(pal, OBJ_PAL);
  if (!p || p->entries.empty()) return CLR_INVALID;
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  UINT best = 0;
  // Compares squared distances in RGB, at most 3 * 255 * 255 = 195075. The strict comparison makes
  // the lowest index win a tie. For 100,0,0 against black and full red the distances are 10000 and
  // 24025, so black is chosen.
  long bestDist = std::numeric_limits<long>::max();
  for (size_t i = 0; i < p->entries.size(); ++i) {
    const PALETTEENTRY& e = p->entries[i];
    long d = long(e.peRed - r) * (e.peRed - r) + long(e.peGreen - g) * (e.peGreen - g) +
             long(e.peBlue - b) * (e.peBlue - b);
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<UINT>(i);
    }
  }
  return best;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  if (width < 0 || height < 0) return nullptr;
  // An empty size yields the shared 1 x 1 monochrome stock bitmap rather than an error; negative
  // sizes have already been refused.
  if (width == 0 || height == 0) return static_cast<HBITMAP>(GdiTable::Stock(GdiTable::kDefaultBitmap));
  if (!SizeAcceptable(width, height)) return nullptr;
  UINT bpp = planes * bitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  auto bm = BlankBitmap(width, height, bpp == 1);
  if (bits) {
    // Rows are padded to 16 bits, top row first.
    const BYTE* src = static_cast<const BYTE*>(bits);
    // At 24 bits a row of 3 pixels has 72 bits of data, rounded up to 80, so the stride is 10
    // bytes.
    size_t stride = ((size_t(width) * bpp + 15) / 16) * 2;
    const PALETTEENTRY* pal = DefaultPaletteEntries();
    for (int y = 0; y < height; ++y) {
      const BYTE* row = src + size_t(y) * stride;
      for (int x = 0; x < width; ++x) {
        size_t i = size_t(y) * size_t(width) + size_t(x);
        switch (bpp) {
          // The leftmost pixel sits in the highest bit of each byte; storage here takes one byte
          // per pixel.
          case 1: bm->mono[i] = (row[x / 8] >> (7 - x % 8)) & 1; break;
          case 4:
          case 8: {
            // With 4 bits the even pixel is the high nibble. An index beyond the default palette
            // leaves the pixel black, as BlankBitmap made it.
            unsigned idx = bpp == 8 ? row[x] : ((row[x / 2] >> ((x & 1) ? 0 : 4)) & 0xF);
            if (idx < kDefaultPaletteSize)
              bm->rgb[i] = (uint32_t{pal[idx].peRed} << 16) | (uint32_t{pal[idx].peGreen} << 8) | pal[idx].peBlue;
            break;
          }
          case 16: {
            unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            // Five bits per channel with the top bit unused. Repeating the high bits at the bottom
            // stretches the range fully: 31 becomes 255 and 16 becomes 132.
            unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            bm->rgb[i] = (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
            break;
          }
          case 24: bm->rgb[i] = (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x]; break;
          case 32: bm->rgb[i] = (uint32_t{row[4 * x + 2]} << 16) | (uint32_t{row[4 * x + 1]} << 8) | row[4 * x]; break;
        }
      }
    }
  }
  return InsertBitmap(bm);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (!FindDc(dc)) return nullptr;
  if (width == 0 || height == 0) return static_cast<HBITMAP>(GdiTable::Stock(GdiTable::kDefaultBitmap));
  if (!SizeAcceptable(width, height)) return nullptr;
  // The depth follows the bitmap currently selected, so a new memory device context, which starts
  // with the 1 x 1 monochrome bitmap, gives a monochrome result.
  return InsertBitmap(BlankBitmap(width, height, SurfaceIsMono(dc)));
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (!header) return nullptr;
  LONG w, h;
  if (header->biSize == sizeof(BITMAPCOREHEADER)) {
    const auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
    w = core->bcWidth;
    h = core->bcHeight;
  } else if (header->biSize >= sizeof(BITMAPINFOHEADER)) {
    w = header->biWidth;
    // The most negative LONG has no positive counterpart, so abs would overflow; 0 makes
    // SizeAcceptable refuse it.
    h = header->biHeight == std::numeric_limits<LONG>::min() ? 0 : std::abs(header->biHeight);
  } else {
    return nullptr;
  }
  if (!SizeAcceptable(w, h)) return nullptr;
  // Pixels are set only if CBM_INIT, bits and info are all present; otherwise the bitmap starts
  // black. When they are, the dimensions come from info, and a DIB that cannot be decoded fails
  // the call.
  if ((init & CBM_INIT) && bits && info) {
    DibLayout l;
    size_t infoSize = TrustedInfoSize(info, usage);
    if (infoSize && ParseDibInfo(info, infoSize, usage, &l)) {
      bool rle = l.compression == BI_RLE4 || l.compression == BI_RLE8;
      // The length of RLE data cannot be worked out from the dimensions, so without a stated image
      // size there is no bound for the decoder and the call fails.
      if (!rle || l.imageSize) {
        HBITMAP bm = CreateDIBitmapFromBytes(dc, info, infoSize, bits, l.imageSize, usage);
        if (bm) return bm;
      }
    }
    return nullptr;
  }
  return InsertBitmap(BlankBitmap(w, h, SurfaceIsMono(dc)));
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  // Cleared first so that every failure below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  size_t infoSize = TrustedInfoSize(info, usage);
  DibLayout l;
  if (!infoSize || !ParseDibInfo(info, infoSize, usage, &l)) return nullptr;
  if (l.compression != BI_RGB && l.compression != BI_BITFIELDS) return nullptr;
  // Keep a BITMAPINFOHEADER, the masks and an RGB colour table.
  DibImage colors;
  const PALETTEENTRY* pal;
  size_t palCount;
  DcPalette(dc, &pal, &palCount);
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof bih;
  bih.biWidth = l.width;
  bih.biHeight = l.topDown ? -l.height : l.height;
  bih.biPlanes = 1;
  bih.biBitCount = l.bitCount;
  bih.biCompression = l.compression;
  bih.biSizeImage = static_cast<DWORD>(l.imageSize);
  bih.biClrUsed = l.bitCount <= 8 ? l.colorCount : 0;
  // The stored form is the 40-byte header, then 12 bytes of masks for BI_BITFIELDS, then 4 bytes
  // per colour. An 8-bit section with 256 colours takes 40 + 1024 = 1064 bytes.
  std::vector<BYTE> norm(sizeof bih);
  std::memcpy(norm.data(), &bih, sizeof bih);
  if (l.compression == BI_BITFIELDS) {
    norm.resize(norm.size() + 12);
    std::memcpy(norm.data() + sizeof bih, l.masks, 12);
  }
  if (l.bitCount <= 8) {
    const BYTE* table = reinterpret_cast<const BYTE*>(info) + l.headerSize;
    for (DWORD i = 0; i < l.colorCount; ++i) {
      RGBQUAD q{};
      // Palette indices are turned into colours now, so the section can later be decoded as
      // DIB_RGB_COLORS without any device context. An index outside the palette becomes black.
      if (usage == DIB_PAL_COLORS) {
        WORD idx;
        std::memcpy(&idx, table + 2 * i, 2);
        if (idx < palCount) q = {pal[idx].peBlue, pal[idx].peGreen, pal[idx].peRed, 0};
      } else if (l.headerSize == 12) {
        q = {table[3 * i], table[3 * i + 1], table[3 * i + 2], 0};
      } else {
        std::memcpy(&q, table + 4 * i, 4);
        q.rgbReserved = 0;
      }
      norm.insert(norm.end(), reinterpret_cast<BYTE*>(&q), reinterpret_cast<BYTE*>(&q) + 4);
    }
  }
  auto bm = std::make_shared<BitmapObject>();
  bm->dibSection = true;
  bm->width = l.width;
  bm->height = l.height;
  bm->bitsPixel = l.bitCount;
  bm->dibInfo = std::move(norm);
  // Parsed again because the layout must describe the rebuilt header, whose offsets can differ
  // from those of the caller's.
  if (!ParseDibInfo(bm->dibInfo.data(), bm->dibInfo.size(), DIB_RGB_COLORS, &bm->dibLayout)) return nullptr;
  bm->dibBitsSize = l.imageSize;
  // The pixels start zeroed in memory owned by the bitmap, so the pointer given to the caller is
  // valid only until the object is destroyed. The section handle and offset are merely recorded
  // for Describe.
  bm->dibBits.reset(new BYTE[l.imageSize]());
  bm->section = section;
  bm->sectionOffset = offset;
  if (bits) *bits = bm->dibBits.get();
  return InsertBitmap(bm);
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  if (!FindDc(dc) || !info || usage != DIB_RGB_COLORS) return 0;
  auto bm = GdiTable::FindAs<BitmapObject>(bitmap, OBJ_BITMAP);
  if (!bm) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  // No buffer and a bit count of 0 asks for a description: the header is filled with the bitmap's
  // own size and depth and no pixels are produced.
  if (!bits && h.biBitCount == 0) {
    h.biWidth = bm->width;
    h.biHeight = bm->height;
    h.biPlanes = 1;
    h.biBitCount = bm->bitsPixel;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(((size_t(bm->width) * bm->bitsPixel + 31) / 32) * 4 * size_t(bm->height));
    h.biClrUsed = 0;
    return 1;
  }
  WORD bpp = h.biBitCount;
  if (bpp != 1 && bpp != 24 && bpp != 32) return 0;
  // DIB rows are padded to 32 bits: 5 pixels at 24 bits are 120 bits, so the stride is 16 bytes.
  size_t stride = ((size_t(bm->width) * bpp + 31) / 32) * 4;
  h.biWidth = bm->width;
  h.biPlanes = 1;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(stride * size_t(bm->height));
  if (bpp == 1) {
    info->bmiColors[0] = {0, 0, 0, 0};
    // The second entry follows the first in the caller's colour table.
    RGBQUAD white{0xFF, 0xFF, 0xFF, 0};
    std::memcpy(reinterpret_cast<BYTE*>(info->bmiColors) + sizeof(RGBQUAD), &white, sizeof white);
  }
  if (!bits) return static_cast<int>(bm->height);
  DibImage img;
  if (!GetBitmapImage(bitmap, &img)) return 0;
  // The sign of the caller's biHeight chooses the row order, which is why the header update above
  // leaves that field alone.
  bool topDown = h.biHeight < 0;
  LONG rows = bm->height;
  if (start >= static_cast<UINT>(rows)) return 0;
  UINT n = std::min<UINT>(lines, static_cast<UINT>(rows) - start);
  BYTE* out = static_cast<BYTE*>(bits);
  for (UINT k = 0; k < n; ++k) {
    UINT dibRow = start + k;  // row index in the DIB's own order
    // In a bottom-up DIB of 10 rows, DIB row 0 is image row 9. Output begins at the start of the
    // buffer whatever `start` is, since the target uses k and not dibRow.
    LONG imgRow = topDown ? static_cast<LONG>(dibRow) : rows - 1 - static_cast<LONG>(dibRow);
    BYTE* row = out + size_t(k) * stride;
    // The 1-bit case only sets bits, so the row must start at zero; this also clears the padding
    // bytes.
    std::memset(row, 0, stride);
    for (LONG x = 0; x < bm->width; ++x) {
      uint32_t p = img.pixels[size_t(imgRow) * size_t(bm->width) + size_t(x)];
      switch (bpp) {
        case 1:
          if (MonoBit(p & 0xFFFFFF)) row[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
          break;
        case 24:
          row[3 * x] = p & 0xFF;
          row[3 * x + 1] = (p >> 8) & 0xFF;
          row[3 * x + 2] = (p >> 16) & 0xFF;
          break;
        case 32:
          std::memcpy(row + 4 * x, &p, 4);
          break;
      }
    }
  }
  return static_cast<int>(n);
}

BOOL GdiFlush() { return TRUE; }

HCOLORSPACE CreateColorSpaceW(const LOGCOLORSPACEW* lcs) {
  if (!lcs) return nullptr;
  auto cs = std::make_shared<ColorSpaceObject>();
  cs->logcs = *lcs;
  // The caller's name may fill the array without a terminator, so one is forced into the last
  // element.
  cs->logcs.lcsFilename[MAX_PATH - 1] = 0;
  return GdiTable::Insert(cs);
}

HCOLORSPACE CreateColorSpaceA(const LOGCOLORSPACEA* lcs) {
  if (!lcs) return nullptr;
  LOGCOLORSPACEW w{};
  std::memcpy(&w, lcs, offsetof(LOGCOLORSPACEA, lcsFilename));
  // The length is bounded by the array in case the name has no terminator. The name is read as
  // UTF-8, matching the narrow form that ColorSpaceObject::Describe gives back.
  size_t len = strnlen(lcs->lcsFilename, MAX_PATH);
  std::u16string name = lw::utf8_to_utf16(std::string_view(lcs->lcsFilename, len));
  for (size_t i = 0; i < name.size() && i < MAX_PATH - 1; ++i) w.lcsFilename[i] = name[i];
  return CreateColorSpaceW(&w);
}

BOOL DeleteColorSpace(HCOLORSPACE cs) {
  // DeleteObject takes handles of other types too, so the type is checked first to keep a pen or
  // brush from being deleted through this call.
  if (!GdiTable::FindAs<ColorSpaceObject>(cs, OBJ_COLORSPACE)) return FALSE;
  return DeleteObject(cs);
}
